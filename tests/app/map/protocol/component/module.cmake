# Fixtures: a Result message encoded with protoc --encode and a framed reply
# (Result, a 3-byte part "A", a 5-byte part "B") built by frame_reply.py.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_pc_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_pc_out ${CMAKE_BINARY_DIR}/test_data/app/map/protocol/component)
set(_pc_tools ${CMAKE_SOURCE_DIR}/tests/app/map/protocol)
add_custom_command(
  OUTPUT ${_pc_out}/result.bin ${_pc_out}/frame.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pc_out}
  COMMAND ${CMAKE_COMMAND} -DPROTOC=${PROTOC_EXECUTABLE} -DPROTO_DIR=${_pc_proto_dir} -DPROTO=rephead.proto
    -DMESSAGE=nano.Result -DIN=${d}/data/result.txtpb -DOUT=${_pc_out}/result.bin
    -P ${_pc_tools}/encode_fixture.cmake
  COMMAND ${PYTHON3_EXECUTABLE} ${_pc_tools}/frame_reply.py ${_pc_out}/frame.bin
    Result=${_pc_out}/result.bin A=${d}/data/part_a.bin B=${d}/data/part_b.bin
  DEPENDS ${d}/data/result.txtpb ${d}/data/part_a.bin ${d}/data/part_b.bin ${_pc_tools}/frame_reply.py
    ${_pc_proto_dir}/rephead.proto
  COMMENT "framed reply fixture"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_fixtures DEPENDS ${_pc_out}/frame.bin)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_fixtures)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PROTOCOL_FIXTURE_DIR="${_pc_out}"
  PROTOC_PATH="${PROTOC_EXECUTABLE}")
