# Tests of the tag readers, template profiles, the profile folder and the
# display profile. Included from this folder's CMakeLists.txt, which defines
# tw_add_profile_tests.
tw_add_profile_tests(NAME profile_readers_templates_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readers_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/template_folder_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/corpus.cc
  ORACLE profile_readers_templates_oracle_tests
  ORACLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/readers_oracle_test.cc
                 ${CMAKE_CURRENT_LIST_DIR}/template_oracle_test.cc
                 ${CMAKE_CURRENT_LIST_DIR}/corpus.cc
  DEFINES TW_PROFILE_DIR="${TW_PROFILE_DIR}")
