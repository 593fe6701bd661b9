# The replay tool (and walkgraph, which it runs for Monaco), and a synthetic
# plan written by the planning service from a two-way graph: a left turn at
# 200 m, the destination at 400 m.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_rp_out ${CMAKE_BINARY_DIR}/test_data/app/walk/replay)
set(_rp_graph ${CMAKE_CURRENT_LIST_DIR}/data/synthetic_graph.json)
add_custom_command(
  OUTPUT ${_rp_out}/synthetic.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_rp_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py --graph ${_rp_graph}
    --route "Départ" "Arrivée" --out ${_rp_out}/synthetic.bin --protoc ${PROTOC_EXECUTABLE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py ${_rp_graph}
  COMMENT "replay: synthetic plan"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_data DEPENDS ${_rp_out}/synthetic.bin)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_data walkreplay walkgraph)
target_compile_definitions(${VI_TEST_NAME} PRIVATE REPLAY_DATA_DIR="${_rp_out}"
  REPLAY_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/data" WALKREPLAY_PATH="$<TARGET_FILE:walkreplay>")
target_compile_definitions(${VI_TEST_NAME} PRIVATE REPLAY_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
