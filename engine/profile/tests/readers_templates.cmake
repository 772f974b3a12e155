# Tests of the tag readers, template profiles, the profile folder and the
# display profile. Included from this folder's CMakeLists.txt; paths are
# taken from this file's own folder so that it can be included from anywhere.
set(TW_READERS_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT DEFINED TW_PROFILE_LINKS_DIR)
  set(TW_PROFILE_LINKS_DIR ${PROJECT_BINARY_DIR}/engine/profile/tests/links)
endif()

tw_add_engine_test(NAME profile_readers_templates_tests SOURCES
  ${TW_READERS_TESTS_DIR}/readers_test.cc
  ${TW_READERS_TESTS_DIR}/template_folder_test.cc
  ${TW_READERS_TESTS_DIR}/corpus.cc)
foreach(cfg c legacy)
  if(TARGET profile_readers_templates_tests_${cfg})
    target_compile_definitions(profile_readers_templates_tests_${cfg} PRIVATE
      TW_PROFILE_LINKS_DIR="${TW_PROFILE_LINKS_DIR}" TW_PROFILE_DIR="${TW_PROFILE_DIR}")
  endif()
endforeach()

if(TW_ORACLES)
  tw_add_test(NAME profile_readers_templates_oracle_tests SOURCES
    ${TW_READERS_TESTS_DIR}/readers_oracle_test.cc
    ${TW_READERS_TESTS_DIR}/template_oracle_test.cc
    ${TW_READERS_TESTS_DIR}/corpus.cc
    LINK tw_engine_c_static tw_testsupport_c PkgConfig::LCMS2
    DEFINES TW_PROFILE_LINKS_DIR="${TW_PROFILE_LINKS_DIR}" TW_PROFILE_DIR="${TW_PROFILE_DIR}")
endif()

if(TEST profile_make_links)
  foreach(t profile_readers_templates_tests_c profile_readers_templates_tests_legacy profile_readers_templates_oracle_tests)
    if(TEST ${t})
      set_tests_properties(${t} PROPERTIES FIXTURES_REQUIRED profile_links)
    endif()
  endforeach()
endif()
