# The packages and the patch are made by tools/citygen at start (python3).
target_compile_definitions(${VI_BENCH_NAME} PRIVATE VI_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
