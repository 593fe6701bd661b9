# cmake -DPBDUMP=... -DTYPE=... -DIN=... -DEXPECTED=... -DOUT=... -P dump_matches.cmake
# Prints IN with pbdump --type=TYPE and compares the JSON with EXPECTED.
execute_process(
  COMMAND ${PBDUMP} --type=${TYPE} ${IN}
  OUTPUT_FILE ${OUT}
  RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pbdump --type=${TYPE} ${IN}: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  file(READ ${OUT} got)
  message(FATAL_ERROR "pbdump --type=${TYPE} ${IN} differs from ${EXPECTED}:\n${got}")
endif()
