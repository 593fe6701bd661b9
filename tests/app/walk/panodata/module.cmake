# Plans of data/plans.py, and the walk graph of Monaco for the end-to-end case.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_wp_out ${CMAKE_BINARY_DIR}/test_data/app/walk/panodata)
set(_wp_gen ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py)
set(_wp_deps ${_wp_gen} ${CMAKE_SOURCE_DIR}/tools/walkplan/walkplan_ref.proto ${d}/data/plans.py)
set(_wp_files "")
foreach(_plan items_short items_long no_pano)
  add_custom_command(
    OUTPUT ${_wp_out}/${_plan}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_wp_out}
    COMMAND ${PYTHON3_EXECUTABLE} ${_wp_gen} ${_wp_out}/${_plan}.bin ${d}/data/plans.py --plan ${_plan}
      --protoc ${PROTOC_EXECUTABLE}
    DEPENDS ${_wp_deps}
    COMMENT "panorama plan ${_plan}"
    VERBATIM)
  list(APPEND _wp_files ${_wp_out}/${_plan}.bin)
endforeach()
add_custom_command(
  OUTPUT ${_wp_out}/monaco_graph.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wp_out}
  COMMAND $<TARGET_FILE:walkgraph> ${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf ${_wp_out}/monaco_graph.json
  DEPENDS walkgraph ${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf
  COMMENT "Monaco walk graph for the panorama suite"
  VERBATIM)
list(APPEND _wp_files ${_wp_out}/monaco_graph.json)
add_custom_target(${VI_TEST_NAME}_plans DEPENDS ${_wp_files})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_plans)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PANO_DATA_DIR="${_wp_out}" PANO_SOURCE_DIR="${d}")
