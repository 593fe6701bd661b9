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
#
# A module's files are compiled in batches of VI_ENGINE_UNITY_BATCH as one
# (a unity build, VI_ENGINE_UNITY): a batch parses the engine's headers and
# generates their inline code once instead of once per file. Names a file
# defines at namespace scope (anonymous namespaces, statics, using-directives,
# macros) must therefore differ between the files of a module (a clash fails
# the compile, naming both files); a file that keeps such a name is listed in
# VI_ENGINE_UNITY_ALONE (compiled on its own), a module compiled file by file
# in VI_ENGINE_NO_UNITY (both in CMakeLists.txt). VI_ENGINE_UNITY=OFF compiles
# every file on its own (an edit recompiles one file, not its batch).
option(VI_ENGINE_UNITY "compile the engine modules' files in batches (unity build)" ON)
set(VI_ENGINE_UNITY_BATCH 16 CACHE STRING "files per unity batch of an engine module")
function(_vi_module_unity name)
  if(NOT VI_ENGINE_UNITY OR name IN_LIST VI_ENGINE_NO_UNITY)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VI_ENGINE_UNITY_BATCH}
    UNITY_BUILD_CODE_BEFORE_INCLUDE "// unity build of an engine module (a name clash: mend it, or VI_ENGINE_UNITY_ALONE)")
  # gcc warns of a class holding a file-local type once its file is included.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  foreach(f ${VI_ENGINE_UNITY_ALONE})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${f})
      message(FATAL_ERROR "VI_ENGINE_UNITY_ALONE: no file ${f}")
    endif()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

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
        _vi_module_unity(${name})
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

# vi_header_check(target module...): a target of the build (not linked
# anywhere) that compiles every header of the modules' folders in a file of
# its own, so that a header that does not include what it uses fails the
# build. Each file is written at configure time, only when its text changes.
function(vi_header_check target)
  set(srcs "")
  foreach(m ${ARGN})
    get_property(dirs GLOBAL PROPERTY VI_MODULE_${m}_DIRS)
    foreach(dir ${dirs})
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/${dir}/*.h)
      foreach(h ${headers})
        string(REGEX REPLACE "\\.h$" ".cpp" out "${CMAKE_BINARY_DIR}/header_check/${h}")
        file(CONFIGURE OUTPUT ${out} CONTENT "#include \"${h}\"\n" @ONLY)
        list(APPEND srcs ${out})
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES srcs)
  add_library(${target} OBJECT ${srcs})
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${target} PRIVATE ${ARGN})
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
  # dlclose unmaps nothing and runs no teardown (an Android library stays
  # loaded too): the globals are torn down at exit only.
  target_link_options(tavmomap PRIVATE -Wl,-z,nodelete)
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
# harness or benchmark). Object libraries that end up in a program are
# compiled as the program is (position-independent executable code).
function(_vi_program t)
  target_compile_options(${t} PRIVATE ${VI_AROUND_FLAGS})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "OBJECT_LIBRARY")
    set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${t} PRIVATE $<$<BOOL:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>)
  endif()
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
  target_link_libraries(${name} PRIVATE ${lib})
  target_precompile_headers(${name} PRIVATE ${ARGN} ${VI_STD_PCH_HEADERS})
endfunction()

# Test programs. Each folder under tests/ that holds .cpp files is one CTest
# entry (named test_<folder with / as _>) running in that folder. Folders are
# compiled as object libraries and linked into one program per area (app/map/X
# and app/walk/X, else the first two levels of the path): the engine is linked
# once per program, not once per folder. The program's main runs one folder's
# tests (--vi_folder=<folder>). A folder with a main.cpp or a file named ALONE
# (a global environment, its own copy of engine code) is a program of its own.
# A file named TSAN in the folder adds the label "tsan" (run again under
# ThreadSanitizer, whose tree builds only those folders). A folder's
# module.cmake adds rules to its target ${VI_TEST_NAME}; a folder that needs
# the GL call journal sets that target's property VI_GLJOURNAL.
#
# A folder's files are compiled as one (a unity build, VI_TEST_UNITY): they
# share one code generation of GoogleTest and the engine's inline code, most
# of a test file's compile time. Names a file defines at namespace scope
# (anonymous namespaces, statics, using-declarations, macros) must therefore
# differ between the files of a folder; a folder whose files cannot share one
# compile has a file named NO_UNITY.
option(VI_TEST_UNITY "compile each test folder's files as one (unity build)" ON)
function(_vi_test_unity t d srcs)
  list(LENGTH srcs n)
  if(NOT VI_TEST_UNITY OR n LESS 2 OR EXISTS ${d}/NO_UNITY)
    return()
  endif()
  set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0
    UNITY_BUILD_CODE_BEFORE_INCLUDE "// unity build of a test folder (a name clash: mend it, or NO_UNITY in the folder)")
  # gcc warns of a fixture in an anonymous namespace once its file is included.
  target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

function(vi_tests)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
  set(dirs "")
  foreach(f ${all})
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  list(SORT dirs)
  add_custom_target(tsan_tests)
  _vi_program_pch(vitest_pch GTest::gmock <gtest/gtest.h> <gmock/gmock.h>)
  add_library(vitest_folder_main OBJECT ${CMAKE_SOURCE_DIR}/tests/support/vitest/folder_main.cpp)
  add_library(vitest_gljournal OBJECT ${CMAKE_SOURCE_DIR}/tests/support/gljournal/gl_journal.cpp)
  foreach(t vitest_folder_main vitest_gljournal)
    _vi_program(${t})
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(${t} PRIVATE tavmomap_static vihost GTest::gmock)
  endforeach()
  set(groups "")
  foreach(d ${dirs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
    if(rel MATCHES "^support")
      continue()
    endif()
    string(REPLACE "/" "_" tname "test_${rel}")
    set(tsan OFF)
    if(EXISTS ${d}/TSAN)
      set(tsan ON)
    endif()
    set(alone OFF)
    set(member OFF)
    if(EXISTS ${d}/main.cpp OR EXISTS ${d}/ALONE)
      set(alone ON)
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    if(alone)
      add_executable(${tname} ${srcs})
      set(program ${tname})
    else()
      add_library(${tname} OBJECT ${srcs})
      if(rel MATCHES "^app/(map|walk)/")
        string(REGEX MATCH "^[^/]+/[^/]+/[^/]+" area "${rel}")
      else()
        string(REGEX MATCH "^[^/]+(/[^/]+)?" area "${rel}")
      endif()
      string(REPLACE "/" "_" program "tests_${area}")
      if(NOT program IN_LIST groups)
        list(APPEND groups ${program})
        set(${program}_members "")
        set(${program}_tsan OFF)
      endif()
      # The ThreadSanitizer tree links only the threading suites.
      set(member ON)
      if(VI_SANITIZE MATCHES thread AND NOT tsan)
        set(member OFF)
      endif()
      if(member)
        list(APPEND ${program}_members ${tname})
      endif()
      if(tsan)
        set(${program}_tsan ON)
      endif()
    endif()
    _vi_program(${tname})
    _vi_test_unity(${tname} ${d} "${srcs}")
    target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${d})
    target_link_libraries(${tname} PRIVATE tavmomap_static vihost GTest::gmock)
    if(TARGET protocol_generated)
      add_dependencies(${tname} protocol_generated)
    endif()
    if(TARGET vitest_pch)
      target_precompile_headers(${tname} REUSE_FROM vitest_pch)
    endif()
    if(alone)
      if(EXISTS ${d}/main.cpp)
        target_link_libraries(${tname} PRIVATE GTest::gtest)
      else()
        target_link_libraries(${tname} PRIVATE GTest::gtest_main)
      endif()
      set(command $<TARGET_FILE:${tname}>)
      if(tsan)
        add_dependencies(tsan_tests ${tname})
      endif()
    else()
      set(command $<TARGET_FILE:${program}> --vi_folder=${rel})
    endif()
    if(NOT alone AND NOT member)
      # not in this tree's program
    elseif(VI_SANITIZE MATCHES address)
      add_test(NAME ${tname} COMMAND ${CMAKE_SOURCE_DIR}/scripts/lsan-retry.sh ${command} WORKING_DIRECTORY ${d})
    else()
      add_test(NAME ${tname} COMMAND ${command} WORKING_DIRECTORY ${d})
    endif()
    set(labels "")
    if(tsan)
      list(APPEND labels tsan)
    endif()
    if(alone OR member)
      set_tests_properties(${tname} PROPERTIES LABELS "${labels};all" TIMEOUT 600
        ENVIRONMENT "VI_SOURCE_DIR=${CMAKE_SOURCE_DIR};VI_BINARY_DIR=${CMAKE_BINARY_DIR}")
    endif()
    if(EXISTS ${d}/module.cmake)
      set(VI_TEST_NAME ${tname})
      include(${d}/module.cmake)
    endif()
    get_target_property(journal ${tname} VI_GLJOURNAL)
    if(journal)
      if(alone)
        target_link_libraries(${tname} PRIVATE vitest_gljournal ${CMAKE_DL_LIBS})
      else()
        set(${program}_gljournal ON)
      endif()
    endif()
  endforeach()
  foreach(program ${groups})
    if(NOT ${program}_members)
      continue()
    endif()
    add_executable(${program})
    _vi_program(${program})
    target_link_libraries(${program} PRIVATE ${${program}_members} vitest_folder_main tavmomap_static vihost
      GTest::gmock GTest::gtest)
    if(${program}_gljournal)
      target_link_libraries(${program} PRIVATE vitest_gljournal ${CMAKE_DL_LIBS})
    endif()
    if(${program}_tsan)
      add_dependencies(tsan_tests ${program})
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
# With VI_FUZZ (clang, scripts/fuzz.sh) each is a program linking libFuzzer.
# Otherwise every harness is an object library whose entry points are renamed
# (vi_fuzz_one_<name>, vi_fuzz_init_<name>) and all are linked into one
# replay program, fuzz_replay, which links the engine once: the test
# fuzz_<name> runs `fuzz_replay <name>` over the harness's seeds (made by
# scripts/fuzz-seeds.sh into the build tree, plus fuzz/corpus/<name>/) and its
# saved reproducers (fuzz/regress/<name>/). Names a harness defines outside an
# anonymous namespace or static must differ between harnesses. A harness that
# replaces the global operator new (support/alloc_peak.h) is a replay program
# of its own, fuzz_<name>_replay, so that the others keep the sanitizer's. A
# fuzz/<name>.cmake adds rules to the target ${VI_FUZZ_NAME}.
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
    set(shared "")
    foreach(f ${srcs})
      get_filename_component(n ${f} NAME_WE)
      file(STRINGS ${f} own REGEX "#include \"support/alloc_peak.h\"")
      if(own)
        _vi_fuzz_replay(fuzz_${n}_replay ${n})
        set(fuzz_${n}_program fuzz_${n}_replay)
      else()
        list(APPEND shared ${n})
        set(fuzz_${n}_program fuzz_replay)
      endif()
    endforeach()
    _vi_fuzz_replay(fuzz_replay ${shared})
  endif()
  foreach(f ${srcs})
    get_filename_component(n ${f} NAME_WE)
    set(t fuzz_${n})
    if(VI_FUZZ)
      add_executable(${t} ${f})
      target_link_options(${t} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzzers ${t})
    else()
      add_library(${t} OBJECT ${f})
      target_compile_definitions(${t} PRIVATE LLVMFuzzerTestOneInput=vi_fuzz_one_${n}
        LLVMFuzzerInitialize=vi_fuzz_init_${n})
      target_link_libraries(${fuzz_${n}_program} PRIVATE ${t})
      add_test(NAME ${t} COMMAND ${fuzz_${n}_program} ${n} ${seeds}/${n} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${n}
        ${CMAKE_SOURCE_DIR}/fuzz/regress/${n})
      set_tests_properties(${t} PROPERTIES LABELS "all;fuzz" TIMEOUT 300)
    endif()
    _vi_program(${t})
    # Test-side writers (vitest/*.h, header-only) are shared with the harnesses.
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(${t} PRIVATE tavmomap_static)
    if(TARGET protocol_generated)
      add_dependencies(${t} protocol_generated)
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${n}.cmake)
      set(VI_FUZZ_NAME ${t})
      include(${CMAKE_SOURCE_DIR}/fuzz/${n}.cmake)
    endif()
  endforeach()
endfunction()

# _vi_fuzz_replay(<program> <harness>...): a replay program and the table of
# the harnesses it picks from by name (linked in by vi_fuzzers).
function(_vi_fuzz_replay program)
  set(decls "")
  set(rows "")
  foreach(n ${ARGN})
    string(APPEND decls "extern \"C\" int vi_fuzz_one_${n}(const uint8_t*, size_t);\n"
      "extern \"C\" __attribute__((weak)) int vi_fuzz_init_${n}(int*, char***);\n")
    string(APPEND rows "    {\"${n}\", vi_fuzz_one_${n}, vi_fuzz_init_${n}},\n")
  endforeach()
  set(table ${CMAKE_BINARY_DIR}/${program}_harnesses.cpp)
  file(CONFIGURE OUTPUT ${table} @ONLY CONTENT
    "// Made by vi_fuzzers (cmake/Modules.cmake).\n#include \"replay_harnesses.h\"\n\n${decls}\nconst ViFuzzHarness kViFuzzHarnesses[] = {\n${rows}};\nconst size_t kViFuzzHarnessCount = sizeof(kViFuzzHarnesses) / sizeof(kViFuzzHarnesses[0]);\n")
  add_executable(${program} ${CMAKE_SOURCE_DIR}/fuzz/support/replay_main.cpp ${table})
  _vi_program(${program})
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/support)
  target_link_libraries(${program} PRIVATE tavmomap_static)
  add_dependencies(${program} fuzz_seeds)
  add_dependencies(fuzzers ${program})
endfunction()
