# The facades' Java classes (NAEngine.onMessage, the no-op target).
add_dependencies(${VI_BENCH_NAME} tavmomap_jar)
