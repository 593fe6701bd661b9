# The Monaco walk of the speak suite: the walking service's plan from Place
# d'Armes (its kiosk) to the Musée Océanographique (its shop) on the
# extract's walk graph.
find_program(PROTOC_EXECUTABLE protoc REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_sp_out ${CMAKE_BINARY_DIR}/test_data/app/walk/guidance/driver_guide/speak)
add_custom_command(
  OUTPUT ${_sp_out}/monaco_graph.json ${_sp_out}/monaco_speak.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_sp_out}
  COMMAND $<TARGET_FILE:walkgraph> ${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf ${_sp_out}/monaco_graph.json
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py --graph ${_sp_out}/monaco_graph.json
    --route "Le Kiosque de la Place d'Armes" "Boutique musée océanographie" --out ${_sp_out}/monaco_speak.bin
    --protoc ${PROTOC_EXECUTABLE}
  DEPENDS walkgraph ${CMAKE_SOURCE_DIR}/data/osm/monaco.osm.pbf ${CMAKE_SOURCE_DIR}/tools/walkservice/walkservice.py
    ${CMAKE_SOURCE_DIR}/tools/walkplan/walkplan_ref.proto
  COMMENT "Monaco walk plan for the speak suite"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_plans DEPENDS ${_sp_out}/monaco_speak.bin)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_plans)
target_compile_definitions(${VI_TEST_NAME} PRIVATE SPEAK_DATA_DIR="${_sp_out}")
