# The GL call journal shim is linked into this suite.
target_sources(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/gljournal/gl_journal.cpp)
target_include_directories(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(${VI_TEST_NAME} PRIVATE ${CMAKE_DL_LIBS})
