# The Monaco walk of the speak suite (the planning service's plan on the
# extract's walk graph), shared rather than planned again.
add_dependencies(${VI_TEST_NAME} test_app_walk_guidance_driver_guide_speak_plans)
target_compile_definitions(${VI_TEST_NAME} PRIVATE
  MONACO_PLAN="${CMAKE_BINARY_DIR}/test_data/app/walk/guidance/driver_guide/speak/monaco_speak.bin")
