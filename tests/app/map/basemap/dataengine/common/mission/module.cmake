# Style containers made by make_style_containers.py (zlib, hashlib, protobuf
# text) and encoded with protoc --encode into the build tree.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_ms_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/dataengine/common/mission)
set(_ms_script ${d}/make_style_containers.py)
set(_ms_made ${_ms_out}/style_source.sty ${_ms_out}/style_full.txtpb ${_ms_out}/style_bad_md5.txtpb
  ${_ms_out}/style_patch_empty.txtpb)
add_custom_command(
  OUTPUT ${_ms_made}
  COMMAND ${Python3_EXECUTABLE} ${_ms_script} ${_ms_out}
  DEPENDS ${_ms_script}
  COMMENT "style containers"
  VERBATIM)
set(_ms_fixtures "")
foreach(_name style_full style_bad_md5 style_patch_empty)
  list(APPEND _ms_fixtures "${_name}|pb.vevedu.vectorstyle.ContainerMessage|vectorstyle.proto|${_ms_out}/${_name}.txtpb")
endforeach()
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_ms_out} DEPENDS ${_ms_made} FIXTURES ${_ms_fixtures})
target_compile_definitions(${VI_TEST_NAME} PRIVATE MISSION_FIXTURE_DIR="${_ms_out}")
