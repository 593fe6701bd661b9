# The loopback HTTP server of the tests serves the benchmark.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
