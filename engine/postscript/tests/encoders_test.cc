// Golden bytes of the text and table encoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "postscript/ps_append.h"
#include "zyl_postscript.h"

namespace {

using tw::postscript::ByteSource;
using tw::postscript::TextAppender;

// Runs a raw writer into a guarded buffer: the count must equal the bytes
// written, and nothing may land past them.
template <class Write>
std::string run(Write write, uint32_t start = 0) {
  // The buffer is filled with 0x7f, so any byte written past the returned count shows as a changed
  // guard.
  std::vector<char> buf(4096, '\x7f');
  uint32_t count = start;
  // The count starts at start and the text is expected to end at count, so a writer must add to
  // the count it is given and write from out.
  write(buf.data() + start, &count);
  EXPECT_EQ(buf[count], '\x7f') << "wrote past the count";
  return std::string(buf.data() + start, count - start);
}

// Each value is written to the given digits by truncating, not rounding, its single-precision
// value. Trailing zeros go, one zero stays after the point, and NaN, infinities and values past 32
// bits come out as 0.0, negative infinity keeping its sign.
TEST(FtoStr, TruncatesWithoutRounding) {
  struct Row {
    float value;
    int digits;
    const char* text;
    const char* why;
  } rows[] = {
      {0.9642f, 5, "0.9642", "trailing zeros dropped"},
      {0.8249f, 5, "0.82489", "single precision 0.824899971 truncated"},
      {1.8f, 5, "1.79999", "exponent 1.8 as stored"},
      {0.45f, 5, "0.44999", "truncated"},
      {0.0123f, 5, "0.01229", "leading fraction zero kept"},
      {0.05f, 5, "0.05", "leading fraction zero kept"},
      {2.2f, 5, "2.2", ""},
      {1.0f, 5, "1.0", "zero fraction written as 0"},
      {-0.5f, 5, "-0.5", "hyphen-minus"},
      {-1.25f, 5, "-1.25", ""},
      {10.0f, 5, "10.0", "integer zeros kept"},
      {100.5f, 5, "100.5", ""},
      {0.0f, 2, "0.0", "range bound"},
      {2.0f, 2, "2.0", "range bound"},
      {-0.0f, 5, "0.0", "negative zero is not negative"},
      {0.04045f, 5, "0.04044", "curve threshold"},
      {std::numeric_limits<float>::quiet_NaN(), 5, "0.0", "NaN guarded"},
      {std::numeric_limits<float>::infinity(), 5, "0.0", "infinity guarded"},
      {-std::numeric_limits<float>::infinity(), 5, "-0.0", "negative infinity guarded"},
      {3e9f, 5, "0.0", "beyond 32 bits guarded"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(run([&](char* out, uint32_t* n) { MV(FtoStr)(r.value, out, r.digits, n); }), r.text)
        << r.value << " " << r.why;
  }
}

// Each row pairs a writer's output with literal bytes; one-dimensional writers step through
// interleaved data, so the expected bytes show the stride, e.g. 0x10, 0x13, 0x16 for every third
// byte.
TEST(Encoders, GoldenBytes) {
  const uint8_t three[] = {1, 2, 3};
  const uint8_t hex[] = {0, 171, 255};
  const uint8_t dec[] = {7, 42, 200};
  uint8_t spread[18];
  for (int k = 0; k < 18; ++k) spread[k] = static_cast<uint8_t>(0x10 + k);
  // 456 is 0x1c8, so the expected text c8 is the low byte of the last slot.
  const uint16_t pixel[4] = {0, 0, 0, 456};
  struct Row {
    std::string got, want;
    const char* why;
  } rows[] = {
      {run([&](char* o, uint32_t* n) { MV(byte2Bin)(three, o, 3, n); }),
       std::string("\x90\x03\x00\x01\x02\x03", 6), "token 144, length low first"},
      {run([&](char* o, uint32_t* n) { MV(byte2HexStr)(hex, o, 3, 1, 1, n); }), "00 ab ff \r",
       "blank after every value, one CR"},
      {run([&](char* o, uint32_t* n) { MV(byte2HexStr)(hex, o, 3, 0, 0, n); }), "00abff",
       "no flags"},
      {run([&](char* o, uint32_t* n) { MV(byte2HexStr)(hex, o, 0, 1, 1, n); }), "\r",
       "n = 0 writes the CR only"},
      {run([&](char* o, uint32_t* n) { MV(byte2Str)(dec, o, 3, 1, 0, n); }), "7 42 200 ",
       "no leading zeros"},
      {run([&](char* o, uint32_t* n) { MV(byte2HexStr1D)(spread, o, 3, 0, 0, n); }), "101316",
       "every third byte"},
      {run([&](char* o, uint32_t* n) { MV(byte2HexStr1DHQ)(spread, o, 3, 0, 0, n); }), "10161c",
       "every sixth byte"},
      {run([&](char* o, uint32_t* n) { MV(byte2HexStr1DCRD)(pixel, o, 1, 0, 0, n); }), "c8",
       "low byte of the last slot"},
#if TW_LEGACY
      {run([&](char* o, uint32_t* n) { MV(byte2Bin1D)(spread, o, 3, n); }), "\x10\x14\x18",
       "legacy: every fourth byte, no token header"},
      {run([&](char* o, uint32_t* n) { MV(byte2Bin1DHQ)(spread, o, 3, n); }), "\x10\x16\x1c",
       "legacy: no token header"},
#else
      {run([&](char* o, uint32_t* n) { MV(byte2Bin1D)(spread, o, 3, n); }),
       std::string("\x90\x03\x00\x10\x13\x16", 6), "every third byte"},
      {run([&](char* o, uint32_t* n) { MV(byte2Bin1DHQ)(spread, o, 3, n); }),
       std::string("\x90\x03\x00\x10\x16\x1c", 6), "every sixth byte"},
#endif
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.why;
}

// 300 needs two length bytes: 1*256 + 44, written low first after the token byte, and the three
// head bytes plus 300 data bytes make 303.
TEST(Encoders, TokenOf300BytesAndOffsetStart) {
  std::vector<uint8_t> data(300, 9);
  std::string t = run([&](char* o, uint32_t* n) { MV(byte2Bin)(data.data(), o, 300, n); }, 5);
  ASSERT_EQ(t.size(), 303u);
  EXPECT_EQ(static_cast<uint8_t>(t[1]), 44);
  EXPECT_EQ(static_cast<uint8_t>(t[2]), 1);
}

// Expected lookup procedure text with the table lines placed between the hex string brackets; the
// identity procedure starts with a line end, the one-dimensional one does not.
std::string lookup_text(const std::string& table_lines, bool leading_cr) {
  return std::string(leading_cr ? "\r" : "") +
         "{ 1.0 0.0 3 -1 roll 1 index 1 index le { exch pop} { pop } ifelse \r"
         " 1 index 1 index ge { exch pop } { pop } ifelse < \r" +
         table_lines +
         ">  dup length 1 sub 3 -1 roll mul dup dup floor cvi exch ceiling \r"
         " cvi 3 index exch get 4 -1 roll 3 -1 roll get \r"
         " dup 3 1 roll sub 3 -1 roll dup floor cvi sub mul add 255 div } bind \r";
}

// Two lower-case digits per value, with a line end after every per_line values and after the last.
std::string hex_lines(const std::vector<int>& v, size_t per_line) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t k = 0; k < v.size(); ++k) {
    s += d[(v[k] >> 4) & 15];
    s += d[v[k] & 15];
    if ((k + 1) % per_line == 0 || k + 1 == v.size()) s += '\r';
  }
  return s;
}

TEST(LookupProcedure, IdentityTableAndCurveTable) {
  std::vector<int> identity(256);
  std::vector<uint16_t> curve(256);
  std::vector<int> curve_low(256);
  for (int k = 0; k < 256; ++k) {
    identity[k] = k;
    // Each entry has 0x5a in its high byte, so the expected table of 255 - k shows that genLut
    // writes only the low byte.
    curve[k] = static_cast<uint16_t>(0x5a00 | (255 - k));
    curve_low[k] = 255 - k;
  }
  std::string iden = run([](char* o, uint32_t* n) { MV(genIdenLut)(o, n); });
  // 822 bytes: 512 hex digits, a line end after every 32 values (8 of them), and the fixed
  // procedure text.
  EXPECT_EQ(iden.size(), 822u);
  EXPECT_EQ(iden, lookup_text(hex_lines(identity, 32), true));
  EXPECT_EQ(run([&](char* o, uint32_t* n) { MV(genLut)(curve.data(), o, n); }),
            lookup_text(hex_lines(curve_low, 32), true))
      << "low byte of each 16-bit entry";
  EXPECT_EQ(tw::postscript::kLookupProcedureBytes, iden.size());
}

TEST(LookupProcedure, PixelsOnOneLine) {
  std::vector<uint16_t> pixels(33 * 4, 0xeeee);
  std::vector<int> low(33);
  for (int k = 0; k < 33; ++k) {
    // The last of four entries per pixel carries 0x100 + 7k, so the expected byte is (7k) & 0xff:
    // pixel 32 gives 224.
    pixels[k * 4 + 3] = static_cast<uint16_t>(0x100 + k * 7);
    low[k] = (k * 7) & 0xff;
  }
  std::string t = run([&](char* o, uint32_t* n) { MV(genIdenLut1D)(o, n, pixels.data(), 33); });
  EXPECT_EQ(t, lookup_text(hex_lines(low, 33), false)) << "one line of 66 digits, no leading CR";
}

TEST(Appender, RefusesWhatDoesNotFitAndStaysFailed) {
  char block[8];
  std::memset(block, 'z', sizeof block);
  // Capacity is 6 of the 8 bytes: four fit, the next three would make 7 and are refused whole, and
  // after that even one byte is refused because the appender stays failed.
  TextAppender a(block, 6);
  EXPECT_TRUE(a.put("abcd"));
  EXPECT_FALSE(a.put("efg"));
  EXPECT_TRUE(a.failed());
  EXPECT_FALSE(a.put("e")) << "no further bytes after a refusal";
  EXPECT_EQ(a.length(), 4u);
  EXPECT_EQ(std::string(block, 8), "abcdzzzz");
  // A lookup procedure into a block one byte short fails instead of overrunning.
  std::vector<char> small(tw::postscript::kLookupProcedureBytes - 1 + 4, 'q');
  uint8_t id[256] = {};
  TextAppender b(small.data(), tw::postscript::kLookupProcedureBytes - 1);
  tw::postscript::append_lookup_procedure(b, ByteSource::of_bytes(id), 256, true, true);
  EXPECT_TRUE(b.failed());
  EXPECT_EQ(std::string(small.end() - 4, small.end()), "qqqq");
}

TEST(Primitives, CopySetAndStrings) {
  // strCopy copies no terminator, so the x bytes after "ab" remain and the literal's own trailing
  // zero still ends the string.
  char buf[8] = "xxxxxxx";
  MV(strCopy)(buf, "ab");
  EXPECT_EQ(std::string(buf), "abxxxxx") << "no terminator copied";
  EXPECT_EQ(MV(strLength)("hello"), 5u);
  MV(setMemory)(buf, 'k', 3);
  // buf[3] keeps its x: setMemory covers bytes 0 to 2 and copyMemory bytes 4 to 6.
  MV(copyMemory)(buf + 4, "QRS", 3);
  EXPECT_EQ(std::string(buf), "kkkxQRS");
}

}  // namespace
