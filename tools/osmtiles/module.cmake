# libosmium and protozero are header-only; its readers need zlib, threads,
# expat (XML) and bzip2 (.bz2 files).
find_path(OSMIUM_INCLUDE osmium/osm.hpp REQUIRED)
find_path(PROTOZERO_INCLUDE protozero/pbf_writer.hpp REQUIRED)
find_package(EXPAT REQUIRED)
find_package(BZip2 REQUIRED)
target_include_directories(${VI_TOOL_NAME} SYSTEM PRIVATE ${OSMIUM_INCLUDE} ${PROTOZERO_INCLUDE})
target_link_libraries(${VI_TOOL_NAME} PRIVATE ZLIB::ZLIB Threads::Threads EXPAT::EXPAT BZip2::BZip2)
