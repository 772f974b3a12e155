# Matching runtime: colour cache, black-preservation split, colour-list and
# pixel-map drivers, run with transform records filled by hand. Optimised:
# the reference matching of every pixel is the test's own code.
tw_add_engine_test(NAME match_tests OPTIMIZED SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/match_cache_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/match_colors_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/match_pixmap_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/chain_shape_test.cc)

# Driver overhead beside memcpy of the same bytes.
tw_add_bench(NAME match_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/match_bench.cc
  LINK tw_engine_c_static)
