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
# The plain Java host (tests/sdkengine/plainjava/plainjava.cmake), run by the
# JDK's java through monaco_host.py (not under TSan: the JVM is not
# instrumented for it).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(NOT VI_SANITIZE MATCHES "thread")
  add_dependencies(${VI_TEST_NAME} monacohost_classes osmtiles walkgraph walkreplay basemapdemo)
  set(_plain_preload "")
  if(VI_SANITIZE MATCHES "address")
    set(_asan_rt libasan.so)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set(_asan_rt libclang_rt.asan-x86_64.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_asan_rt} OUTPUT_VARIABLE _plain_preload
      OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  find_program(_plain_java java HINTS ${JAVA_HOME}/bin /usr/lib/jvm/java-17-openjdk-amd64/bin REQUIRED)
  add_test(NAME sdkengine_plain_java
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/plainjava/monaco_host.py --build ${CMAKE_BINARY_DIR}
      --source ${CMAKE_SOURCE_DIR} --classes ${CMAKE_BINARY_DIR}/plainjava --work ${CMAKE_CURRENT_BINARY_DIR}/plain_java
      --tools $<TARGET_FILE:osmtiles>,$<TARGET_FILE:walkgraph>,$<TARGET_FILE:walkreplay>,$<TARGET_FILE:basemapdemo>
      --preload "${_plain_preload}" --java ${_plain_java})
  set_tests_properties(sdkengine_plain_java PROPERTIES LABELS "all" TIMEOUT 900)
endif()
