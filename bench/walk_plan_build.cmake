# libprotobuf's generated C++ parser of the engine's walk-plan schema (peer,
# Debian's libprotobuf-dev and protobuf-compiler), and a 60 km plan of 2,000
# steps from tools/walkplan/make_walkplan.py. Output in the build tree.
find_package(Protobuf REQUIRED)
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(_wb_proto_dir ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto)
set(_wb_out ${CMAKE_BINARY_DIR}/bench_generated/walk_plan_build)
set(_wb_sources "")
# The schema has no package, so the nanopb records and libprotobuf's classes
# would share names: the peer's copy gets the package "peer" (the wire form
# does not change).
foreach(_p common indoornavi walkplan)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_wb_proto_dir}/${_p}.proto)
  file(READ ${_wb_proto_dir}/${_p}.proto _text)
  string(REPLACE "syntax = \"proto2\";" "syntax = \"proto2\";\npackage peer;" _text "${_text}")
  file(WRITE ${_wb_out}/schema/${_p}.proto "${_text}")
endforeach()
foreach(_p common indoornavi walkplan)
  add_custom_command(
    OUTPUT ${_wb_out}/peer/${_p}.pb.cc ${_wb_out}/peer/${_p}.pb.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_wb_out}/peer
    COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_wb_out}/peer -I ${_wb_out}/schema ${_wb_out}/schema/${_p}.proto
    DEPENDS ${_wb_out}/schema/${_p}.proto
    COMMENT "protoc --cpp_out ${_p}.proto"
    VERBATIM)
  list(APPEND _wb_sources ${_wb_out}/peer/${_p}.pb.cc)
endforeach()
add_custom_command(
  OUTPUT ${_wb_out}/serpentine60.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wb_out}
  COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py ${_wb_out}/serpentine60.bin
    --serpentine 60 --steps 2000 --protoc ${Protobuf_PROTOC_EXECUTABLE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/walkplan/make_walkplan.py ${CMAKE_SOURCE_DIR}/tools/walkplan/walkplan_ref.proto
  COMMENT "walk plan, 60 km serpentine"
  VERBATIM)
add_custom_target(${VI_BENCH_NAME}_plan DEPENDS ${_wb_out}/serpentine60.bin)
add_dependencies(${VI_BENCH_NAME} ${VI_BENCH_NAME}_plan protocol_generated)
target_sources(${VI_BENCH_NAME} PRIVATE ${_wb_sources})
target_include_directories(${VI_BENCH_NAME} PRIVATE ${_wb_out})
target_link_libraries(${VI_BENCH_NAME} PRIVATE protobuf::libprotobuf)
target_compile_definitions(${VI_BENCH_NAME} PRIVATE WALK_PLAN_FILE="${_wb_out}/serpentine60.bin")
