# Hand-made tiles only: no fixture files.
add_dependencies(${VI_TEST_NAME} protocol_generated)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PROTOCOL_FIXTURE_DIR="")
