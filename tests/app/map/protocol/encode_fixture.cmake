# cmake -DPROTOC=... -DPROTO_DIR=... -DPROTO=... -DMESSAGE=... -DIN=... -DOUT=... -P encode_fixture.cmake
# Encodes a text-format message into its binary form with protoc --encode.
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
