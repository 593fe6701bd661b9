# Module, test, benchmark and tool targets. Sources are found by folder so
# that a new file needs no edit here.

# vi_module(name DIRS dir... [INCLUDE root...] [USES module...] [PRIVATE module...] [TESTS_ONLY])
# One line of the module table in CMakeLists.txt. DIRS: the folders whose
# files belong to the module (a deeper folder named by another module
# belongs to that one). INCLUDE: the include roots the module provides
# (default: src). USES: the modules whose headers this module's headers
# include; PRIVATE: those only its sources include. TESTS_ONLY: not part of
# the product; only tests, benchmarks, tools and fuzz harnesses link it.
# scripts/check-deps.py reads the same lines and fails the build on any
# include the table does not allow, and on a cycle.
#
# The lines only record; vi_modules_create() makes the targets once all are
# known, so that a module's folders can leave out those of deeper modules.
set(VI_MODULE_TABLE "" CACHE INTERNAL "")
function(vi_module name)
  cmake_parse_arguments(M "TESTS_ONLY" "" "DIRS;INCLUDE;USES;PRIVATE" ${ARGN})
  if(NOT M_DIRS)
    message(FATAL_ERROR "vi_module(${name}): no DIRS")
  endif()
  if(NOT M_INCLUDE)
    set(M_INCLUDE src)
  endif()
  foreach(u ${M_USES} ${M_PRIVATE})
    if(NOT u IN_LIST VI_MODULE_TABLE)
      message(FATAL_ERROR "vi_module(${name}): uses ${u}, which is not declared above it")
    endif()
  endforeach()
  set(VI_MODULE_TABLE ${VI_MODULE_TABLE} ${name} CACHE INTERNAL "")
  set_property(GLOBAL PROPERTY VI_MODULE_${name}_DIRS ${M_DIRS})
  set_property(GLOBAL PROPERTY VI_MODULE_${name}_INCLUDE ${M_INCLUDE})
  set_property(GLOBAL PROPERTY VI_MODULE_${name}_USES ${M_USES})
  set_property(GLOBAL PROPERTY VI_MODULE_${name}_PRIVATE ${M_PRIVATE})
  set_property(GLOBAL PROPERTY VI_MODULE_${name}_TESTS_ONLY ${M_TESTS_ONLY})
endfunction()

# The sources of a module: every .c/.cpp under its folders, less the folders
# of other modules below them.
function(_vi_module_sources name out)
  get_property(dirs GLOBAL PROPERTY VI_MODULE_${name}_DIRS)
  set(others "")
  foreach(m ${VI_MODULE_TABLE})
    if(NOT m STREQUAL name)
      get_property(d GLOBAL PROPERTY VI_MODULE_${m}_DIRS)
      list(APPEND others ${d})
    endif()
  endforeach()
  set(srcs "")
  foreach(dir ${dirs})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    set(deeper "")
    foreach(o ${others})
      string(FIND "${o}/" "${dir}/" at)
      if(at EQUAL 0 AND NOT o STREQUAL dir)
        list(APPEND deeper "${CMAKE_SOURCE_DIR}/${o}/")
      endif()
    endforeach()
    foreach(f ${found})
      set(keep TRUE)
      foreach(d ${deeper})
        string(FIND "${f}" "${d}" at)
        if(at EQUAL 0)
          set(keep FALSE)
        endif()
      endforeach()
      if(keep)
        list(APPEND srcs ${f})
      endif()
    endforeach()
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Makes the module targets in table order: an OBJECT library for a module
# with sources, an INTERFACE library (its include roots and uses) for one
# without. Each sees the include roots of itself and of what it uses.
set(VI_MODULES "" CACHE INTERNAL "")
function(vi_modules_create)
  foreach(name ${VI_MODULE_TABLE})
    get_property(dirs GLOBAL PROPERTY VI_MODULE_${name}_DIRS)
    get_property(roots GLOBAL PROPERTY VI_MODULE_${name}_INCLUDE)
    get_property(uses GLOBAL PROPERTY VI_MODULE_${name}_USES)
    get_property(private GLOBAL PROPERTY VI_MODULE_${name}_PRIVATE)
    get_property(testsOnly GLOBAL PROPERTY VI_MODULE_${name}_TESTS_ONLY)
    set(abs "")
    foreach(r ${roots})
      list(APPEND abs ${CMAKE_SOURCE_DIR}/${r})
    endforeach()
    _vi_module_sources(${name} srcs)
    if(srcs)
      if(testsOnly)
        add_library(${name} STATIC ${srcs})
      else()
        add_library(${name} OBJECT ${srcs})
        set(VI_MODULES ${VI_MODULES} ${name} CACHE INTERNAL "")
      endif()
      target_include_directories(${name} PUBLIC ${abs})
      target_link_libraries(${name} PUBLIC vi_deps ${uses} PRIVATE ${private})
      # Generated wire-message headers come before any later module compiles.
      if(TARGET protocol_generated)
        add_dependencies(${name} protocol_generated)
      endif()
    else()
      add_library(${name} INTERFACE)
      target_include_directories(${name} INTERFACE ${abs})
      target_link_libraries(${name} INTERFACE vi_deps ${uses})
    endif()
    foreach(dir ${dirs})
      if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/module.cmake)
        set(VI_MODULE_NAME ${name})
        include(${CMAKE_SOURCE_DIR}/${dir}/module.cmake)
      endif()
    endforeach()
  endforeach()
endfunction()

# The product libtavmomap.so and its static twin, which tests and tools
# link: the objects of every product module, and the union of their include
# roots and libraries.
function(vi_product)
  set(objs "")
  set(ifaces "")
  foreach(m ${VI_MODULE_TABLE})
    get_property(testsOnly GLOBAL PROPERTY VI_MODULE_${m}_TESTS_ONLY)
    if(NOT testsOnly)
      list(APPEND ifaces ${m})
    endif()
  endforeach()
  foreach(m ${VI_MODULES})
    list(APPEND objs $<TARGET_OBJECTS:${m}>)
  endforeach()
  add_library(tavmomap SHARED ${objs})
  add_library(tavmomap_static STATIC ${objs})
  foreach(t tavmomap tavmomap_static)
    foreach(m ${ifaces})
      target_include_directories(${t} PUBLIC $<TARGET_PROPERTY:${m},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_link_libraries(${t} PUBLIC vi_deps)
    foreach(m ${VI_MODULES})
      get_target_property(extra ${m} VI_EXTRA_LIBS)
      if(extra)
        target_link_libraries(${t} PUBLIC ${extra})
      endif()
    endforeach()
  endforeach()
  set_target_properties(tavmomap_static PROPERTIES OUTPUT_NAME tavmomap_static)
endfunction()

# The compile options of a program around the engine (a test, tool, fuzz
# harness or benchmark).
function(_vi_program t)
  target_compile_options(${t} PRIVATE ${VI_AROUND_FLAGS})
endfunction()

# Headers most programs of a kind include (GoogleTest and GoogleMock for the
# tests, Google Benchmark for the benchmarks, and the standard headers),
# precompiled once with their templates instantiated and reused by every
# program of the kind: a third of a test file's compile time under clang.
# gcc's precompiled headers save a tenth for ten times the size: clang only.
option(VI_PROGRAM_PCH "precompile the common headers of tests and benchmarks (clang)" ON)
set(VI_STD_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <random> <set> <sstream>
  <string> <thread> <vector>)
# _vi_program_pch(<target> <library> <header>...): an object library that
# only builds the precompiled header, for REUSE_FROM.
function(_vi_program_pch name lib)
  if(NOT VI_PROGRAM_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp CONTENT "// precompiled headers only\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  _vi_program(${name})
  # The programs are executables: the same position-independent flavour.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE $<$<BOOL:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>)
  target_link_libraries(${name} PRIVATE ${lib})
  target_precompile_headers(${name} PRIVATE ${ARGN} ${VI_STD_PCH_HEADERS})
endfunction()

# One GoogleTest executable per folder under tests/ that holds .cpp files.
# A folder with a main.cpp provides its own main; a file named TSAN in the
# folder adds the label "tsan" (run again under ThreadSanitizer).
function(vi_tests)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
  set(dirs "")
  foreach(f ${all})
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  add_custom_target(tsan_tests)
  _vi_program_pch(vitest_pch GTest::gmock <gtest/gtest.h> <gmock/gmock.h>)
  foreach(d ${dirs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
    if(rel MATCHES "^support")
      continue()
    endif()
    string(REPLACE "/" "_" tname "test_${rel}")
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    add_executable(${tname} ${srcs})
    _vi_program(${tname})
    target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${d})
    target_link_libraries(${tname} PRIVATE tavmomap_static vihost GTest::gmock)
    if(TARGET protocol_generated)
      add_dependencies(${tname} protocol_generated)
    endif()
    if(EXISTS ${d}/main.cpp)
      target_link_libraries(${tname} PRIVATE GTest::gtest)
    else()
      target_link_libraries(${tname} PRIVATE GTest::gtest_main)
    endif()
    if(TARGET vitestsupport)
      target_link_libraries(${tname} PRIVATE vitestsupport)
    endif()
    if(TARGET vitest_pch)
      target_precompile_headers(${tname} REUSE_FROM vitest_pch)
    endif()
    if(VI_SANITIZE MATCHES address)
      add_test(NAME ${tname} COMMAND ${CMAKE_SOURCE_DIR}/scripts/lsan-retry.sh $<TARGET_FILE:${tname}>
        WORKING_DIRECTORY ${d})
    else()
      add_test(NAME ${tname} COMMAND ${tname} WORKING_DIRECTORY ${d})
    endif()
    set(labels "")
    if(EXISTS ${d}/TSAN)
      list(APPEND labels tsan)
      add_dependencies(tsan_tests ${tname})
    endif()
    set_tests_properties(${tname} PROPERTIES LABELS "${labels};all" TIMEOUT 600
      ENVIRONMENT "VI_SOURCE_DIR=${CMAKE_SOURCE_DIR};VI_BINARY_DIR=${CMAKE_BINARY_DIR}")
    if(EXISTS ${d}/module.cmake)
      set(VI_TEST_NAME ${tname})
      include(${d}/module.cmake)
    endif()
  endforeach()
endfunction()

# Python suites (tests/**/*_test.py, unittest) run with python3.
function(vi_python_tests)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.py)
  foreach(f ${all})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${f})
    string(REGEX REPLACE "\\.py$" "" rel "${rel}")
    string(REPLACE "/" "_" tname "py_${rel}")
    add_test(NAME ${tname} COMMAND ${Python3_EXECUTABLE} ${f})
    set_tests_properties(${tname} PROPERTIES LABELS "all" TIMEOUT 300)
  endforeach()
endfunction()

# One Google Benchmark program per .cpp under bench/.
function(vi_benchmarks)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  _vi_program_pch(vibench_pch benchmark::benchmark <benchmark/benchmark.h>)
  foreach(f ${srcs})
    get_filename_component(n ${f} NAME_WE)
    add_executable(bench_${n} ${f})
    _vi_program(bench_${n})
    target_link_libraries(bench_${n} PRIVATE tavmomap_static vihost benchmark::benchmark_main)
    if(TARGET vibench_pch)
      target_precompile_headers(bench_${n} REUSE_FROM vibench_pch)
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/bench/${n}.cmake)
      set(VI_BENCH_NAME bench_${n})
      include(${CMAKE_SOURCE_DIR}/bench/${n}.cmake)
    endif()
  endforeach()
endfunction()

# One program per folder under tools/.
function(vi_tools)
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tools/*)
  foreach(d ${entries})
    if(NOT IS_DIRECTORY ${d})
      continue()
    endif()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    if(NOT srcs)
      continue()
    endif()
    get_filename_component(n ${d} NAME)
    add_executable(${n} ${srcs})
    _vi_program(${n})
    target_link_libraries(${n} PRIVATE tavmomap_static vihost)
    if(EXISTS ${d}/module.cmake)
      set(VI_TOOL_NAME ${n})
      include(${d}/module.cmake)
    endif()
  endforeach()
endfunction()

# One libFuzzer harness per .cpp under fuzz/ (helpers under fuzz/support/).
# With VI_FUZZ (clang, scripts/fuzz.sh) each links libFuzzer. Otherwise each
# links a replay driver and runs as a test over its seeds (made by
# scripts/fuzz-seeds.sh into the build tree, plus fuzz/corpus/<name>/) and its
# saved reproducers (fuzz/regress/<name>/). A fuzz/<name>.cmake adds rules.
function(vi_fuzzers)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_custom_target(fuzzers)
  set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds)
  if(NOT VI_FUZZ)
    file(GLOB_RECURSE seed_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.txtpb
      ${CMAKE_SOURCE_DIR}/src/app/map/protocol/proto/*.proto)
    add_custom_command(
      OUTPUT ${seeds}/.made
      COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz-seeds.sh ${seeds}
      COMMAND ${CMAKE_COMMAND} -E touch ${seeds}/.made
      DEPENDS ${CMAKE_SOURCE_DIR}/scripts/fuzz-seeds.sh ${seed_sources}
      COMMENT "fuzz seeds"
      VERBATIM)
    add_custom_target(fuzz_seeds DEPENDS ${seeds}/.made)
    # The replay driver, compiled once for every harness.
    add_library(fuzz_replay OBJECT ${CMAKE_SOURCE_DIR}/fuzz/support/replay_main.cpp)
    _vi_program(fuzz_replay)
  endif()
  foreach(f ${srcs})
    get_filename_component(n ${f} NAME_WE)
    set(t fuzz_${n})
    add_executable(${t} ${f})
    _vi_program(${t})
    # Test-side writers (vitest/*.h, header-only) are shared with the harnesses.
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(${t} PRIVATE tavmomap_static)
    add_dependencies(fuzzers ${t})
    if(TARGET protocol_generated)
      add_dependencies(${t} protocol_generated)
    endif()
    if(VI_FUZZ)
      target_link_options(${t} PRIVATE -fsanitize=fuzzer)
    else()
      target_link_libraries(${t} PRIVATE fuzz_replay)
      add_dependencies(${t} fuzz_seeds)
      add_test(NAME ${t} COMMAND ${t} ${seeds}/${n} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${n}
        ${CMAKE_SOURCE_DIR}/fuzz/regress/${n})
      set_tests_properties(${t} PROPERTIES LABELS "all;fuzz" TIMEOUT 300)
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${n}.cmake)
      set(VI_FUZZ_NAME ${t})
      include(${CMAKE_SOURCE_DIR}/fuzz/${n}.cmake)
    endif()
  endforeach()
endfunction()
