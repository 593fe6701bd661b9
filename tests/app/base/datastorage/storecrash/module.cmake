# The suite starts its program once per flavour as a lane: leave out the
# shared libraries nothing in it calls, so each start stays short.
target_link_options(${VI_TEST_NAME} PRIVATE -Wl,--as-needed)
