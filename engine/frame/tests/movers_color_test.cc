/*
 * Tests the colour-record movers, which copy zylColor16 or zylExColor16 records into internal slot
 * runs and back. A four-character colour code picks how many channels move and which slots they
 * use. Normal precision keeps the high byte and widens by 257, high precision uses 11-bit slots,
 * and the 2B movers keep 16 bits. Codes from a loop are packed by code_of and compared with the
 * four_cc constants. GuardedBuffer is sized without slack so any overrun shows. Further tests
 * cover float codes, ten-slot layouts for codes of five or more channels, gamut bytes and the
 * float buffer movers.
 */
#include "frame/movers_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/pixel_layout.h"
#include "movers_test_support.h"
#include "zyl_result.h"

namespace {

using tw::px::four_cc;
using tw::test::GuardedBuffer;

// Packs the four characters with the first one in the top byte, the form that is compared against
// the four_cc constants.
unsigned long code_of(const char* s) {
  return (unsigned long)(uint8_t(s[0])) << 24 | uint8_t(s[1]) << 16 | uint8_t(s[2]) << 8 |
         uint8_t(s[3]);
}

const unsigned long kCmyk = four_cc("CMYK"), kGray = four_cc("GRAY"), kXyz = four_cc("XYZ "),
                    kRgb = four_cc("RGB "), kLab = four_cc("Lab "), k7Clr = four_cc("7CLR"),
                    k9Clr = four_cc("9CLR"), k3ChF = four_cc("3CHf"), kXyzF = four_cc("XYZf");

TEST(ColorMovers, CmykRoundTripAtNormalPrecision) {
  zylColor16 in[1] = {{{65535, 32768, 255, 0}}};
  uint16_t run[4] = {};
  ASSERT_EQ(MV(cpColor2internal)(in, run, 1, kCmyk), zylOK);
  // Normal precision keeps the high byte: 32768 >> 8 is 128, and 255 >> 8 is 0.
  EXPECT_EQ(run[0], 255);
  EXPECT_EQ(run[1], 128);
  EXPECT_EQ(run[2], 0);
  EXPECT_EQ(run[3], 0);
  zylColor16 out[1];
  ASSERT_EQ(MV(cpinternal2Color)(run, out, 1, kCmyk), zylOK);
  EXPECT_EQ(out[0].channel[0], 65535);
  // The way out multiplies by 257, so 128 comes back as 32896; only values on the k × 257 scale
  // survive unchanged.
  EXPECT_EQ(out[0].channel[1], 32896);
  EXPECT_EQ(out[0].channel[2], 0);
  EXPECT_EQ(out[0].channel[3], 0);
}

// Which record channels an output mover writes, by code.
TEST(ColorMovers, OutputWritesOnlyTheCodesChannels) {
  // Only pixel 0 is checked, but count 2 makes the mover step to a second four-slot pixel.
  const uint16_t run[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // two four-slot pixels
  struct Row {
    const char* why;
    unsigned long code;
    uint16_t want[4];
  } rows[] = {
      {"gray fills channel 0 only", kGray, {4 * 257, 9, 9, 9}},
      {"RGB clears channel 3", kRgb, {2 * 257, 3 * 257, 4 * 257, 0}},
      {"an unknown code counts as three channels and clears channel 3",
       kLab,
       {2 * 257, 3 * 257, 4 * 257, 0}},
      {"XYZ leaves channel 3 and widens 11 to 16 bits", kXyz, {2 << 5, 3 << 5, 4 << 5, 9}},
      {"CMYK writes four", kCmyk, {1 * 257, 2 * 257, 3 * 257, 4 * 257}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylColor16 out[2];
    // The fill value 9 makes channels the mover leaves alone visible.
    for (auto& c : out) c = {{9, 9, 9, 9}};
    ASSERT_EQ(MV(cpinternal2Color)(run, out, 2, row.code), zylOK);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[0].channel[c], row.want[c]) << c;
    zylExColor16 ex[2];
    for (auto& c : ex)
      for (auto& v : c.channel) v = 9;
    ASSERT_EQ(MV(cpinternal2ExColor)(run, ex, 2, row.code), zylOK);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(ex[0].channel[c], row.want[c]) << c;
    // The ex records must keep channels 4..9, since none of these codes has more than four
    // channels.
    for (int c = 4; c < 10; ++c) EXPECT_EQ(ex[0].channel[c], 9) << c;
  }
}

// Record values on each precision's scale survive the way in and out; every
// code of every mover pair, records laid out without slack so an overrun of
// the record array or the run shows.
TEST(ColorMovers, RoundTripsEveryCodeAndPrecision) {
  const char* codes[] = {"CMYK", "4CLR", "GRAY", "XYZ ", "RGB ", "3CLR", "Lab ",
                         "5CLR", "6CLR", "7CLR", "8CLR", "9CLR", "ACLR"};
  using In = int (*)(const zylExColor16*, uint16_t*, long, unsigned long);
  using Out = int (*)(const uint16_t*, zylExColor16*, long, unsigned long);
  struct Pair {
    const char* name;
    In in;
    Out out;
    bool ten_slot;
    bool wide_codes;  // takes '5CLR'..'ACLR'
    // Gives each record value on the mover's own scale, so the way in loses nothing and the round
    // trip must be exact; k × 40503 spreads the full 16-bit test values over the whole range.
    uint16_t (*on_scale)(unsigned k);
  } pairs[] = {
      {"normal", MV(cpExColor2internal), MV(cpinternal2ExColor), false, false,
       [](unsigned k) { return uint16_t((k & 255) * 257); }},
      {"high precision", MV(cpExColor2internalHQ), MV(cpinternal2ExColorHQ), false, false,
       [](unsigned k) { return tw::px::widen_11_to_16(k & 2047); }},
      {"full 16-bit", MV(cpExColor2internal2B), MV(cpinternal2ExColor2B), false, true,
       [](unsigned k) { return uint16_t(k * 40503u); }},
      {"ten-slot normal", MV(cpColor2internal_ex), MV(cpinternal2Color_ex), true, true,
       [](unsigned k) { return uint16_t((k & 255) * 257); }},
      {"ten-slot high precision", MV(cpColor2internalHQ_ex), MV(cpinternal2ColorHQ_ex), true, true,
       [](unsigned k) { return tw::px::widen_11_to_16(k & 2047); }},
  };
  const long n = 37;
  for (const Pair& pair : pairs) {
    for (const char* name : codes) {
      SCOPED_TRACE(testing::Message() << pair.name << " " << name);
      const unsigned long code = code_of(name);
      // Counts a digit or letter from '5' up followed by 'C' as a code of five or more channels;
      // 'A' sorts after '5', so 'ACLR' counts.
      const bool wide = name[1] == 'C' && name[0] >= '5';
      // Ten-slot movers refuse 'Lab ', so both directions must return zylErrNotImplemented.
      const bool refused = (pair.ten_slot && code == kLab) || (wide && !pair.wide_codes);
      if (wide && !pair.wide_codes && !pair.ten_slot)
        continue;  // three channels, covered by 'Lab '
      GuardedBuffer records(n * sizeof(zylExColor16)), back(n * sizeof(zylExColor16));
      // Wide codes use ten word slots, 20 bytes a pixel; all others use four, 8 bytes, even on
      // ten-slot movers.
      GuardedBuffer run(n * (wide ? 20 : 8));
      zylExColor16* in = records.as<zylExColor16>();
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < 10; ++c) in[i].channel[c] = pair.on_scale(unsigned(i * 10 + c) * 7);
      if (code == kXyz)  // XYZ channels always travel on the 11-bit scale
        for (long i = 0; i < n; ++i)
          for (int c = 0; c < 10; ++c)
            in[i].channel[c] = tw::px::widen_11_to_16(in[i].channel[c] >> 5);
      // back starts as a copy, so a refused output call can be shown to have written nothing.
      std::memcpy(back.data(), records.data(), records.size());
      int rc = pair.in(in, run.as<uint16_t>(), n, code);
      if (refused) {
        EXPECT_EQ(rc, zylErrNotImplemented);
        EXPECT_EQ(pair.out(run.as<uint16_t>(), back.as<zylExColor16>(), n, code),
                  zylErrNotImplemented);
        EXPECT_EQ(std::memcmp(back.data(), records.data(), records.size()), 0);
        continue;
      }
      ASSERT_EQ(rc, zylOK);
      ASSERT_EQ(pair.out(run.as<uint16_t>(), back.as<zylExColor16>(), n, code), zylOK);
      EXPECT_TRUE(records.guards_intact());
      EXPECT_TRUE(back.guards_intact());
      EXPECT_TRUE(run.guards_intact());
      // GRAY moves 1 channel, CMYK and '4CLR' move 4, wide codes take their digit ('7CLR' gives 7,
      // 'A' gives 10), and every other code moves 3.
      int channels = code == kGray                       ? 1
                     : (code == kCmyk || name[0] == '4') ? 4
                     : wide                              ? name[0] == 'A' ? 10 : name[0] - '0'
                                                         : 3;
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          ASSERT_EQ(back.as<zylExColor16>()[i].channel[c], in[i].channel[c]) << i << "/" << c;
    }
  }
}

TEST(ColorMovers, WideCodesUseTenSlotPixels) {
  // '7CLR' through the full-16-bit mover lands in slots 3..9 unchanged.
  zylExColor16 in[2];
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 10; ++c) in[i].channel[c] = uint16_t(1000 * i + c + 1);
  uint16_t run[20] = {};
  // A seven-channel code fills the last seven slots, so slots 0..2 keep their zeros.
  ASSERT_EQ(MV(cpExColor2internal2B)(in, run, 2, k7Clr), zylOK);
  for (int i = 0; i < 2; ++i) {
    for (int s = 0; s < 3; ++s) EXPECT_EQ(run[10 * i + s], 0);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(run[10 * i + 3 + c], in[i].channel[c]);
  }
  // '9CLR' steps one 20-byte pixel and one record per colour.
  zylExColor16 out[2] = {};
  for (int k = 0; k < 20; ++k) run[k] = uint16_t(k);
  // Nine channels come from slots 1..9 of each 20-slot pixel: pixel 1 starts at slot 11.
  ASSERT_EQ(MV(cpinternal2ExColor2B)(run, out, 2, k9Clr), zylOK);
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 9; ++c) EXPECT_EQ(out[i].channel[c], 10 * i + 1 + c);
  // Four-slot codes through a ten-slot output mover use four-slot pixels.
  zylExColor16 gray[2] = {};
  const uint16_t four[8] = {0, 0, 0, 10, 0, 0, 0, 20};
  // Gray takes slot 3 of each four-slot pixel and widens it by 257.
  ASSERT_EQ(MV(cpinternal2Color_ex)(four, gray, 2, kGray), zylOK);
  EXPECT_EQ(gray[0].channel[0], 10 * 257);
  EXPECT_EQ(gray[1].channel[0], 20 * 257);
  // A four-slot mover takes an unknown code as three channels; a ten-slot
  // one refuses it before writing.
  zylExColor16 lab[1] = {};
  lab[0].channel[0] = 0x1000;
  uint16_t slots[10] = {};
  // The unknown code moves three channels, and channel 0's high byte 0x10 lands in slot 1.
  ASSERT_EQ(MV(cpExColor2internal)(lab, slots, 1, kLab), zylOK);
  EXPECT_EQ(slots[1], 0x10);
  uint16_t untouched[10] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(MV(cpColor2internal_ex)(lab, untouched, 1, kLab), zylErrNotImplemented);
  EXPECT_EQ(MV(cpCompColor2internal_ex)(lab, reinterpret_cast<uint8_t*>(untouched), 1, kLab),
            zylErrNotImplemented);
  // The refusal comes before any write, so every slot keeps its 7.
  for (uint16_t v : untouched) EXPECT_EQ(v, 7);
}

TEST(ColorMovers, FloatCodes) {
  zylExColor16 in[3] = {};
  const float values[3][3] = {{0.5f, 1.5f, -0.2f},
                              {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
                              {0.25f, 0.75f, 1.0000001f}};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) in[i].floatValue[c] = values[i][c];
  uint16_t run[12] = {};
  uint8_t compact[12] = {};
#if !TW_LEGACY
  // Float channels clamp to 0..1 and scale by 255 with rounding: 0.5 gives 128, 1.5 gives 255,
  // -0.2 gives 0, and NaN in pixel 1 (slot 5) gives 0.
  ASSERT_EQ(MV(cpExColor2internal)(in, run, 3, k3ChF), zylOK);
  EXPECT_EQ(run[1], 128);
  EXPECT_EQ(run[2], 255);
  EXPECT_EQ(run[3], 0);
  EXPECT_EQ(run[5], 0);  // NaN
  ASSERT_EQ(MV(cpExColor2internalHQ)(in, run, 3, k3ChF), zylOK);
  // At 11 bits 0.5 × 2047 is 1023.5 and rounds to 1024; at 16 bits 0.5 × 65535 rounds to 32768,
  // and 1.0000001 clamps to 65535 in pixel 2's slot 3.
  EXPECT_EQ(run[1], 1024);
  EXPECT_EQ(run[2], 2047);
  EXPECT_EQ(run[3], 0);
  ASSERT_EQ(MV(cpExColor2internal2B)(in, run, 3, k3ChF), zylOK);
  EXPECT_EQ(run[1], 32768);
  EXPECT_EQ(run[2], 65535);
  EXPECT_EQ(run[11], 65535);
  ASSERT_EQ(MV(cpCompExColor2internal)(in, compact, 3, k3ChF), zylOK);
  EXPECT_EQ(compact[1], 128);
  // High-precision slots back to floats: (s << 5 | s >> 6) / 65535.
  const uint16_t hq[4] = {0, 2047, 1024, 0};
  zylExColor16 out[1] = {};
  out[0].floatValue[3] = 42.0f;
  ASSERT_EQ(MV(cpinternal2ExColorHQ)(hq, out, 1, k3ChF), zylOK);
  EXPECT_EQ(out[0].floatValue[0], 1.0f);
  // 1024 widens to 32784, and 32784 / 65535 is 0.50025.
  EXPECT_NEAR(out[0].floatValue[1], 0.50025f, 5e-6);
  EXPECT_EQ(out[0].floatValue[2], 0.0f);
  // The code has three channels, so floatValue[3] keeps its 42.
  EXPECT_EQ(out[0].floatValue[3], 42.0f);
  // The compact ten-slot movers have no float form.
  EXPECT_EQ(MV(cpCompColor2internal_ex)(in, compact, 3, k3ChF), zylErrNotImplemented);
  EXPECT_EQ(MV(cpCompinternal2Color_ex)(compact, out, 1, k3ChF), zylErrNotImplemented);
  // The ten-slot word mover accepts the float code and scales like the normal four-slot one.
  ASSERT_EQ(MV(cpColor2internal_ex)(in, run, 1, k3ChF), zylOK);
  EXPECT_EQ(run[1], 128);
#else
  // The legacy build knows no float codes: three 16-bit channels, or refused
  // by the ten-slot movers.
  ASSERT_EQ(MV(cpExColor2internal)(in, run, 1, k3ChF), zylOK);
  // Without float codes the bits are taken as a 16-bit channel and its high byte is kept.
  EXPECT_EQ(run[1], in[0].channel[0] >> 8);
  EXPECT_EQ(MV(cpColor2internal_ex)(in, run, 1, k3ChF), zylErrNotImplemented);
  (void)compact;
#endif
}

TEST(ColorMovers, GamutBytes) {
  // Gamut bytes come from the last slot of each pixel: slot 3 of four or slot 9 of ten.
  const uint16_t four[8] = {0, 0, 0, 2047, 0, 0, 0, 200};
  uint16_t ten[20] = {};
  ten[9] = 2047;
  ten[19] = 200;
  const uint8_t compact4[8] = {0, 0, 0, 7, 0, 0, 0, 9};
  uint8_t compact10[20] = {};
  compact10[9] = 7;
  compact10[19] = 9;
  uint8_t out[2];
  MV(cpinternal2GamutHQ)(four, out, 2);
  // High precision narrows 2047 to 255, while normal precision passes 200 through and compact
  // bytes are copied.
  EXPECT_EQ(out[0], 255);
  MV(cpinternal2GamutHQ_ex)(ten, out, 2);
  EXPECT_EQ(out[0], 255);
  MV(cpinternal2Gamut)(four, out, 2);
  EXPECT_EQ(out[1], 200);
  MV(cpinternal2Gamut_ex)(ten, out, 2);
  EXPECT_EQ(out[1], 200);
  MV(cpCompinternal2Gamut)(compact4, out, 2);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 9);
  MV(cpCompinternal2Gamut_ex)(compact10, out, 2);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 9);
}

TEST(ColorMovers, FloatColourPath) {
  zylExColor16 xyzf[1] = {};
  xyzf[0].floatValue[0] = 100.0f;
  xyzf[0].floatValue[1] = 50.0f;
  float floats[4] = {-7, -7, -7, -7};
  ASSERT_EQ(MV(cpfloatColor2floatbuf)(xyzf, floats, 1, kXyzF), zylOK);
  // Float XYZ values are divided by 100, so 100 gives 1.0 and 50 gives 0.5.
  EXPECT_EQ(floats[0], -7);  // value 0 is not written
  EXPECT_EQ(floats[1], 1.0f);
  EXPECT_EQ(floats[2], 0.5f);
  zylExColor16 xyz[1] = {};
  xyz[0].channel[0] = 32767;
  // In the 16-bit XYZ form, 32767 maps to 1.0.
  ASSERT_EQ(MV(cpfloatColor2floatbuf)(xyz, floats, 1, kXyz), zylOK);
  EXPECT_EQ(floats[1], 1.0f);
  EXPECT_EQ(MV(cpfloatColor2floatbuf)(xyz, floats, 1, kRgb), zylErrNotImplemented);

  const float to11[8] = {1.0f, 0.5f, -0.2f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
  uint16_t slots[10];
  // Count 2 converts 8 floats, four per pixel, to 11-bit slots: 1 gives 2047, 0.5 gives 1024,
  // out-of-range values clamp, and NaN gives 0.
  MV(cpfloat2internalbuf)(to11, slots, 2);
  const uint16_t want[5] = {2047, 1024, 0, 2047, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(slots[k], want[k]) << k;
  float ten[10] = {1, 0.5f, 0, 0, 0, 0, 0, 0, 0, -1};
  MV(cpfloat2internalbuf_ex)(ten, slots, 1);
  EXPECT_EQ(slots[1], 1024);
  EXPECT_EQ(slots[9], 0);
  float back[10];
  MV(cpinternal2floatbuf_ex)(slots, back, 1);
  EXPECT_EQ(back[0], 1.0f);

  // Value counts beyond a record are limited to it: one record, no overrun.
  GuardedBuffer record(sizeof(zylExColor16)), buffer(10 * sizeof(float));
  zylExColor16* r = record.as<zylExColor16>();
  for (int c = 0; c < 5; ++c) r->floatValue[c] = float(c);
  // With the last argument 1 the floats are copied as they stand.
  ASSERT_EQ(MV(cpExColor2floatBuffer)(r, buffer.as<float>(), 1, 9, 1), zylOK);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(buffer.as<float>()[c], float(c));
  for (int c = 0; c < 10; ++c) r->channel[c] = 65535;
  // With the last argument 0, 65535 becomes 1.0, and a count of 12 stops at the record's ten
  // channels.
  ASSERT_EQ(MV(cpExColor2floatBuffer)(r, buffer.as<float>(), 1, 12, 0), zylOK);
  EXPECT_EQ(buffer.as<float>()[9], 1.0f);
  float* f = buffer.as<float>();
  f[0] = 1.5f;
  f[1] = -1.0f;
  f[2] = 0.5f;
  // The floats clamp to 0..1 and scale to 16 bits: 0.5 gives 32768. The clamped value replaces the
  // caller's float.
  ASSERT_EQ(MV(cpfloatBuffer2ExColor)(f, r, 1, 3, 0), zylOK);
  EXPECT_EQ(r->channel[0], 65535);
  EXPECT_EQ(r->channel[1], 0);
  EXPECT_EQ(r->channel[2], 32768);
  EXPECT_EQ(f[0], 1.0f);  // limited value written back
  // A count of 40 is limited to the record; f[0] already holds the clamped 1.0 from the previous
  // call.
  ASSERT_EQ(MV(cpfloatBuffer2ExColor)(f, r, 1, 40, 2), zylOK);
  EXPECT_EQ(r->floatValue[0], 1.0f);
  EXPECT_TRUE(record.guards_intact());
  EXPECT_TRUE(buffer.guards_intact());

  float gamut[3] = {0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
  uint8_t bytes[3];
  // Gamut floats clamp to 0..1 and scale by 255 with rounding, 0.5 giving 128. The clamped 1.0 and
  // the 0 for NaN are written back into the caller's array.
  ASSERT_EQ(MV(cpfloatBuffer2Gamut)(gamut, bytes, 3), zylOK);
  EXPECT_EQ(bytes[0], 128);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(gamut[1], 1.0f);
  EXPECT_EQ(gamut[2], 0.0f);
}

}  // namespace
