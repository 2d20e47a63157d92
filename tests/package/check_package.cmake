# cmake -DCPACK= -DCONFIG= -DWORK= -DEXPECTED_SHA256= -DAPP_ID= -DGUI=0|1
#       -DLUMBOX_LINTIAN= -DLUMBOX_DPKG_DEB= -DLUMBOX_APPSTREAMCLI=
#       -DLUMBOX_DESKTOP_FILE_VALIDATE= -P check_package.cmake
# WORK is emptied first and removed again when every check passed.

# Runs a command and stops with its output unless it succeeds. With TMPDIR
# the command gets that folder as its own TMPDIR, removed again whether or not
# it succeeds.
function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY;OUTPUT;TMPDIR" "COMMAND")
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${WORK}")
  endif()
  if(arg_TMPDIR)
    file(MAKE_DIRECTORY "${arg_TMPDIR}")
    list(PREPEND arg_COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${arg_TMPDIR}")
  endif()
  execute_process(COMMAND ${arg_COMMAND} WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(arg_TMPDIR)
    file(REMOVE_RECURSE "${arg_TMPDIR}")
  endif()
  message(STATUS "${what}:\n${out}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status})")
  endif()
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/root" "${WORK}/run")

run("cpack" COMMAND "${CPACK}" --config "${CONFIG}" -G DEB -B "${WORK}")
file(GLOB debs "${WORK}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages, not one: ${debs}")
endif()

# Every tag fails, down to pedantic and experimental ones. lintian leaves its
# caches (mldbm-elf-*) in TMPDIR, so it gets a folder of the test's own.
run("lintian" TMPDIR "${WORK}/lintian-tmp"
    COMMAND "${LUMBOX_LINTIAN}" -EvIL +pedantic
            --fail-on error,warning,info,pedantic,experimental "${debs}")

run("dpkg-deb -f" COMMAND "${LUMBOX_DPKG_DEB}" -f "${debs}" Depends OUTPUT depends)
if(GUI AND NOT depends MATCHES "(^|, )qt6-qpa-plugins(,|\n|$)")
  message(FATAL_ERROR "the package does not depend on qt6-qpa-plugins: ${depends}")
endif()

set(root "${WORK}/root")
run("dpkg-deb -x" COMMAND "${LUMBOX_DPKG_DEB}" -x "${debs}" "${root}")
set(expected
  usr/bin/lumbox-render
  usr/share/man/man1/lumbox-render.1.gz
  usr/share/doc/lumbox/copyright
  usr/share/doc/lumbox/changelog.gz)
if(GUI)
  list(APPEND expected
    usr/bin/lumbox
    usr/share/man/man1/lumbox.1.gz
    usr/share/applications/${APP_ID}.desktop
    usr/bin/lumbox-view
    usr/share/man/man1/lumbox-view.1.gz
    usr/share/applications/${APP_ID}.view.desktop
    usr/share/metainfo/${APP_ID}.metainfo.xml)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${root}/${path}")
    message(FATAL_ERROR "the package has no ${path}")
  endif()
endforeach()

# The packaged program against the system's libraries renders the frozen picture.
run("lumbox-render" COMMAND "${root}/usr/bin/lumbox-render" --sha256
    WORKING_DIRECTORY "${WORK}/run" OUTPUT rendered)
if(NOT rendered MATCHES "(^|[^0-9a-f])${EXPECTED_SHA256}([^0-9a-f]|$)")
  message(FATAL_ERROR "the packaged lumbox-render does not print the frame buffer hash ${EXPECTED_SHA256}")
endif()

if(GUI)
  # The dialog's entry and the viewer's.
  foreach(id "${APP_ID}" "${APP_ID}.view")
  set(entry "${root}/usr/share/applications/${id}.desktop")
  # It prints hints and warnings but fails only on errors: any line fails here.
  run("desktop-file-validate" COMMAND "${LUMBOX_DESKTOP_FILE_VALIDATE}" "${entry}" OUTPUT hints)
  if(NOT hints STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate has remarks on ${id}.desktop")
  endif()
  # The entry starts the packaged program and names its icon.
  file(STRINGS "${entry}" exec REGEX "^Exec=")
  file(STRINGS "${entry}" icon REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if(NOT EXISTS "${root}/usr/bin/${exec}")
    message(FATAL_ERROR "the desktop entry runs '${exec}', which the package does not hold")
  endif()
  file(GLOB icons "${root}/usr/share/icons/hicolor/*/apps/${icon}.png")
  if(NOT icons)
    message(FATAL_ERROR "the desktop entry's icon '${icon}' is not in the package")
  endif()
  endforeach()
  run("appstreamcli validate" COMMAND "${LUMBOX_APPSTREAMCLI}" validate --no-net --pedantic --strict
      "${root}/usr/share/metainfo/${APP_ID}.metainfo.xml")
  # The tree as installed: the metainfo's launchable names this desktop entry.
  run("appstreamcli validate-tree" COMMAND "${LUMBOX_APPSTREAMCLI}" validate-tree --no-net --pedantic --strict
      "${root}")
endif()

file(REMOVE_RECURSE "${WORK}")
