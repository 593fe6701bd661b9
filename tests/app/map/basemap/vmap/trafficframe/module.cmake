# Monaco's traffic: the osmtiles tool built beside the tests writes the units
# and the seeded traffic; the extract is read again with osmtiles' reader
# (libosmium) and the view opened with basemapdemo's traffic scene.
find_path(OSMIUM_INCLUDE osmium/osm.hpp REQUIRED)
find_path(PROTOZERO_INCLUDE protozero/pbf_writer.hpp REQUIRED)
find_package(EXPAT REQUIRED)
find_package(BZip2 REQUIRED)
set(_vi_traffic_scene ${CMAKE_SOURCE_DIR}/tools/osmtiles/osm_extract.cpp
    ${CMAKE_SOURCE_DIR}/tools/basemapdemo/traffic_scene.cpp)
target_sources(${VI_TEST_NAME} PRIVATE ${_vi_traffic_scene})
set_source_files_properties(${_vi_traffic_scene} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(${VI_TEST_NAME} SYSTEM PRIVATE ${OSMIUM_INCLUDE} ${PROTOZERO_INCLUDE})
target_include_directories(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/osmtiles ${CMAKE_SOURCE_DIR}/tools/basemapdemo)
target_link_libraries(${VI_TEST_NAME} PRIVATE ZLIB::ZLIB Threads::Threads EXPAT::EXPAT BZip2::BZip2)
target_compile_definitions(${VI_TEST_NAME} PRIVATE OSMTILES_TOOL="$<TARGET_FILE:osmtiles>"
  OSM_EXTRACT="${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf")
add_dependencies(${VI_TEST_NAME} osmtiles)
