# Checks one built program for the hardening every shipped program gets:
#   cmake -DBINARY= -DREADELF= -DFORTIFIED=0|1 -P check_binary.cmake
# FORTIFIED says whether this build type compiles with _FORTIFY_SOURCE.
# readelf translates its labels ("Type:"), so it runs in the C locale.
function(readelf out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${READELF} -W ${ARGN} ${BINARY}
                  OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${ARGN} ${BINARY} failed: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Adds a fault unless the text matches the pattern.
set(faults "")
function(expect text pattern fault)
  if(NOT text MATCHES "${pattern}")
    set(faults "${faults}\n  ${fault}" PARENT_SCOPE)
  endif()
endfunction()

readelf(header -h)
readelf(segments -l)
readelf(dynamic -d)
readelf(symbols --dyn-syms)

expect("${header}" "Type:[ \t]+DYN" "not position-independent (ELF type is not DYN)")
expect("${segments}" "[ \t]GNU_RELRO[ \t]" "no GNU_RELRO segment")
expect("${dynamic}" "\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*[ :]NOW|\\(BIND_NOW\\)"
       "symbols are bound lazily (no BIND_NOW), so the RELRO is only partial")
expect("${symbols}" "[ \t]__stack_chk_fail(@|\n)" "no stack protector (__stack_chk_fail is never called)")

if(FORTIFIED)
  # At _FORTIFY_SOURCE=2 glibc routes every call of these through __*_chk, so
  # an unchecked import means the program was not fortified.
  foreach(name printf fprintf vprintf vfprintf dprintf vdprintf)
    if(symbols MATCHES "[ \t]${name}(@|\n)")
      string(APPEND faults "\n  ${name} is called unchecked: _FORTIFY_SOURCE is missing")
    endif()
  endforeach()
  string(REGEX MATCHALL "__[a-z0-9_]+_chk(@|\n)" checked "${symbols}")
  string(REGEX REPLACE "[@\n]" "" checked "${checked}")
  list(REMOVE_DUPLICATES checked)
  message(STATUS "checked libc calls: ${checked}")
else()
  message(STATUS "this build type is not fortified: libc calls are not checked")
endif()

if(faults)
  message(FATAL_ERROR "${BINARY} is not hardened:${faults}")
endif()
message(STATUS "${BINARY}: PIE, full RELRO, stack protector")
