# GL frame helpers live with the benchmarks; the style stand-in, the test layer and the bare controller with the tests.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests)
