# The counting engine and icon style live with the benchmarks; the bare
# controller with the tests' fakes.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests)
