# The view helper comes from tests/support; the style pack from the source tree.
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${VI_TOOL_NAME} PRIVATE VI_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
target_link_libraries(${VI_TOOL_NAME} PRIVATE ZLIB::ZLIB)
