# Flags every Lumbox target links: warnings, and the arithmetic rule that keeps
# the picture's bytes the same on every build (no contraction, no fast-math).
add_library(lumbox_flags INTERFACE)
target_compile_options(lumbox_flags INTERFACE
  -Wall -Wextra -Wpedantic
  -ffp-contract=off -fno-fast-math
  # GCC and Clang note on every function that returns four doubles that AVX
  # would pass them in registers. The lane helpers (math/lanes.h) are forced
  # inline, so no call of theirs crosses between the instruction-set clones.
  -Wno-psabi
  $<$<BOOL:${LUMBOX_WERROR}>:-Werror>)

if(LUMBOX_SANITIZE)
  target_compile_options(lumbox_flags INTERFACE
    -fsanitize=${LUMBOX_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(lumbox_flags INTERFACE -fsanitize=${LUMBOX_SANITIZE})
endif()
