# The service helpers (tools/walkreplay/service_plan.h) use tests/support.
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
if(VI_BUILD_TESTS)
  # The demo's walk guidance, run prompts and data-engine answers against
  # their checked-in expectations (tests/tools/pinned/expected).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME pinned_outputs
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/pinned/check_pinned.py --bin ${CMAKE_BINARY_DIR}
      --work ${CMAKE_BINARY_DIR}/pinned_outputs)
  set_tests_properties(pinned_outputs PROPERTIES LABELS "all" TIMEOUT 300
    ENVIRONMENT "VI_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
