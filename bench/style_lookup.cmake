# Test-side protobuf writer (vitest/pb_writer.h) builds the scene file.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_dependencies(${VI_BENCH_NAME} protocol_generated)
