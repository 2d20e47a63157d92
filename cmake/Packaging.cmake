# Install rules for the two programs, the desktop entry and the icons, and
# the Debian package: cmake --install BUILD, or cpack -G DEB in BUILD.
include(GNUInstallDirs)

if(TARGET lumbox)
  install(TARGETS lumbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/res/lumbox.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # Icon 128, drawn from the rendered room at build time (res/).
  foreach(side 16 32 256)
    install(FILES ${PROJECT_BINARY_DIR}/res/icons/lumbox-${side}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
      RENAME lumbox.png)
  endforeach()
endif()
if(TARGET lumbox-render)
  install(TARGETS lumbox-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_PACKAGE_NAME lumbox)
set(CPACK_PACKAGE_VENDOR "Lumbox")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Lumbox traces one compiled-in room and shows the picture \
growing row by row in its dialog window; lumbox-render writes the same picture to a PNG file.")
set(CPACK_PACKAGE_CONTACT "Lumbox developers <lumbox@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The Qt libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Japanese font the dialog's labels show as boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
include(CPack)
