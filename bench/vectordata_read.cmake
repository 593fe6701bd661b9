# Dense every-kind tiles from tools/tilegen (2,000 and 8,000 objects, one
# indoor building of two floors), encoded by protoc; and libprotobuf's
# generated parser of the same schema, for comparison only.
find_package(Protobuf REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
set(_vr_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_vr_out ${CMAKE_BINARY_DIR}/bench_generated/vectordata_read)
set(_vr_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
set(_vr_fixtures "")
foreach(_n 2000 8000)
  add_custom_command(
    OUTPUT ${_vr_out}/dense_${_n}.txtpb
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vr_out}
    COMMAND ${Python3_EXECUTABLE} ${_vr_tilegen} --seed 11 --every-kind --objects ${_n} --indoor-floors 2
      --out ${_vr_out}/dense_${_n} --protoc ${Protobuf_PROTOC_EXECUTABLE} --proto-dir ${_vr_proto_dir}
    DEPENDS ${_vr_tilegen} ${_vr_proto_dir}/vectordata.proto
    COMMENT "tilegen dense_${_n}"
    VERBATIM)
  list(APPEND _vr_fixtures "dense_${_n}|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_vr_out}/dense_${_n}.txtpb")
endforeach()
vi_encode_fixtures(${VI_BENCH_NAME} OUT ${_vr_out}
  DEPENDS ${_vr_out}/dense_2000.txtpb ${_vr_out}/dense_8000.txtpb
  FIXTURES ${_vr_fixtures})
add_custom_command(
  OUTPUT ${_vr_out}/vectordata.pb.cc ${_vr_out}/vectordata.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_vr_out}
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_vr_out} -I ${_vr_proto_dir} ${_vr_proto_dir}/vectordata.proto
  DEPENDS ${_vr_proto_dir}/vectordata.proto
  COMMENT "protoc --cpp_out vectordata.proto (vectordata_read)"
  VERBATIM)
target_sources(${VI_BENCH_NAME} PRIVATE ${_vr_out}/vectordata.pb.cc)
target_include_directories(${VI_BENCH_NAME} PRIVATE ${_vr_out})
target_link_libraries(${VI_BENCH_NAME} PRIVATE protobuf::libprotobuf)
target_compile_definitions(${VI_BENCH_NAME} PRIVATE VECTORDATA_READ_DIR="${_vr_out}")
add_dependencies(${VI_BENCH_NAME} protocol_generated)
