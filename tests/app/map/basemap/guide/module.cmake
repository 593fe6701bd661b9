# A guide-mark tile written by tools/tilegen and encoded into the build tree.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_guide_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/guide)
set(_guide_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
add_custom_command(
  OUTPUT ${_guide_out}/guides.txtpb ${_guide_out}/guides.manifest.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_guide_out}
  COMMAND ${Python3_EXECUTABLE} ${_guide_tilegen} --scene ${d}/data/guides.json --out ${_guide_out}/guides
  DEPENDS ${_guide_tilegen} ${d}/data/guides.json
  COMMENT "tilegen guides"
  VERBATIM)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_guide_out}
  DEPENDS ${_guide_out}/guides.txtpb
  FIXTURES "guides|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_guide_out}/guides.txtpb")
target_compile_definitions(${VI_TEST_NAME} PRIVATE GUIDE_FIXTURE_DIR="${_guide_out}")
