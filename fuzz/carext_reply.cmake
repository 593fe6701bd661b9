# The harness draws on a surfaceless GL context of the host stand-ins.
target_link_libraries(${VI_FUZZ_NAME} PUBLIC vihost)
