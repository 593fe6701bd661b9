# 2,000 point labels of one dense view, written by tools/tilegen from the POI
# placement suite's scene script and encoded by protoc.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
set(_pl_out ${CMAKE_BINARY_DIR}/bench_generated/poi_layout)
set(_pl_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
set(_pl_scenes ${CMAKE_SOURCE_DIR}/tests/app/map/basemap/vpoimarklayer/data/make_scenes.py)
add_custom_command(
  OUTPUT ${_pl_out}/view.txtpb
  COMMAND ${Python3_EXECUTABLE} ${_pl_scenes} ${_pl_out}
  COMMAND ${Python3_EXECUTABLE} ${_pl_tilegen} --scene ${_pl_out}/view.json --out ${_pl_out}/view
  DEPENDS ${_pl_tilegen} ${_pl_scenes}
  COMMENT "tilegen poi_layout view"
  VERBATIM)
vi_encode_fixtures(${VI_BENCH_NAME} OUT ${_pl_out}
  DEPENDS ${_pl_out}/view.txtpb
  FIXTURES "view|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_pl_out}/view.txtpb")
target_compile_definitions(${VI_BENCH_NAME} PRIVATE POI_LAYOUT_DIR="${_pl_out}")
add_dependencies(${VI_BENCH_NAME} protocol_generated)
