# cmake -DPBDUMP=... -DARGS=... -DIN=... -DEXPECTED=... -P pbdump_compare.cmake
# Runs pbdump and compares its output with the expected JSON.
separate_arguments(_args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PBDUMP} ${_args} ${IN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pbdump ${ARGS} ${IN} failed (${rc})")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "pbdump output differs from ${EXPECTED}:\n${out}")
endif()
