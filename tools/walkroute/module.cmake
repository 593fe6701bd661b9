# The service helpers (tools/walkreplay/service_plan.h) use tests/support.
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
