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
    "rephead|nano.RepHead|rephead.proto")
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

# Message families printed by pbdump --type: each fixture data/<name>.txtpb
# is encoded with protoc and its JSON must equal data/<name>.json.
set(_pt_wire_bins "")
foreach(_fx
    "dynamic_result|DynamicResultMessage|basemap.proto"
    "style_scene|pb.vevedu.vectorstyle.SceneMessage|vectorstyle.proto"
    "style_container|pb.vevedu.vectorstyle.ContainerMessage|vectorstyle.proto"
    "unver_block_unit|pb.vevedu.unverdata.BlockUnitMessage|unverdata.proto"
    "bar|Bar|bar.proto"
    "bar_poiinfo|Bar.Poiinfo|bar.proto"
    "poibarinfo|PoiBarinfo|bar.proto"
    "offline_version|OfflineVersion|offlineversion.proto"
    "sync|Sync|search.proto"
    "des_ext|DesExt|misc.proto"
    "material_sdk|MaterialSdk|misc.proto")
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
  list(APPEND _pt_wire_bins ${_pt_out}/${_name}.bin)
  add_test(NAME pbdump_type_${_name}
    COMMAND ${CMAKE_COMMAND} -DPBDUMP=$<TARGET_FILE:pbdump> -DTYPE=${_message} -DIN=${_pt_out}/${_name}.bin
      -DEXPECTED=${d}/data/${_name}.json -DOUT=${_pt_out}/${_name}.json -P ${d}/dump_matches.cmake)
  set_tests_properties(pbdump_type_${_name} PROPERTIES LABELS "all")
endforeach()
add_custom_target(${VI_TEST_NAME}_wire_fixtures DEPENDS ${_pt_wire_bins})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_wire_fixtures)
# Encoder tests read their output back with protoc --decode.
target_compile_definitions(${VI_TEST_NAME} PRIVATE PROTOC_PATH="${PROTOC_EXECUTABLE}"
  PROTOCOL_PROTO_DIR="${_pt_proto_dir}" PROTOCOL_DATA_DIR="${d}/data")
