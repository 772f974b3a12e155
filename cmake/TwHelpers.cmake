# Helpers shared by every component's CMakeLists.txt. Each component declares
# its own tests, fuzz targets and benchmarks with these, so no component has
# to edit a shared list.

# The i386 build runs its programs through an emulator where the kernel has
# no 32-bit support; tests that start programs themselves prefix them with
# the TW_EMULATOR environment variable (empty when not needed).
set(TW_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")

set(TW_FUZZ_MAIN ${PROJECT_SOURCE_DIR}/fuzz/fuzz_main.cc)

# tw_add_test(NAME n SOURCES ... [LINK ...] [ARGS ...] [LABELS ...])
# A GoogleTest executable registered with CTest. Not built in the fuzz build.
function(tw_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LINK;ARGS;LABELS;DEFINES" ${ARGN})
  if(TW_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINES}
    TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}"
    ENVIRONMENT "TW_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp_${T_NAME};TW_EMULATOR=${TW_EMULATOR}")
endfunction()

# tw_add_engine_test(NAME n SOURCES ... [LINK ...])
# The same test source built twice: against the current engine (n_c) and the
# legacy configuration (n_legacy, TW_LEGACY=1). Links the engine statically
# so internal functions are reachable.
function(tw_add_engine_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LINK;ARGS;LABELS" ${ARGN})
  tw_add_test(NAME ${T_NAME}_c SOURCES ${T_SOURCES}
    LINK tw_engine_c_static tw_testsupport_c ${T_LINK} ARGS ${T_ARGS} LABELS engine ${T_LABELS})
  tw_add_test(NAME ${T_NAME}_legacy SOURCES ${T_SOURCES}
    LINK tw_engine_legacy_static tw_testsupport_legacy ${T_LINK} ARGS ${T_ARGS} LABELS engine legacy ${T_LABELS})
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
  else()
    add_executable(${F_NAME}_replay ${F_SOURCES} ${TW_FUZZ_MAIN})
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LINK})
    add_test(NAME replay_${F_NAME} COMMAND ${F_NAME}_replay ${F_CORPUS})
    set_tests_properties(replay_${F_NAME} PROPERTIES LABELS replay)
  endif()
endfunction()

# tw_add_bench(NAME n SOURCES ... [LINK ...]): a Google Benchmark program,
# built only with TW_BENCH. Benchmarks are run by hand or by scripts/bench.sh,
# never as tests.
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
    add_executable(${exe} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/tw_counting.cc)
    target_link_libraries(${exe} PRIVATE tw_engine_${cfg}_static ${T_LINK})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS engine)
  endforeach()
endfunction()
