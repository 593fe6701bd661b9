# Fixtures: walk plan, panorama and Result messages encoded with protoc
# --encode, and framed panorama replies (Result and WalkPano in both orders)
# built by frame_reply.py.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_pw_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_pw_out ${CMAKE_BINARY_DIR}/test_data/app/map/protocol/walk)
set(_pw_tools ${CMAKE_SOURCE_DIR}/tests/app/map/protocol)
set(_pw_bins "")
foreach(_fx "walkplan|WalkPlan|walkplan.proto" "walkpano|WalkPano|walkpano.proto" "result|nano.Result|rephead.proto")
  string(REPLACE "|" ";" _fx "${_fx}")
  list(GET _fx 0 _name)
  list(GET _fx 1 _message)
  list(GET _fx 2 _proto)
  add_custom_command(
    OUTPUT ${_pw_out}/${_name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pw_out}
    COMMAND ${CMAKE_COMMAND} -DPROTOC=${PROTOC_EXECUTABLE} -DPROTO_DIR=${_pw_proto_dir} -DPROTO=${_proto}
      -DMESSAGE=${_message} -DIN=${d}/data/${_name}.txtpb -DOUT=${_pw_out}/${_name}.bin
      -P ${_pw_tools}/encode_fixture.cmake
    DEPENDS ${d}/data/${_name}.txtpb ${_pw_proto_dir}/${_proto} ${_pw_tools}/encode_fixture.cmake
    COMMENT "protoc --encode ${_name}.txtpb"
    VERBATIM)
  list(APPEND _pw_bins ${_pw_out}/${_name}.bin)
endforeach()
add_custom_command(
  OUTPUT ${_pw_out}/pano_result_first.bin ${_pw_out}/pano_result_last.bin
  COMMAND ${PYTHON3_EXECUTABLE} ${_pw_tools}/frame_reply.py ${_pw_out}/pano_result_first.bin
    Result=${_pw_out}/result.bin WalkPano=${_pw_out}/walkpano.bin
  COMMAND ${PYTHON3_EXECUTABLE} ${_pw_tools}/frame_reply.py ${_pw_out}/pano_result_last.bin
    WalkPano=${_pw_out}/walkpano.bin Result=${_pw_out}/result.bin
  DEPENDS ${_pw_out}/result.bin ${_pw_out}/walkpano.bin ${_pw_tools}/frame_reply.py
  COMMENT "framed panorama replies"
  VERBATIM)
list(APPEND _pw_bins ${_pw_out}/pano_result_first.bin ${_pw_out}/pano_result_last.bin)
add_custom_target(${VI_TEST_NAME}_fixtures DEPENDS ${_pw_bins})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_fixtures)
target_compile_definitions(${VI_TEST_NAME} PRIVATE PROTOCOL_FIXTURE_DIR="${_pw_out}")

# The dump tool prints the plan fixture as the expected JSON.
add_test(NAME pbdump_prints_walk_plan_json
  COMMAND ${CMAKE_COMMAND} -DPBDUMP=$<TARGET_FILE:pbdump> -DTYPE=WalkPlan -DIN=${_pw_out}/walkplan.bin
    -DEXPECTED=${d}/data/walkplan.json -DOUT=${_pw_out}/walkplan.json -P ${d}/../dump_matches.cmake)
set_tests_properties(pbdump_prints_walk_plan_json PROPERTIES LABELS "all")
