# The synthetic plan near Monaco that the guidance-messages folder makes
# (tools/walkplan), served by the local planning service.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
add_dependencies(${VI_TEST_NAME} test_app_walk_logic_guidance_messages_data)
target_compile_definitions(${VI_TEST_NAME} PRIVATE
  GUIDANCE_CONTROL_PLANS="${CMAKE_BINARY_DIR}/test_data/app/walk/guidance_messages" PROTOC_PATH="${PROTOC_EXECUTABLE}")
