# Reads the extract with libosmium (header-only; zlib and threads) and runs the
# osmtiles tool built beside it.
find_path(OSMIUM_INCLUDE osmium/osm.hpp REQUIRED)
target_include_directories(${VI_TEST_NAME} SYSTEM PRIVATE ${OSMIUM_INCLUDE})
target_link_libraries(${VI_TEST_NAME} PRIVATE ZLIB::ZLIB Threads::Threads)
target_compile_definitions(${VI_TEST_NAME} PRIVATE OSMTILES_TOOL="$<TARGET_FILE:osmtiles>"
  OSM_EXTRACT="${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf")
add_dependencies(${VI_TEST_NAME} osmtiles)
