# Replies of the map service written as protobuf text and encoded with protoc.
include(${CMAKE_SOURCE_DIR}/cmake/EncodeFixtures.cmake)
set(_dm_out ${CMAKE_BINARY_DIR}/test_data/app/map/basemap/vmap/dynamicmap)
vi_encode_fixtures(${VI_TEST_NAME} OUT ${_dm_out} DATA ${d}/data FIXTURES
  "reply_b1|DynamicResultMessage|basemap.proto"
  "reply_b1_again|DynamicResultMessage|basemap.proto"
  "reply_blocks|DynamicResultMessage|basemap.proto"
  "reply_same_uid|DynamicResultMessage|basemap.proto"
  "reply_u1|DynamicResultMessage|basemap.proto")
add_dependencies(${VI_TEST_NAME} protocol_generated)
target_compile_definitions(${VI_TEST_NAME} PRIVATE DYNAMICMAP_FIXTURE_DIR="${_dm_out}")
