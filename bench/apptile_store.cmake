# The loopback HTTP server and the scratch folder of the tests serve the benchmark.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
