# cmake -DPBDUMP=... -DTYPE=... -DIN=... -DEXPECTED=... -P pbdump_expect.cmake
# Runs pbdump --type=TYPE IN and fails unless its output equals EXPECTED.
execute_process(
  COMMAND ${PBDUMP} --type=${TYPE} ${IN}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pbdump --type=${TYPE} ${IN} failed (${rc}): ${err}")
endif()
file(READ ${EXPECTED} want)
if(NOT out STREQUAL want)
  message(FATAL_ERROR "pbdump --type=${TYPE} ${IN} printed:\n${out}\nexpected (${EXPECTED}):\n${want}")
endif()
