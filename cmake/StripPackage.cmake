# Run by CPack on the staged files before it packs them. Strips every ELF file
# as Debian's own builds do (dh_strip): symbols, debug data, and the .comment
# and .note sections, which only name the tool chain.
# CPACK_LUMBOX_STRIP: the strip program of the build.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(
    COMMAND "${CPACK_LUMBOX_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${file} failed: ${error}")
  endif()
  message(STATUS "stripped ${file}")
endforeach()
