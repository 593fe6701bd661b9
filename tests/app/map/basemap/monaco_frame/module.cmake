# C1's units of the Monaco extract, made once per run by the osmtiles tool;
# the probes read the extract with the tool's own reader (libosmium).
find_path(OSMIUM_INCLUDE osmium/osm.hpp REQUIRED)
find_path(PROTOZERO_INCLUDE protozero/pbf_writer.hpp REQUIRED)
find_package(EXPAT REQUIRED)
find_package(BZip2 REQUIRED)
target_sources(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/osmtiles/osm_extract.cpp)
target_include_directories(${VI_TEST_NAME} SYSTEM PRIVATE ${OSMIUM_INCLUDE} ${PROTOZERO_INCLUDE})
target_include_directories(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/osmtiles)
target_link_libraries(${VI_TEST_NAME} PRIVATE ZLIB::ZLIB Threads::Threads EXPAT::EXPAT BZip2::BZip2)
target_compile_definitions(${VI_TEST_NAME} PRIVATE OSMTILES_TOOL="$<TARGET_FILE:osmtiles>"
  OSM_EXTRACT="${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf")
add_dependencies(${VI_TEST_NAME} osmtiles)
