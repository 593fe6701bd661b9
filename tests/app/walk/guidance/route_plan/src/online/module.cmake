# Plans of data/plans.py written by tools/walkplan/make_walkplan.py (one
# framed as well), and the python goldens of golden.py.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_wr_out ${CMAKE_BINARY_DIR}/test_data/app/walk/route_plan/online)
set(_wr_gen ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py)
set(_wr_deps ${_wr_gen} ${CMAKE_SOURCE_DIR}/tools/walkplan/walkplan_ref.proto
  ${CMAKE_SOURCE_DIR}/tools/walkplan/walkcoord.py ${d}/data/plans.py)
set(_wr_files "")
foreach(_plan one_leg mercator two_legs indoor indoor_second_fails shape8 link_past_points link_backwards
        cross_at_count short_second_shape option_without_ends)
  add_custom_command(
    OUTPUT ${_wr_out}/${_plan}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_wr_out}
    COMMAND ${PYTHON3_EXECUTABLE} ${_wr_gen} ${_wr_out}/${_plan}.bin ${d}/data/plans.py --plan ${_plan}
      --protoc ${PROTOC_EXECUTABLE}
    DEPENDS ${_wr_deps}
    COMMENT "walk plan ${_plan}"
    VERBATIM)
  list(APPEND _wr_files ${_wr_out}/${_plan}.bin)
endforeach()
add_custom_command(
  OUTPUT ${_wr_out}/one_leg_framed.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wr_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${_wr_gen} ${_wr_out}/one_leg_framed.bin ${d}/data/plans.py --plan one_leg --frame
    --protoc ${PROTOC_EXECUTABLE}
  DEPENDS ${_wr_deps}
  COMMENT "walk plan one_leg, framed"
  VERBATIM)
add_custom_command(
  OUTPUT ${_wr_out}/construction.txt ${_wr_out}/walkcoord.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wr_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${d}/golden.py ${_wr_out}
  DEPENDS ${d}/golden.py ${_wr_deps} ${CMAKE_SOURCE_DIR}/tests/app/walk/guidance/util/geomath_ref.py
  COMMENT "walk plan goldens"
  VERBATIM)
add_custom_command(
  OUTPUT ${_wr_out}/service_corner.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wr_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py --graph ${d}/data/corner_graph.json
    --route Start End --out ${_wr_out}/service_corner.bin --protoc ${PROTOC_EXECUTABLE}
  DEPENDS ${_wr_deps} ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py ${d}/data/corner_graph.json
  COMMENT "walk plan from the planning service"
  VERBATIM)
# A walk on Monaco's streets: tools/walkgraph's graph of the extract, checked
# by monaco_walk.py, and the planning service's plan between two places.
set(_wr_extract ${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf)
set(_wr_monaco "Stade Louis II" "Parking du Casino")
add_custom_command(
  OUTPUT ${_wr_out}/monaco_graph.json ${_wr_out}/monaco_walk.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wr_out}
  COMMAND $<TARGET_FILE:walkgraph> ${_wr_extract} ${_wr_out}/monaco_graph.json
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py --graph ${_wr_out}/monaco_graph.json
    --route ${_wr_monaco} --out ${_wr_out}/monaco_walk.bin --protoc ${PROTOC_EXECUTABLE}
  DEPENDS walkgraph ${_wr_extract} ${_wr_deps} ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py
  COMMENT "Monaco walk graph and plan"
  VERBATIM)
add_test(NAME walkgraph_monaco_walk
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/walkgraph/monaco_walk.py
    ${_wr_out}/monaco_graph.json ${_wr_out}/monaco_walk.json)
set_tests_properties(walkgraph_monaco_walk PROPERTIES LABELS "all" TIMEOUT 300)
list(APPEND _wr_files ${_wr_out}/monaco_walk.bin ${_wr_out}/service_corner.bin ${_wr_out}/one_leg_framed.bin ${_wr_out}/construction.txt ${_wr_out}/walkcoord.txt)
add_custom_target(${VI_TEST_NAME}_plans DEPENDS ${_wr_files})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_plans)
target_compile_definitions(${VI_TEST_NAME} PRIVATE WALK_PLAN_DIR="${_wr_out}")
# The demo's route printer on the Monaco plan and on a cut one; the route
# printer and the engine planning the same walk online.
add_test(NAME walkroute_monaco_walk
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/walkroute/check_route.py $<TARGET_FILE:walkroute>
    ${_wr_out}/monaco_walk.bin ${CMAKE_CURRENT_BINARY_DIR}/walkroute_check
    --online ${_wr_out}/monaco_graph.json ${_wr_monaco} $<TARGET_FILE:walkengine> $<TARGET_FILE:replay_trace>)
set_tests_properties(walkroute_monaco_walk PROPERTIES LABELS "all" TIMEOUT 120)
add_dependencies(${VI_TEST_NAME} walkroute walkengine)
# Noisy traces along the Monaco plan and a straight 2 km plan replayed
# through map matching.
add_test(NAME walktrace_replay
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/walktrace/check_replay.py $<TARGET_FILE:replay_trace>
    ${_wr_out}/monaco_walk.bin ${CMAKE_CURRENT_BINARY_DIR}/walktrace_replay --protoc ${PROTOC_EXECUTABLE})
set_tests_properties(walktrace_replay PROPERTIES LABELS "all" TIMEOUT 300)
add_dependencies(${VI_TEST_NAME} replay_trace)
