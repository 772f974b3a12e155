cmake_minimum_required(VERSION 3.25)
# Compares the machine code of every interpolation object of the two engine
# configurations, instruction by instruction, with addresses and symbol names
# left out (the exported names differ by design). Run by CTest with OBJDUMP,
# CURRENT and LEGACY (the object lists of the two configurations).
set(checked 0)
foreach(current ${CURRENT})
  if(NOT current MATCHES "/interp/[^/]+\\.o$")
    continue()
  endif()
  string(REPLACE "tw_engine_c_obj" "tw_engine_legacy_obj" legacy "${current}")
  if(NOT legacy IN_LIST LEGACY)
    message(FATAL_ERROR "${current}: no legacy counterpart ${legacy}")
  endif()
  foreach(which current legacy)
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${${which}}
      OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${OBJDUMP} failed on ${${which}}")
    endif()
    string(REGEX REPLACE "<[^>\n]*>" "" text "${text}")
    string(REGEX REPLACE "\n *[0-9a-f]+:" "\n" text "${text}")
    string(REGEX REPLACE "[^\n]*file format[^\n]*" "" text "${text}")
    set(${which}_code "${text}")
  endforeach()
  if(NOT current_code STREQUAL legacy_code)
    message(FATAL_ERROR "${current}: the two engine configurations compile this kernel "
      "differently; build the interpolation tests for both (tw_add_engine_test in "
      "engine/interp/tests/CMakeLists.txt)")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no interpolation objects among ${CURRENT}")
endif()
message(STATUS "${checked} interpolation objects compile alike in both configurations")
