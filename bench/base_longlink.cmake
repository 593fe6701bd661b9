# The loopback long-link server of the engine tests serves the benchmark.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/app/base/longlink)
