# Configures and builds the Clang sub-build of the fuzzers: the fuzz.build
# test, which the fuzz runs wait for. Quick once the sub-build is up to date.
#   cmake -DSOURCE= -DBINARY= -DGENERATOR= -DCLANGXX= -DLUMBOX_ROOT=
#         -DCORE_SOURCES_FILE= -DWERROR= -P build_fuzzers.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CLANGXX}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo
          -DLUMBOX_ROOT=${LUMBOX_ROOT}
          -DLUMBOX_CORE_SOURCES_FILE=${CORE_SOURCES_FILE}
          -DLUMBOX_WERROR=${WERROR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz sub-build in ${BINARY} failed")
endif()

cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel ${jobs} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the fuzzers in ${BINARY} failed")
endif()
