# Point-label tiles written by tools/tilegen and encoded into the build tree.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_poi_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/vpoimarklayer)
set(_poi_tilegen ${CMAKE_SOURCE_DIR}/tools/tilegen/tilegen.py)
set(_poi_scenes places intervened dense wrap frame late)
set(_poi_fixtures "")
set(_poi_txt "")
foreach(s ${_poi_scenes})
  list(APPEND _poi_txt ${_poi_out}/${s}.txtpb)
  list(APPEND _poi_fixtures "${s}|pb.vevedu.vectordata.BlockUnitMessage|vectordata.proto|${_poi_out}/${s}.txtpb")
endforeach()
set(_poi_cmds "")
foreach(s ${_poi_scenes})
  list(APPEND _poi_cmds COMMAND ${Python3_EXECUTABLE} ${_poi_tilegen} --scene ${_poi_out}/${s}.json --out ${_poi_out}/${s})
endforeach()
add_custom_command(
  OUTPUT ${_poi_txt}
  COMMAND ${Python3_EXECUTABLE} ${d}/data/make_scenes.py ${_poi_out}
  ${_poi_cmds}
  DEPENDS ${_poi_tilegen} ${d}/data/make_scenes.py
  COMMENT "tilegen POI labels"
  VERBATIM)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_poi_out}
  DEPENDS ${_poi_txt}
  FIXTURES ${_poi_fixtures})
target_compile_definitions(${VI_TEST_NAME} PRIVATE POI_FIXTURE_DIR="${_poi_out}")
# The pinned placement suite: its recorded outcomes, and Monaco converted by
# the osmtiles tool.
target_compile_definitions(${VI_TEST_NAME} PRIVATE PINNED_DIR="${d}/pinned"
  OSMTILES_TOOL="$<TARGET_FILE:osmtiles>" OSM_EXTRACT="${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf")
add_dependencies(${VI_TEST_NAME} osmtiles)
