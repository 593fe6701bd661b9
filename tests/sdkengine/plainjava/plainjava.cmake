# The plain Java host of the bridge's end-to-end test and of the demo (both
# trees): MonacoHost and WalkProbe compiled against the host classes and the
# facades (target monacohost_classes), and WalkProbe's natives (walkprobe,
# libwalkprobe.so beside libtavmomap.so).
set(VI_PLAIN_JAVA_DIR ${CMAKE_BINARY_DIR}/plainjava)
set(_plain_src ${CMAKE_SOURCE_DIR}/tests/sdkengine/plainjava/MonacoHost.java
  ${CMAKE_SOURCE_DIR}/tests/sdkengine/plainjava/WalkProbe.java)
add_custom_command(OUTPUT ${VI_PLAIN_JAVA_DIR}/MonacoHost.class
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VI_PLAIN_JAVA_DIR}
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -Werror -encoding UTF-8
          -cp ${CMAKE_BINARY_DIR}/platform/host/hoststub.jar:${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar
          -d ${VI_PLAIN_JAVA_DIR} ${_plain_src}
  DEPENDS ${_plain_src} tavmomap_jar ${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar
  COMMENT "Building MonacoHost"
  VERBATIM)
add_custom_target(monacohost_classes DEPENDS ${VI_PLAIN_JAVA_DIR}/MonacoHost.class)
add_library(walkprobe SHARED ${CMAKE_SOURCE_DIR}/tests/support/walk/walk_probe_jni.cpp)
set_target_properties(walkprobe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(walkprobe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(walkprobe PRIVATE tavmomap)
add_dependencies(monacohost_classes walkprobe vihostjni_so tavmomap)
