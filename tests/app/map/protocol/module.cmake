# Fixtures: text-format messages under data/ encoded with protoc --encode
# into the build tree before the test runs.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
set(_pt_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_pt_out ${CMAKE_BINARY_DIR}/test_data/app/map/protocol)
set(_pt_bins "")
foreach(_fx
    "tile|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto"
    "names|pb.vevedu.vectordata.AllNameMessage|vectordata.proto"
    "package_header|pb.vevedu.vectordata.PackageHeader|vectordata.proto"
    "rephead|nano.RepHead|rephead.proto"
    "traffic|pb.vevedu.vectortraffic.BlockUnitMessage|vectortraffic.proto"
    "footmark|pb.vevedu.vectorfootmark.BlockUnitMessage|vectorfootmark.proto")
  string(REPLACE "|" ";" _fx "${_fx}")
  list(GET _fx 0 _name)
  list(GET _fx 1 _message)
  list(GET _fx 2 _proto)
  add_custom_command(
    OUTPUT ${_pt_out}/${_name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pt_out}
    COMMAND ${CMAKE_COMMAND} -DPROTOC=${PROTOC_EXECUTABLE} -DPROTO_DIR=${_pt_proto_dir} -DPROTO=${_proto}
      -DMESSAGE=${_message} -DIN=${d}/data/${_name}.txtpb -DOUT=${_pt_out}/${_name}.bin
      -P ${d}/encode_fixture.cmake
    DEPENDS ${d}/data/${_name}.txtpb ${_pt_proto_dir}/${_proto} ${d}/encode_fixture.cmake
    COMMENT "protoc --encode ${_name}.txtpb"
    VERBATIM)
  list(APPEND _pt_bins ${_pt_out}/${_name}.bin)
endforeach()
add_custom_target(${VI_TEST_NAME}_fixtures DEPENDS ${_pt_bins})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_fixtures protocol_generated)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PROTOCOL_FIXTURE_DIR="${_pt_out}")

# The dump tool prints the fixture tile as JSON.
add_test(NAME pbdump_prints_tile_json
  COMMAND pbdump ${_pt_out}/tile.bin)
set_tests_properties(pbdump_prints_tile_json PROPERTIES LABELS "all"
  PASS_REGULAR_EXPRESSION "\"name\": \"Central Station\".*\"floors\"")

# Decoded fixtures printed by pbdump --type equal their checked-in JSON.
foreach(_fx
    "traffic|pb.vevedu.vectortraffic.BlockUnitMessage"
    "footmark|pb.vevedu.vectorfootmark.BlockUnitMessage")
  string(REPLACE "|" ";" _fx "${_fx}")
  list(GET _fx 0 _name)
  list(GET _fx 1 _message)
  add_test(NAME pbdump_type_${_name}
    COMMAND ${CMAKE_COMMAND} -DPBDUMP=$<TARGET_FILE:pbdump> -DTYPE=${_message} -DIN=${_pt_out}/${_name}.bin
      -DEXPECTED=${d}/data/${_name}.json -P ${d}/pbdump_expect.cmake)
  set_tests_properties(pbdump_type_${_name} PROPERTIES LABELS "all")
endforeach()
