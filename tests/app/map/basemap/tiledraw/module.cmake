# The hill-shade test writes its RGB PNG with this script and checks it with libpng.
find_package(PNG REQUIRED)
target_link_libraries(${VI_TEST_NAME} PRIVATE PNG::PNG)
target_compile_definitions(${VI_TEST_NAME} PRIVATE TILEDRAW_SOURCE_DIR="${d}")
find_package(ZLIB REQUIRED)
target_link_libraries(${VI_TEST_NAME} PRIVATE ZLIB::ZLIB)
# A tile of billboards, a hill-shade raster and an isolation line written by
# tools/tilegen and encoded into the build tree.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_td_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/tiledraw)
set(_td_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
add_custom_command(
  OUTPUT ${_td_out}/tiledraw.txtpb ${_td_out}/tiledraw.manifest.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_td_out}
  COMMAND ${Python3_EXECUTABLE} ${_td_tilegen} --scene ${d}/data/tiledraw.json --out ${_td_out}/tiledraw
  DEPENDS ${_td_tilegen} ${d}/data/tiledraw.json
  COMMENT "tilegen tiledraw"
  VERBATIM)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_td_out}
  DEPENDS ${_td_out}/tiledraw.txtpb
  FIXTURES "tiledraw|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_td_out}/tiledraw.txtpb")
target_compile_definitions(${VI_TEST_NAME} PRIVATE TILEDRAW_FIXTURE_DIR="${_td_out}")
