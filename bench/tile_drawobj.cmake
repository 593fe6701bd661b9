# libpng decodes the same hill-shade PNG beside ours.
find_package(PNG REQUIRED)
target_link_libraries(${VI_BENCH_NAME} PRIVATE PNG::PNG)
