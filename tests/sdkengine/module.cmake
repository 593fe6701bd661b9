# The tests' Java listeners, compiled against the host classes and the
# facades, put on the VM's class path by the fixture.
file(GLOB_RECURSE _sdk_test_java CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/java/*.java)
set(_sdk_test_dir ${CMAKE_BINARY_DIR}/test_data/sdkengine)
set(_sdk_test_jar ${_sdk_test_dir}/sdktest.jar)
add_custom_command(OUTPUT ${_sdk_test_jar}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_sdk_test_dir}/classes
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_sdk_test_dir}/classes
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -Werror -encoding UTF-8
          -cp ${CMAKE_BINARY_DIR}/platform/host/hoststub.jar:${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar
          -d ${_sdk_test_dir}/classes ${_sdk_test_java}
  COMMAND ${Java_JAR_EXECUTABLE} cf ${_sdk_test_jar} -C ${_sdk_test_dir}/classes .
  DEPENDS ${_sdk_test_java} tavmomap_jar ${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar
  COMMENT "Building sdktest.jar"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_jar DEPENDS ${_sdk_test_jar})
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_jar tavmomap_jar)
target_compile_definitions(${VI_TEST_NAME} PRIVATE SDK_TEST_JAR="${_sdk_test_jar}")
