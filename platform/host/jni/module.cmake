# libvihostjni.so, loaded by the host classes OffscreenGl and TestClock of
# hoststub.jar in a plain Java program: the JNI glue and the host's GL
# surface and image code, against libtavmomap.so (whose clock it moves).
add_library(vihostjni_so SHARED ${CMAKE_CURRENT_LIST_DIR}/HostJni.cpp ${CMAKE_SOURCE_DIR}/platform/host/GlSurface.cpp
  ${CMAKE_SOURCE_DIR}/platform/host/Image.cpp)
set_target_properties(vihostjni_so PROPERTIES OUTPUT_NAME vihostjni LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(vihostjni_so PRIVATE ${CMAKE_SOURCE_DIR}/platform/host/include ${CMAKE_SOURCE_DIR}/inc
  ${JNI_INCLUDE_DIRS})
target_link_libraries(vihostjni_so PRIVATE tavmomap PNG::PNG PkgConfig::EGL PkgConfig::GLES)
add_dependencies(vihostjni_so hoststub_jar)
# MonacoHost, the plain Java host of tests/sdkengine (its classes and pacing library).
include(${CMAKE_SOURCE_DIR}/tests/sdkengine/plainjava/plainjava.cmake)
