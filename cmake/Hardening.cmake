# Hardening of every Lumbox target, linked through lumbox_flags: stack
# canaries, checked libc calls, a position-independent image, and a GOT that
# is resolved at start-up and then made read-only. None of it touches the
# arithmetic, so the picture's bytes stay the same.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# glibc's checked calls need optimisation (without it glibc warns, an error
# under -Werror), and they hide faults from the sanitizers' own checks.
if(LUMBOX_SANITIZE)
  set(LUMBOX_FORTIFY_CONDITION 0)
else()
  set(LUMBOX_FORTIFY_CONDITION "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
endif()

add_library(lumbox_hardening INTERFACE)
target_compile_options(lumbox_hardening INTERFACE
  -fstack-protector-strong
  $<${LUMBOX_FORTIFY_CONDITION}:-U_FORTIFY_SOURCE>
  $<${LUMBOX_FORTIFY_CONDITION}:-D_FORTIFY_SOURCE=2>)
target_link_options(lumbox_hardening INTERFACE LINKER:-z,relro,-z,now)
target_link_libraries(lumbox_flags INTERFACE lumbox_hardening)
