# The layer and style fakes of the label tests serve the benchmark.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
