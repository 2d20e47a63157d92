# Install rules for the two programs, their manual pages, the desktop entry,
# the AppStream metainfo and the icons, and the Debian package:
# cmake --install BUILD, or cpack -G DEB in BUILD.
include(GNUInstallDirs)

set(LUMBOX_MAINTAINER "Lumbox developers <lumbox@users.noreply.github.com>" CACHE STRING
  "Maintainer of the Debian package, as: Name <address>")
if(NOT LUMBOX_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "LUMBOX_MAINTAINER must read 'Name <user@host.domain>', not '${LUMBOX_MAINTAINER}'")
endif()

set(LUMBOX_SUMMARY "${PROJECT_DESCRIPTION}")
set(LUMBOX_RELEASE_DATE 2026-12-22)
# Both manual pages are dated as help2man dates lumbox-render(1): "December 2026".
execute_process(COMMAND env LC_ALL=C date -u -d ${LUMBOX_RELEASE_DATE} "+%B %Y"
  OUTPUT_VARIABLE LUMBOX_RELEASE_MONTH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Paragraphs, blank-line separated, lines of at most 79 characters: the
# package's extended description and the metainfo's description.
set(LUMBOX_DESCRIPTION [[
Lumbox traces one built-in room, with a red and a blue wall, a lamp under
the ceiling and two blocks with a sphere on each, into a 256 x 256 picture.
The picture grows row by row in a dialog while the window stays responsive.
It uses one ray per pixel, Blinn-Phong light from a point lamp, and hard
shadows.

It comes with lumbox-render, which renders the same room through the same
code without a display, at any size and with several samples per pixel, and
writes it to a PNG, PPM or OpenEXR file.]])

set(LUMBOX_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/lumbox")
set(LUMBOX_PACKAGE_DIR "${PROJECT_BINARY_DIR}/package")
file(MAKE_DIRECTORY "${LUMBOX_PACKAGE_DIR}/src")

# The newest changelog entry is this release.
set(changelog "${PROJECT_SOURCE_DIR}/res/debian/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
file(STRINGS "${changelog}" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^lumbox \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "res/debian/changelog must begin with an entry for ${PROJECT_VERSION}: ${changelog_head}")
endif()

# Debian wants documentation and manual pages compressed, without gzip's
# time stamp so that the package is reproducible.
find_program(LUMBOX_GZIP gzip REQUIRED)
set(LUMBOX_GZIPPED "")
# lumbox_gzip(NAME SOURCE [DEPENDS...]): SOURCE compressed to package/NAME.gz.
function(lumbox_gzip name source)
  set(out "${LUMBOX_PACKAGE_DIR}/${name}")
  add_custom_command(
    OUTPUT "${out}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${out}"
    COMMAND "${LUMBOX_GZIP}" -9nf "${out}"
    DEPENDS "${source}" ${ARGN}
    VERBATIM)
  set(LUMBOX_GZIPPED ${LUMBOX_GZIPPED} "${out}.gz" PARENT_SCOPE)
endfunction()

lumbox_gzip(changelog "${changelog}")
install(FILES "${LUMBOX_PACKAGE_DIR}/changelog.gz" DESTINATION "${LUMBOX_DOC_DIR}")
configure_file("${PROJECT_SOURCE_DIR}/res/debian/copyright.in" "${LUMBOX_PACKAGE_DIR}/copyright" @ONLY)
install(FILES "${LUMBOX_PACKAGE_DIR}/copyright" DESTINATION "${LUMBOX_DOC_DIR}")

if(TARGET lumbox)
  install(TARGETS lumbox RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${PROJECT_SOURCE_DIR}/res/lumbox.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" RENAME "${LUMBOX_APP_ID}.desktop")
  string(REGEX REPLACE "\n\n" "</p>\n    <p>" paragraphs "${LUMBOX_DESCRIPTION}")
  set(LUMBOX_METAINFO_DESCRIPTION "    <p>${paragraphs}</p>")
  configure_file("${PROJECT_SOURCE_DIR}/res/lumbox.metainfo.xml.in"
    "${LUMBOX_PACKAGE_DIR}/${LUMBOX_APP_ID}.metainfo.xml" @ONLY)
  install(FILES "${LUMBOX_PACKAGE_DIR}/${LUMBOX_APP_ID}.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  # Icon 128, drawn from the rendered room at build time (res/).
  foreach(side 16 32 256)
    install(FILES "${PROJECT_BINARY_DIR}/res/icons/lumbox-${side}.png"
      DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps"
      RENAME lumbox.png)
  endforeach()
  # The dialog takes no options, so its page is written by hand.
  configure_file("${PROJECT_SOURCE_DIR}/res/man/lumbox.1.in" "${LUMBOX_PACKAGE_DIR}/src/lumbox.1" @ONLY)
  lumbox_gzip(lumbox.1 "${LUMBOX_PACKAGE_DIR}/src/lumbox.1")
  install(FILES "${LUMBOX_PACKAGE_DIR}/lumbox.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

if(TARGET lumbox-view)
  install(TARGETS lumbox-view RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # The dialog's icon serves the viewer too.
  install(FILES "${PROJECT_SOURCE_DIR}/res/lumbox-view.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" RENAME "${LUMBOX_APP_ID}.view.desktop")
  configure_file("${PROJECT_SOURCE_DIR}/res/man/lumbox-view.1.in" "${LUMBOX_PACKAGE_DIR}/src/lumbox-view.1" @ONLY)
  lumbox_gzip(lumbox-view.1 "${LUMBOX_PACKAGE_DIR}/src/lumbox-view.1")
  install(FILES "${LUMBOX_PACKAGE_DIR}/lumbox-view.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

if(TARGET lumbox-render)
  install(TARGETS lumbox-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # Its modules, loaded by the program from this folder on first use. The
  # EXR writer's only calls that could be fortified take sizes known at run
  # time alone (read, memcpy into buffers OpenEXR sizes), which lintian
  # cannot tell.
  install(TARGETS lumbox-render-exr lumbox-render-scene LIBRARY DESTINATION "${LUMBOX_MODULE_DIR}")
  file(WRITE "${LUMBOX_PACKAGE_DIR}/lintian-overrides"
    "lumbox: hardening-no-fortify-functions [usr/${LUMBOX_MODULE_DIR}/lumbox-render-exr.so]\n")
  install(FILES "${LUMBOX_PACKAGE_DIR}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
    RENAME lumbox)
  # The page is made from the program's own --help and --version, so it
  # always names the options the program has.
  find_program(LUMBOX_HELP2MAN help2man DOC "help2man, for the manual page of lumbox-render")
  if(LUMBOX_HELP2MAN)
    set(include "${PROJECT_SOURCE_DIR}/res/man/lumbox-render.h2m")
    # Dated by the release, not the build, so that the page is reproducible.
    execute_process(COMMAND date -u -d "${LUMBOX_RELEASE_DATE}" +%s
      OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    # help2man runs the program through the shell without quoting it, so it
    # is named from its own folder: a build path with spaces stays out of the
    # command line.
    add_custom_command(
      OUTPUT "${LUMBOX_PACKAGE_DIR}/src/lumbox-render.1"
      COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${release_epoch}"
              "${LUMBOX_HELP2MAN}" --no-info --no-discard-stderr "--include=${include}"
              "--output=${LUMBOX_PACKAGE_DIR}/src/lumbox-render.1"
              "./$<TARGET_FILE_NAME:lumbox-render>"
      WORKING_DIRECTORY "$<TARGET_FILE_DIR:lumbox-render>"
      DEPENDS lumbox-render "${include}"
      COMMENT "Writing the manual page of lumbox-render from its --help"
      VERBATIM)
    lumbox_gzip(lumbox-render.1 "${LUMBOX_PACKAGE_DIR}/src/lumbox-render.1")
    install(FILES "${LUMBOX_PACKAGE_DIR}/lumbox-render.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  else()
    message(STATUS "help2man not found: lumbox-render is built without its manual page")
  endif()
endif()

add_custom_target(lumbox_package_files ALL DEPENDS ${LUMBOX_GZIPPED})

set(CPACK_PACKAGE_NAME lumbox)
set(CPACK_PACKAGE_VENDOR "Lumbox")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${LUMBOX_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${LUMBOX_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${LUMBOX_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The Qt libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs are stripped without a -dbgsym package: CPack's own
# (CPACK_DEBIAN_DEBUGINFO_PACKAGE) lists build paths in its md5sums and has
# no copyright file, so it is no valid package.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/StripPackage.cmake")
set(CPACK_LUMBOX_STRIP "${CMAKE_STRIP}")
if(TARGET lumbox)
  # Without a Japanese font the dialog's labels show as boxes. libqt6gui6 only
  # recommends the platform plugins, and without them the dialog cannot open.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-qpa-plugins")
endif()
include(CPack)
