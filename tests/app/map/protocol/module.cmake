# Fixtures: text-format messages under data/ encoded with protoc --encode
# into the build tree before the test runs.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
set(_pt_out ${CMAKE_BINARY_DIR}/test_data/app/map/protocol)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_pt_out} DATA ${d}/data FIXTURES
    "tile|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto"
    "names|pb.vevedu.vectordata.AllNameMessage|vectordata.proto"
    "package_header|pb.vevedu.vectordata.PackageHeader|vectordata.proto"
    "rephead|nano.RepHead|rephead.proto"
    "traffic|pb.vevedu.vectortraffic.BlockUnitMessage|vectortraffic.proto"
    "footmark|pb.vevedu.vectorfootmark.BlockUnitMessage|vectorfootmark.proto")
add_dependencies(${VI_TEST_NAME} protocol_generated)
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
