# libprotobuf's generated C++ parser of the traffic schema, for comparison
# only (Debian's libprotobuf-dev and protobuf-compiler). Output in the build tree.
find_package(Protobuf REQUIRED)
set(_pt_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_pt_out ${CMAKE_BINARY_DIR}/bench_generated/${VI_BENCH_NAME})
add_custom_command(
  OUTPUT ${_pt_out}/vectortraffic.pb.cc ${_pt_out}/vectortraffic.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pt_out}
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_pt_out} -I ${_pt_proto_dir} ${_pt_proto_dir}/vectortraffic.proto
  DEPENDS ${_pt_proto_dir}/vectortraffic.proto
  COMMENT "protoc --cpp_out vectortraffic.proto"
  VERBATIM)
target_sources(${VI_BENCH_NAME} PRIVATE ${_pt_out}/vectortraffic.pb.cc)
target_include_directories(${VI_BENCH_NAME} PRIVATE ${_pt_out})
target_link_libraries(${VI_BENCH_NAME} PRIVATE protobuf::libprotobuf)
add_dependencies(${VI_BENCH_NAME} protocol_generated)
