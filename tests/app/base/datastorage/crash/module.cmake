# The suite starts its program a hundred times as the writer child: leave
# out the shared libraries nothing in it calls, so each start stays short.
target_link_options(${VI_TEST_NAME} PRIVATE -Wl,--as-needed)
