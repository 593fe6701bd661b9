# The package is made by tools/citygen at start (python3, protoc).
target_compile_definitions(${VI_BENCH_NAME} PRIVATE VI_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
