# Peer: libprotobuf's generated C++ parser of the dynamic map reply schema
# (Debian's libprotobuf-dev, protobuf-compiler).
find_package(Protobuf REQUIRED)
set(_dm_src ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto/basemap.proto)
set(_dm_out ${CMAKE_BINARY_DIR}/bench_generated/dynamicmap_parse)
# The peer's copy lives in package "peer" so its classes do not meet the
# engine's nanopb records of the same names.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_dm_src})
file(READ ${_dm_src} _dm_text)
string(REPLACE "syntax = \"proto2\";" "syntax = \"proto2\";\npackage peer;" _dm_text "${_dm_text}")
file(WRITE ${_dm_out}/proto/basemap.proto "${_dm_text}")
add_custom_command(
  OUTPUT ${_dm_out}/basemap.pb.cc
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_dm_out} -I ${_dm_out}/proto ${_dm_out}/proto/basemap.proto
  DEPENDS ${_dm_out}/proto/basemap.proto
  COMMENT "protoc --cpp_out basemap.proto"
  VERBATIM)
target_sources(${VI_BENCH_NAME} PRIVATE ${_dm_out}/basemap.pb.cc)
target_include_directories(${VI_BENCH_NAME} BEFORE PRIVATE ${_dm_out})
target_link_libraries(${VI_BENCH_NAME} PRIVATE protobuf::libprotobuf)
add_dependencies(${VI_BENCH_NAME} protocol_generated)
