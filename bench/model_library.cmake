# Assimp (Debian's libassimp-dev) imports the same OBJ text beside ours.
find_package(assimp REQUIRED)
target_link_libraries(${VI_BENCH_NAME} PRIVATE assimp::assimp)
