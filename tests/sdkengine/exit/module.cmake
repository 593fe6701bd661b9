# The exit harness (no engine, no JVM linked), the product it loads, and the
# product linked with -z nodelete.
add_executable(exit_harness ${CMAKE_SOURCE_DIR}/tests/support/exitharness/exit_harness.cpp)
_vi_program(exit_harness)
target_link_libraries(exit_harness PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${VI_TEST_NAME} exit_harness tavmomap)
target_compile_definitions(${VI_TEST_NAME} PRIVATE EXIT_HARNESS="$<TARGET_FILE:exit_harness>"
  PRODUCT_LIBRARY="$<TARGET_FILE:tavmomap>")
