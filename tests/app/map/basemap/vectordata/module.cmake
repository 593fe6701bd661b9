# Fixtures: tile units written by tools/tilegen (text and a manifest JSON),
# encoded with protoc --encode into the build tree before the test runs.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
set(_vd_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/vectordata)
set(_vd_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
set(_vd_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
foreach(_unit
    "four_layers|--scene,${d}/data/four_layers.json"
    "dense|--seed,7,--layers,4,--objects,300"
    "dense_all|--seed,11,--every-kind,--objects,2000,--indoor-floors,2"
    "small_roads|--scene,${d}/data/small_roads.json"
    "areas|--scene,${d}/data/areas.json")
  string(REPLACE "|" ";" _unit "${_unit}")
  list(GET _unit 0 _name)
  list(GET _unit 1 _args)
  string(REPLACE "," ";" _args "${_args}")
  add_custom_command(
    OUTPUT ${_vd_out}/${_name}.txtpb ${_vd_out}/${_name}.manifest.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vd_out}
    COMMAND ${Python3_EXECUTABLE} ${_vd_tilegen} ${_args} --out ${_vd_out}/${_name}
      --protoc ${PROTOC_EXECUTABLE} --proto-dir ${_vd_proto_dir}
    DEPENDS ${_vd_tilegen} ${_vd_proto_dir}/vectordata.proto ${d}/data/four_layers.json
      ${d}/data/small_roads.json
      ${d}/data/areas.json
    COMMENT "tilegen ${_name}"
    VERBATIM)
endforeach()
# Road-label scenes of several tiles: 2 hand-made and 5 x 5 generated.
set(_vd_road_fixtures "")
set(_vd_road_outputs "")
foreach(_scene "road_pair|2|--scene,${d}/data/road_pair.json" "road_grid|25|--seed,11,--road-grid,5,--roads,40")
  string(REPLACE "|" ";" _scene "${_scene}")
  list(GET _scene 0 _name)
  list(GET _scene 1 _tiles)
  list(GET _scene 2 _args)
  string(REPLACE "," ";" _args "${_args}")
  set(_outs ${_vd_out}/${_name}.manifest.json)
  math(EXPR _last "${_tiles} - 1")
  foreach(_i RANGE ${_last})
    list(APPEND _outs ${_vd_out}/${_name}_${_i}.txtpb)
    list(APPEND _vd_road_fixtures
      "${_name}_${_i}|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_vd_out}/${_name}_${_i}.txtpb")
  endforeach()
  add_custom_command(
    OUTPUT ${_outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vd_out}
    COMMAND ${Python3_EXECUTABLE} ${_vd_tilegen} ${_args} --out ${_vd_out}/${_name}
    DEPENDS ${_vd_tilegen} ${d}/data/road_pair.json
    COMMENT "tilegen ${_name}"
    VERBATIM)
  list(APPEND _vd_road_outputs ${_outs})
endforeach()
set(_vd_protocol_data ${CMAKE_SOURCE_DIR}/tests/app/map/protocol/data)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_vd_out} DATA ${d}/data
  DEPENDS ${_vd_out}/four_layers.txtpb ${_vd_out}/dense.txtpb
    ${_vd_out}/dense_all.txtpb ${_vd_out}/small_roads.txtpb
    ${_vd_out}/areas.txtpb
    ${_vd_road_outputs}
  FIXTURES
    "four_layers|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_vd_out}/four_layers.txtpb"
    "dense|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_vd_out}/dense.txtpb"
    "dense_all|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_vd_out}/dense_all.txtpb"
    "small_roads|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_vd_out}/small_roads.txtpb"
    "traffic|pb.vevedu.vectortraffic.BlockUnitMessage|vectortraffic.proto|${_vd_protocol_data}/traffic.txtpb"
    "footmark|pb.vevedu.vectorfootmark.BlockUnitMessage|vectorfootmark.proto|${_vd_protocol_data}/footmark.txtpb"
    "names|pb.vevedu.vectordata.AllNameMessage|vectordata.proto|${_vd_protocol_data}/names.txtpb"
    "areas|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_vd_out}/areas.txtpb"
    "dynamic_surfaces|DynamicResultMessage|basemap.proto|${d}/data/dynamic_surfaces.txtpb"
    ${_vd_road_fixtures})
target_compile_definitions(${VI_TEST_NAME} PRIVATE VECTORDATA_FIXTURE_DIR="${_vd_out}")
# Point and line object units (tilegen scenes) and their name set, encoded
# with protoc the same way.
set(_vd_object_bins "")
foreach(_scene point_objects line_objects)
  add_custom_command(
    OUTPUT ${_vd_out}/${_scene}.txtpb ${_vd_out}/${_scene}.manifest.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vd_out}
    COMMAND ${Python3_EXECUTABLE} ${_vd_tilegen} --scene ${d}/data/${_scene}.json --out ${_vd_out}/${_scene}
    DEPENDS ${_vd_tilegen} ${d}/data/${_scene}.json
    COMMENT "tilegen ${_scene}"
    VERBATIM)
  list(APPEND _vd_object_bins ${_vd_out}/${_scene}.bin)
endforeach()
foreach(_fx "point_objects|BlockUnitMessage|${_vd_out}" "line_objects|BlockUnitMessage|${_vd_out}"
    "poi_names|AllNameMessage|${d}/data")
  string(REPLACE "|" ";" _fx "${_fx}")
  list(GET _fx 0 _name)
  list(GET _fx 1 _message)
  list(GET _fx 2 _in_dir)
  add_custom_command(
    OUTPUT ${_vd_out}/${_name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vd_out}
    COMMAND ${CMAKE_COMMAND} -DPROTOC=${PROTOC_EXECUTABLE} -DPROTO_DIR=${_vd_proto_dir} -DPROTO=vectordata.proto
      -DMESSAGE=pb.vevedu.vectordata.${_message} -DIN=${_in_dir}/${_name}.txtpb -DOUT=${_vd_out}/${_name}.bin
      -P ${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake
    DEPENDS ${_in_dir}/${_name}.txtpb ${_vd_proto_dir}/vectordata.proto ${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake
    COMMENT "protoc --encode ${_name}"
    VERBATIM)
endforeach()
list(APPEND _vd_object_bins ${_vd_out}/poi_names.bin)
add_custom_target(${VI_TEST_NAME}_object_units DEPENDS ${_vd_object_bins})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_object_units)
target_compile_definitions(${VI_TEST_NAME} PRIVATE VECTORDATA_SOURCE_DATA_DIR="${d}/data")

# tiledump prints the small scene as the checked-in JSON and refuses a
# truncated unit with exit status 1.
add_test(NAME tiledump_prints_small_roads
  COMMAND ${CMAKE_COMMAND} -DTILEDUMP=$<TARGET_FILE:tiledump> -DIN=${_vd_out}/small_roads.bin
    -DEXPECTED=${d}/data/small_roads.golden.json -DOUT=${_vd_out}/small_roads.dump -P ${d}/tiledump_check.cmake)
set_tests_properties(tiledump_prints_small_roads PROPERTIES LABELS "all")
