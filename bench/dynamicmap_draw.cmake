# The dynamic map layer's world (style, controller, images) lives with the tests; the counting engine with the benchmarks.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/support
                           ${CMAKE_SOURCE_DIR}/bench)
