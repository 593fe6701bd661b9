# Tile and message fixtures: protobuf text files encoded into their binary
# form with protoc --encode at build time.
#
# Included from CMake (a test folder's module.cmake):
#
#   vi_encode_fixtures(<test target>
#     OUT <dir>                      binaries go to <dir>/<name>.bin
#     [DATA <dir>]                   default folder of the <name>.txtpb inputs
#     [DEPENDS <files or targets>]   what generated inputs are made by
#     FIXTURES "<name>|<message>|<proto>[|<input .txtpb>]" ...)
#
# adds a target <test target>_fixtures that encodes them (schemas from
# src/app/map/protocol/proto) and makes the test target wait for it.
#
# Run as a script, it encodes one file:
#   cmake -DPROTOC=... -DPROTO_DIR=... -DPROTO=... -DMESSAGE=... -DIN=... -DOUT=... -P EncodeFixtures.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(
    COMMAND ${PROTOC} --encode=${MESSAGE} -I ${PROTO_DIR} ${PROTO}
    INPUT_FILE ${IN}
    OUTPUT_FILE ${OUT}
    RESULT_VARIABLE rc
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "protoc --encode=${MESSAGE} ${IN}: ${err}")
  endif()
  return()
endif()

function(vi_encode_fixtures target)
  cmake_parse_arguments(F "" "OUT;DATA" "DEPENDS;FIXTURES" ${ARGN})
  set(script ${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
  find_program(PROTOC_EXECUTABLE protoc REQUIRED)
  set(proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
  set(bins "")
  foreach(fx ${F_FIXTURES})
    string(REPLACE "|" ";" fx "${fx}")
    list(GET fx 0 name)
    list(GET fx 1 message)
    list(GET fx 2 proto)
    list(LENGTH fx n)
    if(n GREATER 3)
      list(GET fx 3 in)
    else()
      set(in ${F_DATA}/${name}.txtpb)
    endif()
    add_custom_command(
      OUTPUT ${F_OUT}/${name}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${F_OUT}
      COMMAND ${CMAKE_COMMAND} -DPROTOC=${PROTOC_EXECUTABLE} -DPROTO_DIR=${proto_dir} -DPROTO=${proto}
        -DMESSAGE=${message} -DIN=${in} -DOUT=${F_OUT}/${name}.bin -P ${script}
      DEPENDS ${in} ${proto_dir}/${proto} ${script} ${F_DEPENDS}
      COMMENT "protoc --encode ${name}"
      VERBATIM)
    list(APPEND bins ${F_OUT}/${name}.bin)
  endforeach()
  add_custom_target(${target}_fixtures DEPENDS ${bins})
  add_dependencies(${target} ${target}_fixtures)
endfunction()
