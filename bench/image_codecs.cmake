# giflib (Debian's libgif-dev) decodes the same GIF beside ours.
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
target_include_directories(${VI_BENCH_NAME} PRIVATE ${GIF_INCLUDE_DIR})
target_link_libraries(${VI_BENCH_NAME} PRIVATE ${GIF_LIBRARY})
