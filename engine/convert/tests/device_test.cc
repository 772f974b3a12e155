// Device-colour kernels: BG/UCR, K generation, black, gray and masking.
#include <cstring>

#include "convert_test_util.h"

namespace {

class DeviceTest : public EngineTest {
 protected:
  // Fills a 256-entry byte table from f, one entry per 8-bit code, in memory taken through the
  // context's allocHandle with its memoryRefcon.
  uint8_t* byte_table(uint8_t (*f)(int)) {
    auto* t = static_cast<uint8_t*>(context_->allocHandle(context_->memoryRefcon, 256));
    for (int i = 0; i < 256; ++i) t[i] = f(i);
    return t;
  }
};

TEST_F(DeviceTest, WorkedValues) {
  zylInitBlackType black{};
  // Both black states start from the same zeroed record, and only the second has dstSpace set
  // before its Init. The two black rows below show where the black value lands for CMYK and for
  // RGB.
  State cmyk(words(), ZYL_KillBlack), rgb(words(), ZYL_KillBlack);
  ASSERT_EQ(ZYL_InitBlack(words(), &black, cmyk.out()), zylOK);
  black.dstSpace = 0x52474220;  // 'RGB '
  ASSERT_EQ(ZYL_InitBlack(words(), &black, rgb.out()), zylOK);
  zylInitGrayType gray{};
  gray.inBits = 8;
  gray.outBits = 11;
  gray.whiteX = 96.42f;
  gray.whiteY = 100.0f;
  gray.whiteZ = 82.49f;
  // One gray record builds both states. The first widens 8-bit gray to 11-bit XYZ against the D50
  // white. The second, after the depths and mode are changed, narrows 11 bits back to 8.
  State widen(words(), ZYL_KillGray), narrow(words(), ZYL_KillGray);
  ASSERT_EQ(ZYL_InitGray(words(), &gray, widen.out()), zylOK);
  gray.inBits = 11;
  gray.outBits = 8;
  gray.mode = 2;
  ASSERT_EQ(ZYL_InitGray(words(), &gray, narrow.out()), zylOK);
  // Each row runs one pixel, and slot 0 passes through in the gray and Lab rows. In the widened
  // rows the XYZ codes are the widened code halved and scaled by the white: 128 widens to 1028, so
  // Y is 514, X is 514 × 0.9642 ≈ 496 and Z is 514 × 0.8249 ≈ 424. In K removal the fourth slot,
  // 50, is taken off each of the first three and floored at 0, so 200 gives 150 while 10 and 30
  // give 0.
  const PixelCase rows[] = {
      {"K removal", ZYL_bgucrKRemoval, nullptr, {10, 200, 30, 50}, {0, 150, 0, 50}},
      {"minimum removal", ZYL_bgucrMin, nullptr, {40, 90, 60, 7}, {0, 50, 20, 7}},
      {"K from the minimum", ZYL_kgenMinCMY, nullptr, {99, 10, 20, 5}, {10, 20, 5, 5}},
      {"black channel", ZYL_lab2black, cmyk.get(), {9, 80, 128, 128}, {0, 0, 0, 80}},
      {"R = G = B", ZYL_lab2black, rgb.get(), {9, 80, 128, 128}, {0, TW_LEGACY ? 0 : 80, TW_LEGACY ? 0 : 80, 80}},
      {"gray 255 widened to 2047", ZYL_gray2xyz, widen.get(), {5, 0, 0, 255}, {5, 987, 1024, 844}},
      {"gray 128 widened to 1028", ZYL_gray2xyz, widen.get(), {5, 0, 0, 128}, {5, 496, 514, 424}},
      {"gray to Lab", ZYL_gray2lab, widen.get(), {5, 0, 0, 200}, {5, 200, 1024, 1024}},
      {"Y >> 2", ZYL_xyz2gray, narrow.get(), {5, 9, 1023, 9}, {5, 0, 0, 255}},
      {"Y limited", ZYL_xyz2gray, narrow.get(), {5, 9, 2047, 9}, {5, 0, 0, 255}},
      {"Lab to gray", ZYL_lab2gray, nullptr, {5, 77, 128, 128}, {5, 0, 0, 77}},
  };
  expect_pixels(words(), rows);
}

TEST_F(DeviceTest, BgucrTablesAndTheirGuards) {
  // Indexed by K, the four tables give the amount taken from slot 0 (K/2), the amount taken from
  // slot 1 (K), the amount taken from slot 2 (nothing), and the new K (255 − K).
  zylInitBgucrType rec{byte_table([](int k) { return static_cast<uint8_t>(k / 2); }),
                       byte_table([](int k) { return static_cast<uint8_t>(k); }),
                       byte_table([](int) { return uint8_t{0}; }),
                       byte_table([](int k) { return static_cast<uint8_t>(255 - k); })};
  State s(words(), ZYL_KillBgucr);
  ASSERT_EQ(ZYL_InitBgucr(words(), &rec, s.out()), zylOK);
  // With K = 60: 100 − 30 = 70, 30 − 60 floors at 0, 40 stays and K becomes 195. With K read as
  // 255, the first two slots floor at 0, 40 stays and the new K is 255 − 255 = 0.
  EXPECT_EQ(run(words(), ZYL_bgucrLut, s.get(), {100, 30, 40, 60}), (Slots{70, 0, 40, 195}));
  EXPECT_EQ(run(words(), ZYL_bgucrLut, s.get(), {100, 30, 40, 999}), (Slots{0, 0, 40, 0}));  // K taken as 255

  // A state with a missing table answers 1115 before touching a pixel.
  zylInitBgucrType partial{byte_table([](int) { return uint8_t{1}; }), nullptr, nullptr, nullptr};
  State p(words(), ZYL_KillBgucr);
  ASSERT_EQ(ZYL_InitBgucr(words(), &partial, p.out()), zylOK);
  Slots px{1, 2, 3, 4};
  EXPECT_EQ(ZYL_bgucrLut(words(), px.data(), p.get(), 1), zylErrMissing);
  EXPECT_EQ(px, (Slots{1, 2, 3, 4}));
}

TEST_F(DeviceTest, GrayRefusesDepthsThatWouldShiftBadly) {
  zylInitGrayType gray{};
  struct Row {
    const char* reason;
    int16_t ib, ob;
    uint32_t mode;
  } rows[] = {{"narrowing to XYZ", 11, 8, 0},
              {"more than doubling", 4, 11, 0},
              {"zero bits", 0, 8, 2},
              {"negative bits", -3, 8, 1},
              {"17 bits", 8, 17, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    gray.inBits = r.ib;
    gray.outBits = r.ob;
    gray.mode = r.mode;
    // A non-null sentinel. A refused Init must leave the out pointer as it was, which the next
    // check holds.
    void* out = this;
    EXPECT_EQ(ZYL_InitGray(words(), &gray, &out), zylErrBadArgument);
    EXPECT_EQ(out, this);
  }
}

TEST_F(DeviceTest, MaskingIdentityAndRange) {
  zylInitMaskType rec{};
  // The three rows carry identity coefficients at 8 bits in and out, so the kernel must return
  // each pixel unchanged.
  rec.inBits = rec.outBits = 8;
  rec.compat = 0x01050000;
  for (int r = 0; r < 3; ++r) rec.coef[r][r] = 1.0f;
  State s(words(), ZYL_KillMasking);
  ASSERT_EQ(ZYL_InitMasking(words(), &rec, s.out()), zylOK);
  for (Slots px : {Slots{9, 0, 0, 0}, Slots{9, 1, 128, 255}, Slots{9, 255, 254, 3}}) {
    EXPECT_EQ(run(words(), ZYL_Masking, s.get(), px), px);
  }
  // The tables themselves: 16 v + 8, 7 for the zero first terms, 16 v.
  int16_t t[256];
  MV(computeMaskMtrxLUT)(t, 1.0f, 256, 16, 8, 0, 0x01050000);
  // With coefficient 1, entry 10 is 16 × 10 + 8 = 168.
  EXPECT_EQ(t[10], 168);
  MV(computeMaskMtrxLUT)(t, 0.0f, 256, 16, 8, 0, 0x01050000);
  EXPECT_EQ(t[200], 7);
  MV(computeMaskMtrxLUT)(t, 0.0f, 256, 16, 8, 0, 0x01040000);  // older formats drop the base
  EXPECT_EQ(t[200], 0);

  rec.coef[0][1] = -2.0f;  // row 0 = p - 2q: negative for q > p/2
  rec.coef[1][3] = 1.0f;   // row 1 = q + K: above 255 for large values
  rec.mode = 10;           // K = p q r / 255^2
  State m(words(), ZYL_KillMasking);
  ASSERT_EQ(ZYL_InitMasking(words(), &rec, m.out()), zylOK);
  // Slot 0 passes and p, q, r sit in slots 1 to 3. First pixel: K = 100 × 200 × 255 / 255² ≈ 78,
  // so row 0 = 100 − 400 floors at 0 and row 1 = 200 + 78 limits at 255. Second pixel: r = 0 makes
  // K = 0, so row 0 = 255 − 200 = 55 and row 1 = 100.
  EXPECT_EQ(run(words(), ZYL_Masking, m.get(), {0, 100, 200, 255}), (Slots{0, 0, 255, 255}));
  EXPECT_EQ(run(words(), ZYL_Masking, m.get(), {0, 255, 100, 0}), (Slots{0, 55, 100, 0}));
}

// The product K of deeper codes would index far past the tables: refused.
TEST_F(DeviceTest, MaskingRefusesDepthsItCannotIndex) {
  zylInitMaskType rec{};
  rec.outBits = 8;
  rec.mode = 10;
  rec.inBits = 11;
  void* out = this;
  // Mode 10 with 11-bit input is refused, and so is 15-bit input with mode 0. The same sentinel
  // must survive both calls.
  EXPECT_EQ(ZYL_InitMasking(words(), &rec, &out), zylErrBadArgument);
  rec.mode = 0;
  rec.inBits = 15;
  EXPECT_EQ(ZYL_InitMasking(words(), &rec, &out), zylErrBadArgument);
  EXPECT_EQ(out, this);
}

}  // namespace
