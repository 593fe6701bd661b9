# The Java facades compiled into tavmomap.jar (against the host classes of
# hoststub.jar); the host VM puts the jar on its class path when it exists.
file(GLOB_RECURSE VI_SDK_JAVA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sdkengine/java/*.java)
set(VI_SDK_JAR_DIR ${CMAKE_BINARY_DIR}/sdkengine)
set(VI_SDK_JAR ${VI_SDK_JAR_DIR}/tavmomap.jar)
add_custom_command(OUTPUT ${VI_SDK_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VI_SDK_JAR_DIR}/classes
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VI_SDK_JAR_DIR}/classes
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -Werror -encoding UTF-8
          -cp ${CMAKE_BINARY_DIR}/platform/host/hoststub.jar
          -d ${VI_SDK_JAR_DIR}/classes ${VI_SDK_JAVA_SOURCES}
  COMMAND ${Java_JAR_EXECUTABLE} cf ${VI_SDK_JAR} -C ${VI_SDK_JAR_DIR}/classes .
  DEPENDS ${VI_SDK_JAVA_SOURCES} hoststub_jar ${CMAKE_BINARY_DIR}/platform/host/hoststub.jar
  COMMENT "Building tavmomap.jar"
  VERBATIM)
add_custom_target(tavmomap_jar ALL DEPENDS ${VI_SDK_JAR})
