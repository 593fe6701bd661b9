# The walk graph the local walking service plans the panorama items' route on.
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_ne_out ${CMAKE_BINARY_DIR}/test_data/app/walk/navi_engine)
add_custom_command(
  OUTPUT ${_ne_out}/item_pano_graph.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_ne_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${d}/data/item_pano_graph.py ${_ne_out}/item_pano_graph.json
  DEPENDS ${d}/data/item_pano_graph.py
  COMMENT "engine queries: panorama item graph"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_data DEPENDS ${_ne_out}/item_pano_graph.json)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_data)
target_compile_definitions(${VI_TEST_NAME} PRIVATE NAVI_ENGINE_DATA_DIR="${_ne_out}")
