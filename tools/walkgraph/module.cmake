# libosmium and protozero are header-only; the PBF reader needs zlib and threads.
find_path(OSMIUM_INCLUDE osmium/osm.hpp REQUIRED)
find_path(PROTOZERO_INCLUDE protozero/pbf_writer.hpp REQUIRED)
target_include_directories(${VI_TOOL_NAME} SYSTEM PRIVATE ${OSMIUM_INCLUDE} ${PROTOZERO_INCLUDE})
target_link_libraries(${VI_TOOL_NAME} PRIVATE ZLIB::ZLIB Threads::Threads)
