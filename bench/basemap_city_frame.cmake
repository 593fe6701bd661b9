# The view helper comes from tests/support, the counting engine from bench/;
# Monaco's units are made at start by the osmtiles tool from the extract.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
target_compile_definitions(${VI_BENCH_NAME} PRIVATE VI_SOURCE_TREE="${CMAKE_SOURCE_DIR}"
  OSMTILES_TOOL="$<TARGET_FILE:osmtiles>" OSM_EXTRACT="${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf")
add_dependencies(${VI_BENCH_NAME} osmtiles)
