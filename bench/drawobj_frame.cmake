# The layer fake lives with the tests.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
# The GL call journal shim counts the GPU rows' draw calls.
target_sources(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/gljournal/gl_journal.cpp)
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(${VI_BENCH_NAME} PRIVATE ${CMAKE_DL_LIBS})
