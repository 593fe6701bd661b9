# The table layout comes from tests/support/smartlevel (the tests write tables with it too).
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
