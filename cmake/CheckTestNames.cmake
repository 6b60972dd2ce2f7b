# cmake -DBUILD_DIR=... -P CheckTestNames.cmake: fails when a discovered test
# name carries a dump of its parameter (gtest's "GetParam() = ..." or
# "TypeParam = ..."), so that names stay short and the same on every run.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REGEX MATCHALL "[^\n]*(GetParam\\(\\) =|TypeParam =)[^\n]*" dumped "${listing}")
if(dumped)
  string(REPLACE ";" "\n" dumped "${dumped}")
  message(FATAL_ERROR "test names with a parameter dump:\n${dumped}")
endif()
