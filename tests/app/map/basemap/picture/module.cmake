# A JPEG texture made by cjpeg from a checked-in PPM at build time.
find_program(CJPEG_EXECUTABLE cjpeg REQUIRED)
set(_pic_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/picture)
add_custom_command(
  OUTPUT ${_pic_out}/orange.jpg
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pic_out}
  COMMAND ${CJPEG_EXECUTABLE} -quality 100 -outfile ${_pic_out}/orange.jpg ${d}/data/orange.ppm
  DEPENDS ${d}/data/orange.ppm
  COMMENT "cjpeg orange.jpg"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_jpeg DEPENDS ${_pic_out}/orange.jpg)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_jpeg)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PICTURE_FIXTURE_DIR="${_pic_out}")
# A tile with an image layer and a building layer written by tools/tilegen
# and encoded into the build tree.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_pic_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
add_custom_command(
  OUTPUT ${_pic_out}/pictures.txtpb ${_pic_out}/pictures.manifest.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pic_out}
  COMMAND ${Python3_EXECUTABLE} ${_pic_tilegen} --scene ${d}/data/pictures.json --out ${_pic_out}/pictures
  DEPENDS ${_pic_tilegen} ${d}/data/pictures.json
  COMMENT "tilegen pictures"
  VERBATIM)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_pic_out}
  DEPENDS ${_pic_out}/pictures.txtpb
  FIXTURES "pictures|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_pic_out}/pictures.txtpb")
