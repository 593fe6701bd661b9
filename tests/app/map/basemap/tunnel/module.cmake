# A tunnel and pier tile written by tools/tilegen and encoded into the build tree.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_tunnel_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/tunnel)
set(_tunnel_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
add_custom_command(
  OUTPUT ${_tunnel_out}/tunnels.txtpb ${_tunnel_out}/tunnels.manifest.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tunnel_out}
  COMMAND ${Python3_EXECUTABLE} ${_tunnel_tilegen} --scene ${d}/data/tunnels.json --out ${_tunnel_out}/tunnels
  DEPENDS ${_tunnel_tilegen} ${d}/data/tunnels.json
  COMMENT "tilegen tunnels"
  VERBATIM)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_tunnel_out}
  DEPENDS ${_tunnel_out}/tunnels.txtpb
  FIXTURES "tunnels|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_tunnel_out}/tunnels.txtpb")
target_compile_definitions(${VI_TEST_NAME} PRIVATE TUNNEL_FIXTURE_DIR="${_tunnel_out}")
