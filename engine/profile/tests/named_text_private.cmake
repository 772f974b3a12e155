# Tests of the named-colour, text, validation and private-tag readers.
# Included from this folder's CMakeLists.txt; paths are taken from this
# file's own folder so that it can be included from anywhere.
set(TW_NAMED_TEXT_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT DEFINED TW_PROFILE_LINKS_DIR)
  set(TW_PROFILE_LINKS_DIR ${PROJECT_BINARY_DIR}/engine/profile/tests/links)
endif()

tw_add_engine_test(NAME profile_named_text_private_tests SOURCES
  ${TW_NAMED_TEXT_TESTS_DIR}/named_colors_test.cc
  ${TW_NAMED_TEXT_TESTS_DIR}/text_tags_test.cc
  ${TW_NAMED_TEXT_TESTS_DIR}/validate_test.cc
  ${TW_NAMED_TEXT_TESTS_DIR}/private_tags_test.cc)
foreach(cfg c legacy)
  if(TARGET profile_named_text_private_tests_${cfg})
    target_compile_definitions(profile_named_text_private_tests_${cfg} PRIVATE
      TW_PROFILE_LINKS_DIR="${TW_PROFILE_LINKS_DIR}")
  endif()
endforeach()

if(TW_ORACLES)
  tw_add_test(NAME profile_named_text_oracle_tests SOURCES
    ${TW_NAMED_TEXT_TESTS_DIR}/text_oracle_test.cc
    ${TW_NAMED_TEXT_TESTS_DIR}/named_oracle_test.cc
    LINK tw_engine_c_static tw_testsupport_c PkgConfig::LCMS2
    DEFINES TW_PROFILE_LINKS_DIR="${TW_PROFILE_LINKS_DIR}")
endif()

if(TEST profile_make_links)
  foreach(t profile_named_text_private_tests_c profile_named_text_private_tests_legacy profile_named_text_oracle_tests)
    if(TEST ${t})
      set_tests_properties(${t} PROPERTIES FIXTURES_REQUIRED profile_links)
    endif()
  endforeach()
endif()

tw_add_fuzzer(NAME profile_readers SOURCES ${PROJECT_SOURCE_DIR}/fuzz/profile_readers.cc
  LINK tw_engine_c_static tw_testsupport_c CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/profile_readers)
