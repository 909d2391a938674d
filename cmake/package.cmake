# `make deb`: a Debian package made by CPack from the install rules.
set(QUILLARY_MAINTAINER "The Quillary developers <quillary@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(QUILLARY_HOMEPAGE "https://example.org/quillary"
    CACHE STRING "Homepage field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillary)
set(CPACK_PACKAGE_VENDOR "The Quillary developers")
set(CPACK_PACKAGE_CONTACT ${QUILLARY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial port console for bench work")
# Wrapped by hand: the control file keeps these lines as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A window for talking to a device on a serial line: pick a port, set the\n"
  "line, type a frame as hex byte pairs or as plain text, optionally append\n"
  "a Modbus CRC-16, and send it once or every second. Every frame sent and\n"
  "every chunk received is logged with a millisecond time stamp.\n"
  "\n"
  "Ports are local serial devices (USB adapters, CDC-ACM, UARTs) or network\n"
  "serial ports served over RFC 2217 or raw TCP, reached through COM names.\n"
  "The package also holds quillary-vdev, a virtual Modbus RTU device on a\n"
  "pseudo-terminal, and quillary-ports, which prints the port table.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/strip_package.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLARY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLARY_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from the binaries (dpkg-shlibdeps). What the window loads at
# run time, which no binary names: a CJK font, without which every caption is
# an empty box, so it is a dependency; the log's font and Qt's platform
# plugins are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
