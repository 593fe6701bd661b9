# External libraries, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(CURL REQUIRED)
# The JDK of the build: OpenJDK 17 (scripts set JAVA_HOME).
find_package(JNI REQUIRED)
find_package(Java 17 REQUIRED COMPONENTS Development)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
find_library(POLYCLIPPING_LIB polyclipping REQUIRED)
find_path(POLYCLIPPING_INCLUDE polyclipping/clipper.hpp REQUIRED)
find_library(ROARING_LIB roaring REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# Everything the product links against (not the JVM: the host provides it).
add_library(vi_deps INTERFACE)
target_include_directories(vi_deps INTERFACE ${JNI_INCLUDE_DIRS} ${POLYCLIPPING_INCLUDE})
target_link_libraries(vi_deps INTERFACE
  Threads::Threads ${CMAKE_DL_LIBS} ZLIB::ZLIB SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto
  PNG::PNG JPEG::JPEG CURL::libcurl PkgConfig::CJSON PkgConfig::EGL PkgConfig::GLES
  PkgConfig::MINIZIP PkgConfig::GLU ${POLYCLIPPING_LIB} ${ROARING_LIB})
