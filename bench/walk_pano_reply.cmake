# The loopback HTTP server and the route builder of the tests.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
