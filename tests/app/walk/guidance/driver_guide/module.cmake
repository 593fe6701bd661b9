# The panorama look-ahead cases ask the loopback walking service on the
# panorama suite's test graph.
set(_gd_pano_out ${CMAKE_BINARY_DIR}/test_data/app/walk/guidance/driver_guide)
file(MAKE_DIRECTORY ${_gd_pano_out})
target_compile_definitions(${VI_TEST_NAME} PRIVATE PANO_DATA_DIR="${_gd_pano_out}"
  PANO_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests/app/walk/panodata")
