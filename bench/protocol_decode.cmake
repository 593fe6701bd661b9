# libprotobuf's generated C++ parser of the same schema, for comparison only
# (Debian's libprotobuf-dev and protobuf-compiler). Output in the build tree.
find_package(Protobuf REQUIRED)
set(_pd_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_pd_out ${CMAKE_BINARY_DIR}/bench_generated/protocol_decode)
add_custom_command(
  OUTPUT ${_pd_out}/vectordata.pb.cc ${_pd_out}/vectordata.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pd_out}
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_pd_out} -I ${_pd_proto_dir} ${_pd_proto_dir}/vectordata.proto
  DEPENDS ${_pd_proto_dir}/vectordata.proto
  COMMENT "protoc --cpp_out vectordata.proto"
  VERBATIM)
target_sources(${VI_BENCH_NAME} PRIVATE ${_pd_out}/vectordata.pb.cc)
target_include_directories(${VI_BENCH_NAME} PRIVATE ${_pd_out})
target_link_libraries(${VI_BENCH_NAME} PRIVATE protobuf::libprotobuf)
add_dependencies(${VI_BENCH_NAME} protocol_generated)

# The compiled map style, for the style scene rows.
add_custom_command(
  OUTPUT ${_pd_out}/vectorstyle.pb.cc ${_pd_out}/vectorstyle.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pd_out}
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_pd_out} -I ${_pd_proto_dir} ${_pd_proto_dir}/vectorstyle.proto
  DEPENDS ${_pd_proto_dir}/vectorstyle.proto
  COMMENT "protoc --cpp_out vectorstyle.proto"
  VERBATIM)
target_sources(${VI_BENCH_NAME} PRIVATE ${_pd_out}/vectorstyle.pb.cc)
