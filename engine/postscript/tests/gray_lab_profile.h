// A gray printer profile with a Lab connection space, built byte by byte:
// 8-bit lookup tables whose device value is the L* code (0 black, 255
// white) and whose a* and b* are neutral. Its rendering dictionary goes the
// sampled road with one output: three gray-axis procedures.
#ifndef TW_POSTSCRIPT_TESTS_GRAY_LAB_PROFILE_H
#define TW_POSTSCRIPT_TESTS_GRAY_LAB_PROFILE_H

#include <cstdint>
#include <vector>

#include "profile/tests/private_test_profiles.h"

namespace tw_test {

// An 'mft1' table with identity input and output tables, an identity
// matrix and a 2-point grid.
inline std::vector<uint8_t> lut8(uint8_t inputs, uint8_t outputs,
                                 const std::vector<uint8_t>& grid) {
  Be b;
  b.u32(sig("mft1")).u32(0).u8(inputs).u8(outputs).u8(2).u8(0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) b.u32(r == c ? 0x10000 : 0);
  for (int k = 0; k < inputs; ++k)
    for (int v = 0; v < 256; ++v) b.u8(uint8_t(v));
  b.raw(grid);
  for (int k = 0; k < outputs; ++k)
    for (int v = 0; v < 256; ++v) b.u8(uint8_t(v));
  return b.bytes;
}

inline std::vector<uint8_t> gray_lab_printer_profile() {
  // Lab to gray: nodes (L, a, b) in order, the last input fastest; the
  // value is the L* node.
  std::vector<uint8_t> to_gray;
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 4; ++k) to_gray.push_back(uint8_t(255 * l));
  const std::vector<uint8_t> to_lab = {0, 128, 128, 255, 128, 128};
  const std::vector<uint8_t> white =
      Be().u32(sig("XYZ ")).u32(0).u32(0xF6D6).u32(0x10000).u32(0xD32D).bytes;
  ProfileShape shape;
  shape.device_class = sig("prtr");
  shape.color_space = sig("GRAY");
  shape.pcs = sig("Lab ");
  shape.tag(sig("wtpt"), white);
  for (const char* s : {"A2B0", "A2B1", "A2B2"}) shape.tag(sig_of(s), lut8(1, 3, to_lab));
  for (const char* s : {"B2A0", "B2A1", "B2A2"}) shape.tag(sig_of(s), lut8(3, 1, to_gray));
  return shape.build();
}

}  // namespace tw_test

#endif
