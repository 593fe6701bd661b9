# A synthetic plan near Monaco (tools/walkplan) served by the local planning
# service for the served walk.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_gm_out ${CMAKE_BINARY_DIR}/test_data/app/walk/guidance_messages)
set(_gm_plans ${CMAKE_SOURCE_DIR}/tests/app/walk/guidance/route_plan/src/online/data/plans.py)
add_custom_command(
  OUTPUT ${_gm_out}/mercator.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gm_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py ${_gm_out}/mercator.bin
    ${_gm_plans} --plan mercator --protoc ${PROTOC_EXECUTABLE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py ${_gm_plans}
  COMMENT "guidance messages: synthetic plan"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_data DEPENDS ${_gm_out}/mercator.bin)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_data)
target_compile_definitions(${VI_TEST_NAME} PRIVATE GUIDANCE_MESSAGES_DIR="${_gm_out}" PROTOC_PATH="${PROTOC_EXECUTABLE}")
