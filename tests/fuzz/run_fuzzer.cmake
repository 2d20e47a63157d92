# Runs one fuzzer for a bounded time, 25 seconds unless LUMBOX_FUZZ_SECONDS
# says otherwise. New inputs go to the working corpus in the build folder; the
# committed seeds are only read.
#   cmake -DFUZZER= -DWORK= -DSEEDS= -DARTIFACTS= -P run_fuzzer.cmake
set(seconds 25)
if(DEFINED ENV{LUMBOX_FUZZ_SECONDS})
  set(seconds $ENV{LUMBOX_FUZZ_SECONDS})
endif()

# Leaks are one of the properties checked, whatever the caller's options say.
set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=1")
set(ENV{UBSAN_OPTIONS} "$ENV{UBSAN_OPTIONS}:print_stacktrace=1")

execute_process(
  COMMAND ${FUZZER} -max_total_time=${seconds} -timeout=10 -print_final_stats=1
          -create_missing_dirs=1 -artifact_prefix=${ARTIFACTS}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (${status}); the input is in ${ARTIFACTS}")
endif()
