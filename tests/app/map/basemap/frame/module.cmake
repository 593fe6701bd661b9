# Road scenes of the line draw-object tests: written by tools/tilegen (and a
# footmark tile written by hand), encoded with protoc --encode into the
# build tree before the test runs.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
set(_fr_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/frame)
set(_fr_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
add_custom_command(
  OUTPUT ${_fr_out}/road_keys.txtpb ${_fr_out}/road_keys.manifest.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_fr_out}
  COMMAND ${Python3_EXECUTABLE} ${_fr_tilegen} --scene ${d}/data/road_keys.json --out ${_fr_out}/road_keys
  DEPENDS ${_fr_tilegen} ${d}/data/road_keys.json
  COMMENT "tilegen road_keys"
  VERBATIM)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_fr_out}
  DEPENDS ${_fr_out}/road_keys.txtpb
  FIXTURES "road_keys|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_fr_out}/road_keys.txtpb"
    "footmarks|pb.vevedu.vectorfootmark.BlockUnitMessage|vectorfootmark.proto|${d}/data/footmarks.txtpb")
target_compile_definitions(${VI_TEST_NAME} PRIVATE ROAD_FIXTURE_DIR="${_fr_out}")
# The GL call journal shim counts the draws of a frame.
set_property(TARGET ${VI_TEST_NAME} PROPERTY VI_GLJOURNAL ON)
target_include_directories(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
