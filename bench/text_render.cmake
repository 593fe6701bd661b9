# The GL call journal shim is linked into this benchmark (GL calls per frame).
target_sources(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/gljournal/gl_journal.cpp)
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${VI_BENCH_NAME} PRIVATE ${CMAKE_DL_LIBS})
