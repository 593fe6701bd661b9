# The view helper comes from tests/support; the style pack and scripts from the source tree.
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${VI_TOOL_NAME} PRIVATE VI_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
