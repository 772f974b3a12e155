# One-dimensional tone tables: inversion, resampling, identity test.
# Optimised: the reference inversion and resampling run in the test itself.
tw_add_engine_test(NAME tone_tables_tests OPTIMIZED SOURCES ${CMAKE_CURRENT_LIST_DIR}/tone_tables_test.cc)
