# The service's tables are written by the smartlevelgen tool built beside the tests.
target_compile_definitions(${VI_TEST_NAME} PRIVATE SMARTLEVELGEN_TOOL="$<TARGET_FILE:smartlevelgen>")
add_dependencies(${VI_TEST_NAME} smartlevelgen)
