# The counting engine and icon style live with the benchmarks.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
