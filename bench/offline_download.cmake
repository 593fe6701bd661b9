# The data service launcher of the tests starts the benchmark's service.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
