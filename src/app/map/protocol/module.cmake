# Message schemas: proto/*.proto -> nanopb C sources in the build tree
# (${CMAKE_BINARY_DIR}/generated/app/map/protocol/proto), compiled into this
# module. Headers: #include "app/map/protocol/proto/<name>.pb.h".
#
# nanopb's runtime is Debian's libprotobuf-nanopb.a (0.4.7). It is built with
# the default options (16-bit pb_size_t, error messages on, the callback
# stream interface), which are the options of /usr/include/pb.h as installed,
# so no definitions are added here. Its objects are position-independent and
# link into the shared product.
find_program(NANOPB_GENERATOR NAMES nanopb_generator.py nanopb_generator REQUIRED)
find_path(NANOPB_INCLUDE_DIR pb_decode.h REQUIRED)
find_library(NANOPB_LIBRARY NAMES libprotobuf-nanopb.a protobuf-nanopb REQUIRED)

set(_vi_proto_dir ${CMAKE_CURRENT_LIST_DIR}/proto)
set(_vi_proto_out ${CMAKE_BINARY_DIR}/generated/app/map/protocol/proto)
file(GLOB _vi_protos CONFIGURE_DEPENDS ${_vi_proto_dir}/*.proto)
set(_vi_proto_srcs "")
foreach(_proto ${_vi_protos})
  get_filename_component(_name ${_proto} NAME_WE)
  set(_deps ${_proto})
  if(EXISTS ${_vi_proto_dir}/${_name}.options)
    list(APPEND _deps ${_vi_proto_dir}/${_name}.options)
  endif()
  add_custom_command(
    OUTPUT ${_vi_proto_out}/${_name}.pb.c ${_vi_proto_out}/${_name}.pb.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vi_proto_out}
    COMMAND ${NANOPB_GENERATOR} -q -I ${_vi_proto_dir} -D ${_vi_proto_out} ${_proto}
    DEPENDS ${_deps}
    COMMENT "nanopb ${_name}.proto"
    VERBATIM)
  list(APPEND _vi_proto_srcs ${_vi_proto_out}/${_name}.pb.c ${_vi_proto_out}/${_name}.pb.h)
endforeach()

target_sources(${VI_MODULE_NAME} PRIVATE ${_vi_proto_srcs})
target_include_directories(${VI_MODULE_NAME} PUBLIC ${NANOPB_INCLUDE_DIR} ${CMAKE_BINARY_DIR}/generated)
# The product does not re-export nanopb's symbols.
set_property(TARGET ${VI_MODULE_NAME} PROPERTY VI_EXTRA_LIBS ${NANOPB_LIBRARY} "-Wl,--exclude-libs,libprotobuf-nanopb.a")

# Targets outside this module that include the generated headers wait for them.
add_custom_target(protocol_generated DEPENDS ${_vi_proto_srcs})
add_dependencies(${VI_MODULE_NAME} protocol_generated)
