# libpng's simplified API is the peer of the image decode.
find_package(PNG REQUIRED)
target_link_libraries(${VI_BENCH_NAME} PRIVATE PNG::PNG)
