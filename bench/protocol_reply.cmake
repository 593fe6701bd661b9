# Peers: libprotobuf's generated C++ parser of the walk plan schema and
# OpenSSL's MD5 (Debian's libprotobuf-dev, protobuf-compiler, libssl-dev).
find_package(Protobuf REQUIRED)
find_package(OpenSSL REQUIRED)
set(_pr_src_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_pr_proto_dir ${CMAKE_BINARY_DIR}/bench_generated/protocol_reply/proto)
set(_pr_out ${CMAKE_BINARY_DIR}/bench_generated/protocol_reply)
# The peer's copies live in package "peer" so its classes do not meet the
# engine's nanopb records of the same names.
set(_pr_srcs "")
set(_pr_protos "")
foreach(_p common indoornavi walkplan)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pr_src_dir}/${_p}.proto)
  file(READ ${_pr_src_dir}/${_p}.proto _text)
  string(REPLACE "syntax = \"proto2\";" "syntax = \"proto2\";\npackage peer;" _text "${_text}")
  file(WRITE ${_pr_proto_dir}/${_p}.proto "${_text}")
  list(APPEND _pr_srcs ${_pr_out}/${_p}.pb.cc)
  list(APPEND _pr_protos ${_pr_proto_dir}/${_p}.proto)
endforeach()
add_custom_command(
  OUTPUT ${_pr_srcs}
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_pr_out} -I ${_pr_proto_dir} ${_pr_protos}
  DEPENDS ${_pr_protos}
  COMMENT "protoc --cpp_out walkplan.proto"
  VERBATIM)
target_sources(${VI_BENCH_NAME} PRIVATE ${_pr_srcs})
target_include_directories(${VI_BENCH_NAME} PRIVATE ${_pr_out})
target_link_libraries(${VI_BENCH_NAME} PRIVATE protobuf::libprotobuf OpenSSL::Crypto)
add_dependencies(${VI_BENCH_NAME} protocol_generated)
