# The view helper comes from tests/support; the style pack and scripts from the source tree.
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${VI_TOOL_NAME} PRIVATE VI_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
# "along": "longest" reads the Monaco extract with osmtiles' reader (libosmium).
find_path(OSMIUM_INCLUDE osmium/osm.hpp REQUIRED)
find_path(PROTOZERO_INCLUDE protozero/pbf_writer.hpp REQUIRED)
find_package(EXPAT REQUIRED)
find_package(BZip2 REQUIRED)
target_sources(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/osmtiles/osm_extract.cpp)
target_include_directories(${VI_TOOL_NAME} SYSTEM PRIVATE ${OSMIUM_INCLUDE} ${PROTOZERO_INCLUDE})
target_include_directories(${VI_TOOL_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tools/osmtiles)
target_link_libraries(${VI_TOOL_NAME} PRIVATE ZLIB::ZLIB Threads::Threads EXPAT::EXPAT BZip2::BZip2)
target_compile_definitions(${VI_TOOL_NAME} PRIVATE OSM_EXTRACT="${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf")
