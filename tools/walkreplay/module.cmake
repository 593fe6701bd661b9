# The map view and service helpers come from tests/support; the planning
# service script and Monaco's extract from the source tree. walkgraph is run
# from the same directory, and osmtiles for the units of --map.
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${VI_TOOL_NAME} PRIVATE VI_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
add_dependencies(${VI_TOOL_NAME} walkgraph osmtiles)
