# Host stand-in: the Java host classes compiled into hoststub.jar, the
# in-process JVM (libjvm, linked here only) and the offscreen GL surface.
file(GLOB_RECURSE VI_HOST_JAVA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/java/*.java)
set(VI_HOSTSTUB_DIR ${CMAKE_BINARY_DIR}/platform/host)
set(VI_HOSTSTUB_JAR ${VI_HOSTSTUB_DIR}/hoststub.jar)
add_custom_command(OUTPUT ${VI_HOSTSTUB_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VI_HOSTSTUB_DIR}/classes
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VI_HOSTSTUB_DIR}/classes
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -Werror -encoding UTF-8
          -d ${VI_HOSTSTUB_DIR}/classes ${VI_HOST_JAVA_SOURCES}
  COMMAND ${Java_JAR_EXECUTABLE} cf ${VI_HOSTSTUB_JAR} -C ${VI_HOSTSTUB_DIR}/classes .
  DEPENDS ${VI_HOST_JAVA_SOURCES}
  COMMENT "Building hoststub.jar"
  VERBATIM)
add_custom_target(hoststub_jar ALL DEPENDS ${VI_HOSTSTUB_JAR})

add_dependencies(${VI_MODULE_NAME} hoststub_jar)
target_compile_definitions(${VI_MODULE_NAME} PRIVATE VI_HOSTSTUB_JAR="${VI_HOSTSTUB_JAR}"
  VI_TAVMOMAP_JAR="${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar")
target_link_libraries(${VI_MODULE_NAME} PUBLIC ${JAVA_JVM_LIBRARY} PNG::PNG PkgConfig::EGL PkgConfig::GLES)
