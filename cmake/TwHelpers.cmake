# Helpers shared by every component's CMakeLists.txt. Each component declares
# its own tests, fuzz targets and benchmarks with these, so no component has
# to edit a shared list.

# The i386 build runs its programs through an emulator where the kernel has
# no 32-bit support; tests that start programs themselves prefix them with
# the TW_EMULATOR environment variable (empty when not needed).
set(TW_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")

set(TW_FUZZ_MAIN ${PROJECT_SOURCE_DIR}/fuzz/fuzz_main.cc)

# Which tests the i386 build runs. By default every test: engine tests
# (kernels, movers, records), codecs, the wire format and the symbol lists
# can all come out differently with 32-bit words and pointers, so a new test
# needs nothing to be checked there. A test whose outcome cannot depend on the
# word size (it checks logic that other i386 tests already exercise) may say
# LABELS native_only: where 32-bit programs need an emulator (qemu-i386), the
# i386 build then neither builds nor runs it, and it runs in the native build
# only (so CMake code that adds to its target checks `if(TARGET ...)` first).
# Where the kernel runs 32-bit programs directly, it runs in both builds.
# (The comparisons with Little CMS are not built for i386 at all:
# TW_ORACLES=OFF, as there is no 32-bit Little CMS to link.)
# The legacy configuration's copies of the engine tests (label legacy_copy,
# given by tw_add_engine_test) are left out the same way. Under the emulator
# they cost a fifth of the i386 build and test time, and what they add there
# is small: the code both configurations share runs on i386 through the
# current copies, the legacy configuration's own code through legacy_tests,
# and its records and exported names through c_client_Tintwerk and
# symbols_Tintwerk, which all stay; every copy still runs in the native build
# under both sanitizers, and on i386 wherever 32-bit programs run directly.
if(TW_I386 AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(TW_I386_EMULATED ON)
else()
  set(TW_I386_EMULATED OFF)
endif()

# True (in `out`) when the i386 build leaves out a test with these labels.
function(tw_test_left_out out)
  set(${out} OFF PARENT_SCOPE)
  if(TW_I386_EMULATED AND ("native_only" IN_LIST ARGN OR "legacy_copy" IN_LIST ARGN))
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# The GoogleTest header, precompiled once per build and reused by the test
# sources (parsing it is a third of the compile time of a small test file,
# once the test is compiled at -O0). Only sources that use GoogleTest (they
# mention gtest/gtest.h or declare a TEST) get it, so helper sources such as
# fakes of system functions see nothing new; a source that defines macros
# before its first #include (feature-test macros such as _FILE_OFFSET_BITS
# must come before any system header) is compiled without it, as is every
# source when TW_TEST_PCH is off. Precompiled headers change nothing else:
# unlike unity builds, each file stays its own translation unit, so anonymous
# namespaces and same-named static helpers never clash.
set(TW_TEST_PCH_HEADERS <gtest/gtest.h>)
# In the Check build type the test programs' own sources are compiled
# without optimisation, in every build: they only drive the code under test,
# which keeps its -O1, and optimising thousands of expanded assertions was
# the largest single share of the suite's compile time. A test program whose
# own code computes heavily (references evaluated per pixel and per grid
# node) says OPTIMIZED and is compiled at -O1, again in every build. Either
# way a test source is compiled the same in the native and the i386 build,
# and in the i386 build whether or not an emulator runs it, so a warning only
# one optimisation level finds fails the build on every machine or on none.
# In the sanitizer build the test programs' own sources carry AddressSanitizer
# only: the code under test keeps both sanitizers, and the undefined-behaviour
# checks of thousands of expanded assertions cost a fifth of the drivers'
# compile time while they guard only the drivers' own arithmetic. (ASan stays
# in them so that their stack buffers and globals, which the code under test
# reads and writes, keep their red zones; only its use-after-scope checks
# are left out, which poison and unpoison every local of every assertion at
# -O0 and cost a fifth of the test sources' compile time again, while the
# code under test keeps them for its own locals.)
function(tw_test_program_options target)
  cmake_parse_arguments(O "OPTIMIZED" "" "" ${ARGN})
  if(NOT O_OPTIMIZED)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Check>:-O0>)
  endif()
  if(TW_SANITIZE AND NOT TW_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined
      -fno-sanitize-address-use-after-scope)
  endif()
endfunction()

function(tw_test_pch_target out)
  set(${out} "" PARENT_SCOPE)
  if(NOT TW_TEST_PCH OR TW_FUZZ)
    return()
  endif()
  if(NOT TARGET tw_test_pch)
    # A program, not a library, so that the header is compiled with the
    # flags of the test programs (position-independent executable code).
    set(stub ${PROJECT_BINARY_DIR}/tw_test_pch.cc)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// Built only to produce the precompiled test header.\nint main() { return 0; }\n")
    endif()
    add_executable(tw_test_pch ${stub})
    target_link_libraries(tw_test_pch PRIVATE GTest::gtest)
    tw_test_program_options(tw_test_pch)
    target_precompile_headers(tw_test_pch PRIVATE ${TW_TEST_PCH_HEADERS})
  endif()
  set(${out} tw_test_pch PARENT_SCOPE)
endfunction()

# Sorts a test program's sources for the precompiled header (when `use_pch`)
# and the unity build.
function(tw_prepare_test_sources target use_pch)
  set(pch "")
  if(use_pch)
    tw_test_pch_target(pch)
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(usable 0)
  foreach(src ${sources})
    if(NOT src MATCHES "\\.(cc|cpp|cxx)$")
      continue()
    endif()
    if(IS_ABSOLUTE ${src})
      set(path ${src})
    else()
      set(path ${source_dir}/${src})
    endif()
    set(head "")
    set(uses_gtest "")
    if(EXISTS ${path})
      # The lines up to the first #include: any #define there opts out.
      file(STRINGS ${path} head REGEX "^[ \t]*#[ \t]*(include|define)" LIMIT_COUNT 1)
      file(STRINGS ${path} uses_gtest REGEX "gtest/gtest\\.h|(^|[^A-Za-z0-9_])TEST(_F|_P)?\\("
           LIMIT_COUNT 1)
    endif()
    if(head MATCHES "define")
      # Its macros must come before every header, so it cannot share a
      # translation unit with other sources either.
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(NOT pch OR head MATCHES "define" OR NOT uses_gtest)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    else()
      math(EXPR usable "${usable} + 1")
    endif()
  endforeach()
  if(usable GREATER 0)
    target_precompile_headers(${target} REUSE_FROM ${pch})
    # A source the header cannot serve still compiles, from the headers
    # themselves: say so, but do not fail the build for it.
    target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  endif()
endfunction()

# tw_add_test(NAME n SOURCES ... [LINK ...] [ARGS ...] [LABELS ...] [DEFINES ...]
#             [OPTIMIZED])
# A GoogleTest executable registered with CTest. Not built in the fuzz build.
# LABELS native_only: see "Which tests the i386 build runs" above.
# OPTIMIZED: see tw_test_program_options.
# Each program's sources are compiled as one translation unit (a unity
# build): the project and library headers are then parsed once per program
# instead of once per file. File-local helpers of a program's sources must
# therefore have distinct names.
function(tw_add_test)
  cmake_parse_arguments(T "OPTIMIZED" "NAME" "SOURCES;LINK;ARGS;LABELS;DEFINES" ${ARGN})
  if(TW_FUZZ)
    return()
  endif()
  tw_test_left_out(left_out ${T_LABELS})
  if(left_out)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINES}
    TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_OPTIMIZED)
    # The precompiled header is built at -O0, which an optimised compile
    # cannot use.
    tw_test_program_options(${T_NAME} OPTIMIZED)
    tw_prepare_test_sources(${T_NAME} OFF)
  else()
    tw_test_program_options(${T_NAME})
    tw_prepare_test_sources(${T_NAME} ON)
  endif()
  if(TW_TEST_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}"
    ENVIRONMENT "TW_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp_${T_NAME};TW_EMULATOR=${TW_EMULATOR}")
endfunction()

# tw_add_engine_test(NAME n [OPTIMIZED] SOURCES ... [LINK ...] [ARGS ...] [LABELS ...])
# The same test source built twice: against the current engine (n_c) and the
# legacy configuration (n_legacy, TW_LEGACY=1, labelled legacy_copy). Links
# the engine statically so internal functions are reachable. Runs in the i386
# build unless labelled native_only (the legacy copy: see "Which tests the
# i386 build runs").
function(tw_add_engine_test)
  # OPTIMIZED, right after the name, is left unparsed and passed through
  # to tw_add_test.
  cmake_parse_arguments(T "" "NAME" "SOURCES;LINK;ARGS;LABELS" ${ARGN})
  tw_add_test(NAME ${T_NAME}_c SOURCES ${T_SOURCES} ${T_UNPARSED_ARGUMENTS}
    LINK tw_engine_c_static tw_testsupport_c ${T_LINK} ARGS ${T_ARGS} LABELS engine ${T_LABELS})
  tw_add_test(NAME ${T_NAME}_legacy SOURCES ${T_SOURCES} ${T_UNPARSED_ARGUMENTS}
    LINK tw_engine_legacy_static tw_testsupport_legacy ${T_LINK} ARGS ${T_ARGS}
    LABELS engine legacy legacy_copy ${T_LABELS})
endfunction()

# tw_add_fuzzer(NAME n SOURCES ... [LINK ...] CORPUS dir)
# In the fuzz build: a libFuzzer program run for TW_FUZZ_SECONDS on a copy of
# its seed corpus. Elsewhere: a plain program that replays every seed file,
# so the seeds run under the sanitizers of the ordinary build too.
function(tw_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LINK" ${ARGN})
  if(TW_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LINK})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME fuzz_${F_NAME}
      COMMAND ${F_NAME} -max_total_time=${TW_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2048
              -print_final_stats=1 ${work} ${F_CORPUS})
    set_tests_properties(fuzz_${F_NAME} PROPERTIES LABELS fuzz)
    set_property(GLOBAL APPEND PROPERTY TW_FUZZ_TARGETS ${F_NAME})
  else()
    add_executable(${F_NAME}_replay ${F_SOURCES} ${TW_FUZZ_MAIN})
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LINK})
    add_test(NAME replay_${F_NAME} COMMAND ${F_NAME}_replay ${F_CORPUS})
    set_tests_properties(replay_${F_NAME} PROPERTIES LABELS replay)
  endif()
endfunction()

# tw_add_bench(NAME n SOURCES ... [LINK ...]): a Google Benchmark program,
# built only with TW_BENCH. Benchmarks are run by hand, never as tests.
function(tw_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LINK" ${ARGN})
  if(NOT TW_BENCH OR TW_FUZZ)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LINK} benchmark::benchmark)
endfunction()

# tw_add_engine_program_test(NAME n SOURCES ... [LINK ...])
# A plain test program (no GoogleTest) over the engine, with the counting
# allocator compiled in. Unlike tw_add_engine_test it is built in the fuzz
# build too, against the current configuration, so its calls run under
# clang's sanitizers (-fsanitize=function among them); elsewhere it is built
# for both configurations (n_c, n_legacy).
function(tw_add_engine_program_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LINK" ${ARGN})
  if(TW_FUZZ)
    set(configs c)
  else()
    set(configs c legacy)
  endif()
  foreach(cfg ${configs})
    set(exe ${T_NAME}_${cfg})
    set(labels engine)
    if(cfg STREQUAL "legacy")
      list(APPEND labels legacy legacy_copy)
    endif()
    tw_test_left_out(left_out ${labels})
    if(left_out)
      continue()
    endif()
    add_executable(${exe} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/tw_counting.cc)
    target_link_libraries(${exe} PRIVATE tw_engine_${cfg}_static ${T_LINK})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS "${labels}")
    if(TW_FUZZ)
      # Kept in the fuzz build's default target beside the fuzzers.
      set_property(GLOBAL APPEND PROPERTY TW_FUZZ_TARGETS ${exe})
    endif()
  endforeach()
endfunction()

# The fuzz build's default target: the fuzz targets and what they link.
# Everything else declared in the tree (libraries, programs, stand-ins) stays
# out of it.
function(tw_fuzz_build_only_fuzzers dir)
  get_property(fuzzers GLOBAL PROPERTY TW_FUZZ_TARGETS)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT t IN_LIST fuzzers AND NOT type STREQUAL "INTERFACE_LIBRARY")
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tw_fuzz_build_only_fuzzers(${sub})
  endforeach()
endfunction()
