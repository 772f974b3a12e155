# One-dimensional tone tables: inversion, resampling, identity test.
tw_add_engine_test(NAME tone_tables_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tone_tables_test.cc)
