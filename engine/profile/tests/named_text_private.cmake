# Tests of the named-colour, text, validation and private-tag readers.
# Included from this folder's CMakeLists.txt, which defines
# tw_add_profile_tests.
tw_add_profile_tests(NAME profile_named_text_private_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/named_colors_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/text_tags_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/validate_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/private_tags_test.cc
  ORACLE profile_named_text_oracle_tests
  ORACLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_oracle_test.cc
                 ${CMAKE_CURRENT_LIST_DIR}/named_oracle_test.cc)

tw_add_fuzzer(NAME profile_readers SOURCES ${PROJECT_SOURCE_DIR}/fuzz/profile_readers.cc
  LINK tw_engine_c_static tw_testsupport_c CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/profile_readers)
