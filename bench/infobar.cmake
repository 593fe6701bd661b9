# The test helpers come from tests/; the reply maker from the source tree.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${VI_BENCH_NAME} PRIVATE VI_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
