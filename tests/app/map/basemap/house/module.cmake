# The GL call journal shim is linked into this suite.
set_property(TARGET ${VI_TEST_NAME} PROPERTY VI_GLJOURNAL ON)
target_include_directories(${VI_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# A house tile written by tools/tilegen and encoded into the build tree.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_house_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/house)
set(_house_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
add_custom_command(
  OUTPUT ${_house_out}/houses.txtpb ${_house_out}/houses.manifest.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_house_out}
  COMMAND ${Python3_EXECUTABLE} ${_house_tilegen} --scene ${d}/data/houses.json --out ${_house_out}/houses
  DEPENDS ${_house_tilegen} ${d}/data/houses.json
  COMMENT "tilegen houses"
  VERBATIM)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_house_out}
  DEPENDS ${_house_out}/houses.txtpb
  FIXTURES "houses|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_house_out}/houses.txtpb")
target_compile_definitions(${VI_TEST_NAME} PRIVATE HOUSE_FIXTURE_DIR="${_house_out}")
