# Fixtures: text-format messages under data/ encoded with protoc --encode
# into the build tree before the test runs.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
set(_pt_out ${CMAKE_BINARY_DIR}/test_data/app/map/protocol)
# Message families printed by pbdump --type: each fixture data/<name>.txtpb
# is encoded with protoc and its JSON must equal data/<name>.json.
set(_pt_typed
    "traffic|pb.vevedu.vectortraffic.BlockUnitMessage|vectortraffic.proto"
    "footmark|pb.vevedu.vectorfootmark.BlockUnitMessage|vectorfootmark.proto"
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
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_pt_out} DATA ${d}/data FIXTURES
    "tile|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto"
    "names|pb.vevedu.vectordata.AllNameMessage|vectordata.proto"
    "package_header|pb.vevedu.vectordata.PackageHeader|vectordata.proto"
    "rephead|nano.RepHead|rephead.proto"
    ${_pt_typed})
add_dependencies(${VI_TEST_NAME} protocol_generated)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PROTOCOL_FIXTURE_DIR="${_pt_out}")

# The dump tool prints the fixture tile as JSON.
add_test(NAME pbdump_prints_tile_json
  COMMAND pbdump ${_pt_out}/tile.bin)
set_tests_properties(pbdump_prints_tile_json PROPERTIES LABELS "all"
  PASS_REGULAR_EXPRESSION "\"name\": \"Central Station\".*\"floors\"")

foreach(_fx ${_pt_typed})
  string(REPLACE "|" ";" _fx "${_fx}")
  list(GET _fx 0 _name)
  list(GET _fx 1 _message)
  add_test(NAME pbdump_type_${_name}
    COMMAND ${CMAKE_COMMAND} -DPBDUMP=$<TARGET_FILE:pbdump> -DTYPE=${_message} -DIN=${_pt_out}/${_name}.bin
      -DEXPECTED=${d}/data/${_name}.json -DOUT=${_pt_out}/${_name}.json -P ${d}/dump_matches.cmake)
  set_tests_properties(pbdump_type_${_name} PROPERTIES LABELS "all")
endforeach()
# Encoder tests read their output back with protoc --decode.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PROTOC_PATH="${PROTOC_EXECUTABLE}"
  PROTOCOL_PROTO_DIR="${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto" PROTOCOL_DATA_DIR="${d}/data")
