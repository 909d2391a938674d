# `cmake --install`: the console and the virtual device, plus the desktop
# entry and icon that menus and launchers look for.
include(GNUInstallDirs)

foreach(program quillary quillary-vdev)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET quillary)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillary.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillary.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
