# The 2,000-label view tile of the poi_layout benchmark (written there).
target_compile_definitions(${VI_BENCH_NAME} PRIVATE POI_LAYOUT_DIR="${CMAKE_BINARY_DIR}/bench_generated/poi_layout")
add_dependencies(${VI_BENCH_NAME} bench_poi_layout)
