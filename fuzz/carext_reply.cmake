# The harness draws on a surfaceless GL context of the host stand-ins.
target_link_libraries(${VI_FUZZ_NAME} PUBLIC vihost)
# The test support headers it shares (style stand-in, bare controller).
target_include_directories(${VI_FUZZ_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
