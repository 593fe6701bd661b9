# The data service helper comes from tests/support; the scripts from the source tree.
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${VI_TOOL_NAME} PRIVATE VI_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
if(VI_BUILD_TESTS)
  # The generated area against its golden summary (tilegen, grid keys, protoc encoding).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME datademo_area
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/datademo/make_area.py
      ${CMAKE_BINARY_DIR}/datademo-area --check ${CMAKE_SOURCE_DIR}/tools/datademo/golden/area.json)
  set_tests_properties(datademo_area PROPERTIES LABELS "all" TIMEOUT 120)
endif()
