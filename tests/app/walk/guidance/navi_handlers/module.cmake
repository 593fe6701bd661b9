# A synthetic plan near Monaco (tools/walkplan) served as it stands, and the
# walk graph of the Monaco extract (tools/walkgraph) the planning service
# plans on for the whole walk.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_nh_out ${CMAKE_BINARY_DIR}/test_data/app/walk/navi_handlers)
set(_nh_plans ${CMAKE_SOURCE_DIR}/tests/app/walk/guidance/route_plan/src/online/data/plans.py)
add_custom_command(
  OUTPUT ${_nh_out}/mercator.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_nh_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py ${_nh_out}/mercator.bin
    ${_nh_plans} --plan mercator --protoc ${PROTOC_EXECUTABLE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py ${_nh_plans}
  COMMENT "engine handlers: synthetic plan"
  VERBATIM)
add_custom_command(
  OUTPUT ${_nh_out}/monaco_graph.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_nh_out}
  COMMAND $<TARGET_FILE:walkgraph> ${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf ${_nh_out}/monaco_graph.json
  DEPENDS walkgraph ${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf
  COMMENT "engine handlers: Monaco walk graph"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_data DEPENDS ${_nh_out}/mercator.bin ${_nh_out}/monaco_graph.json)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_data)
target_compile_definitions(${VI_TEST_NAME} PRIVATE NAVI_HANDLERS_DIR="${_nh_out}" PROTOC_PATH="${PROTOC_EXECUTABLE}")
