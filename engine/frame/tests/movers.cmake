# Pixel movers: aligned channel movers, colour record movers, packed-pixel
# and pixmap movers, pixmap/colour-list conversion; and their benchmark.
tw_add_engine_test(NAME movers_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/movers_aligned_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/movers_color_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/movers_pixmap_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/movers_packed_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/movers_list_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/movers_fast_test.cc)
tw_add_bench(NAME movers_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/movers_bench.cc
  LINK tw_engine_c_static)
