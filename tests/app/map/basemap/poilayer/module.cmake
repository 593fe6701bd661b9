# The POI layer suites read the point-label tiles the vpoimarklayer folder
# writes into the build tree (the same test program builds them).
target_compile_definitions(${VI_TEST_NAME} PRIVATE
  POI_LAYER_FIXTURE_DIR="${CMAKE_BINARY_DIR}/test_data/app/map/basemap/vpoimarklayer")
