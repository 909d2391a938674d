# `cmake --install` (and the Debian package, made from the same rules): the
# programs, the desktop entry and icon that menus and launchers look for, the
# English translation, the manual pages and the licence.
include(GNUInstallDirs)

foreach(program quillary quillary-vdev quillary-ports)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET quillary)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillary.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillary.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.example.quillary.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${QUILLARY_QM_FILES} DESTINATION ${QUILLARY_TRANSLATIONS_DIR})
endif()

# Pages carry the project's version and are installed gzipped, as man and
# Debian expect; -n keeps the package reproducible (no name or time stamp in
# the gzip header).
set(man_pages)
if(TARGET quillary)
  list(APPEND man_pages quillary.1)
endif()
if(TARGET quillary-vdev)
  list(APPEND man_pages quillary-vdev.1)
endif()
if(TARGET quillary-ports)
  list(APPEND man_pages quillary-ports.1)
endif()
set(man_outputs)
foreach(page ${man_pages})
  set(source ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${page}.in ${source} @ONLY)
  set(output ${source}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip-page ${source} ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND man_outputs ${output})
endforeach()
if(man_outputs)
  add_custom_target(man_pages ALL DEPENDS ${man_outputs})
  install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# A native package's changelog, compressed as Debian wants it (-n: no name
# or time stamp in the header, so the package stays reproducible).
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip-changelog
                           ${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
