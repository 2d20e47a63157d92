# Hardening of every Lumbox target, linked through lumbox_flags: stack
# canaries, checked libc calls, a position-independent image, and a GOT that
# is resolved at start-up and then made read-only. None of it touches the
# arithmetic, so the picture's bytes stay the same.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# glibc's checked calls need optimisation (without it glibc warns, an error
# under -Werror), and they hide faults from the sanitizers' own checks. A
# build type optimises when its last -O option is not -O0; the flags may come
# from the build type or from the command line.
function(lumbox_optimises config out)
  string(TOUPPER "${config}" config)
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  list(POP_BACK levels last)
  if(last AND NOT last MATCHES "-O0$")
    set(${out} 1 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

# 0, 1 or a $<CONFIG:...> condition; tests/hardening reads it too.
set(LUMBOX_FORTIFY_CONDITION 0)
if(NOT LUMBOX_SANITIZE)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(optimised "")
    foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
      lumbox_optimises("${config}" optimises)
      if(optimises)
        list(APPEND optimised ${config})
      endif()
    endforeach()
    if(optimised)
      list(JOIN optimised "," optimised)
      set(LUMBOX_FORTIFY_CONDITION "$<CONFIG:${optimised}>")
    endif()
  else()
    lumbox_optimises("${CMAKE_BUILD_TYPE}" LUMBOX_FORTIFY_CONDITION)
  endif()
endif()

add_library(lumbox_hardening INTERFACE)
target_compile_options(lumbox_hardening INTERFACE
  -fstack-protector-strong
  $<${LUMBOX_FORTIFY_CONDITION}:-U_FORTIFY_SOURCE>
  $<${LUMBOX_FORTIFY_CONDITION}:-D_FORTIFY_SOURCE=2>)
target_link_options(lumbox_hardening INTERFACE LINKER:-z,relro,-z,now)
target_link_libraries(lumbox_flags INTERFACE lumbox_hardening)
