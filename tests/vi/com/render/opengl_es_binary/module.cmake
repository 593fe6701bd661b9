# The GL call journal shim is linked into this suite.
set_property(TARGET ${VI_TEST_NAME} PROPERTY VI_GLJOURNAL ON)
target_include_directories(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
