# The exit harness (no engine, no JVM linked), the product it loads, and the
# product linked with -z nodelete.
add_executable(exit_harness ${CMAKE_SOURCE_DIR}/tests/support/exitharness/exit_harness.cpp)
_vi_program(exit_harness)
target_link_libraries(exit_harness PRIVATE ${CMAKE_DL_LIBS})
# A program linked with the product (its globals in the product's order).
add_executable(exit_diag_child ${CMAKE_SOURCE_DIR}/tests/support/exitharness/diag_child.cpp)
_vi_program(exit_diag_child)
target_link_libraries(exit_diag_child PRIVATE tavmomap)
add_dependencies(${VI_TEST_NAME} exit_harness exit_diag_child tavmomap)
target_compile_definitions(${VI_TEST_NAME} PRIVATE EXIT_HARNESS="$<TARGET_FILE:exit_harness>"
  EXIT_DIAG_CHILD="$<TARGET_FILE:exit_diag_child>" PRODUCT_LIBRARY="$<TARGET_FILE:tavmomap>")

# ExitHost, a plain Java program run by the JDK's java with the product; under
# a sanitizer the java launcher preloads the sanitizer's runtime.
set(_exit_host_dir ${CMAKE_BINARY_DIR}/test_data/sdkengine_exit/classes)
add_custom_command(OUTPUT ${_exit_host_dir}/ExitHost.class
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_exit_host_dir}
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -Werror -encoding UTF-8
          -cp ${CMAKE_BINARY_DIR}/platform/host/hoststub.jar:${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar
          -d ${_exit_host_dir} ${CMAKE_CURRENT_LIST_DIR}/ExitHost.java
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ExitHost.java tavmomap_jar ${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar
  COMMENT "Building ExitHost"
  VERBATIM)
add_custom_target(${VI_TEST_NAME}_host DEPENDS ${_exit_host_dir}/ExitHost.class)
add_dependencies(${VI_TEST_NAME} ${VI_TEST_NAME}_host)
set(_exit_preload "")
if(VI_SANITIZE MATCHES address)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_exit_rt libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(_exit_rt libasan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_exit_rt}
    OUTPUT_VARIABLE _exit_preload OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
target_compile_definitions(${VI_TEST_NAME} PRIVATE JAVA_LAUNCHER="${Java_JAVA_EXECUTABLE}"
  EXIT_HOST_CLASS_PATH="${_exit_host_dir}:${CMAKE_BINARY_DIR}/sdkengine/tavmomap.jar:${CMAKE_BINARY_DIR}/platform/host/hoststub.jar"
  SANITIZER_PRELOAD="${_exit_preload}")
