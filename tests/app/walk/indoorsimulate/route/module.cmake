# A plan of data/plans.py written by tools/walkplan/make_walkplan.py, the
# same framed by tests/app/map/protocol/frame_reply.py, and the route
# builders' indoor plan (its outdoor leg names no indoor entry).
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_ir_out ${CMAKE_BINARY_DIR}/test_data/app/walk/indoorsimulate)
set(_ir_gen ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py)
set(_ir_deps ${_ir_gen} ${CMAKE_SOURCE_DIR}/tools/walkplan/walkplan_ref.proto)
set(_ir_route_plans ${CMAKE_SOURCE_DIR}/tests/app/walk/guidance/route_plan/src/online/data/plans.py)
add_custom_command(
  OUTPUT ${_ir_out}/three_steps.bin ${_ir_out}/three_steps_framed.bin ${_ir_out}/outdoor_unlinked.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_ir_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${_ir_gen} ${_ir_out}/three_steps.bin ${d}/data/plans.py --plan three_steps
    --protoc ${PROTOC_EXECUTABLE}
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/app/map/protocol/frame_reply.py
    ${_ir_out}/three_steps_framed.bin WalkPlan=${_ir_out}/three_steps.bin
  COMMAND ${PYTHON3_EXECUTABLE} ${_ir_gen} ${_ir_out}/outdoor_unlinked.bin ${_ir_route_plans} --plan indoor
    --protoc ${PROTOC_EXECUTABLE}
  DEPENDS ${_ir_deps} ${d}/data/plans.py ${_ir_route_plans}
    ${CMAKE_SOURCE_DIR}/tests/app/map/protocol/frame_reply.py
  COMMENT "indoor simulator plans"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_plans DEPENDS ${_ir_out}/three_steps.bin ${_ir_out}/three_steps_framed.bin
  ${_ir_out}/outdoor_unlinked.bin)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_plans)
target_compile_definitions(${VI_TEST_NAME} PRIVATE INDOOR_PLAN_DIR="${_ir_out}")
