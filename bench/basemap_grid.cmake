# A dense tile from tools/tilegen (roads, areas, POIs and houses), encoded by
# protoc; every tile of the benchmark's view is read from it.
find_package(Protobuf REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
set(_bg_out ${CMAKE_BINARY_DIR}/bench_generated/basemap_grid)
set(_bg_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
add_custom_command(
  OUTPUT ${_bg_out}/dense.txtpb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_bg_out}
  COMMAND ${Python3_EXECUTABLE} ${_bg_tilegen} --seed 7 --layers 4 --objects 600 --level 18 --out ${_bg_out}/dense
  DEPENDS ${_bg_tilegen}
  COMMENT "tilegen basemap_grid dense"
  VERBATIM)
vi_encode_fixtures(${VI_BENCH_NAME} OUT ${_bg_out}
  DEPENDS ${_bg_out}/dense.txtpb
  FIXTURES "dense|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_bg_out}/dense.txtpb")
target_compile_definitions(${VI_BENCH_NAME} PRIVATE BASEMAP_GRID_DIR="${_bg_out}")
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(${VI_BENCH_NAME} protocol_generated)
