# cmake -DTILEDUMP=... -DIN=... -DEXPECTED=... -DOUT=... -P tiledump_check.cmake
# The dump of IN equals EXPECTED; the dump of IN cut short fails with 1 and
# says why.
execute_process(COMMAND ${TILEDUMP} ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tiledump ${IN}: ${rc} ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  file(READ ${OUT} got)
  message(FATAL_ERROR "tiledump ${IN} differs from ${EXPECTED}:\n${got}")
endif()
file(SIZE ${IN} size)
math(EXPR half "${size} / 2")
execute_process(COMMAND head -c ${half} ${IN} OUTPUT_FILE ${OUT}.cut RESULT_VARIABLE rc)
execute_process(COMMAND ${TILEDUMP} ${OUT}.cut OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "does not decode" OR NOT out STREQUAL "")
  message(FATAL_ERROR "tiledump of a truncated unit: status ${rc}, message '${err}', output '${out}'")
endif()
