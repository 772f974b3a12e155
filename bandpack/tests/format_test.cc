// Golden bit-level vectors of the stream: the writer primitives, the
// encoders' choices on small examples and GetRefOffset. Streams are compared
// as bit strings with the mask taken out, so they hold for any mask value.
#include <gtest/gtest.h>

#include <vector>

#include "bandpack.h"
#include "codec_helpers.h"

namespace {

using codec_test::band_bits;
using codec_test::bits_of;

// Bits written by one PutCmd on a fresh writer: stored bytes, then pending.
std::string put_bits(int cmd, int count) {
  uint8_t buf[16] = {};
  BitWriter w = {0, 0, buf, 0};
  EXPECT_EQ(PutCmd(&w, cmd, count, 0), 0);
  std::string s = vasp_model::bits_of(buf, size_t(w.out - buf));
  for (int i = 0; i < w.bits; ++i) s.push_back(((w.acc >> (31 - i)) & 1) ? '1' : '0');
  EXPECT_LE(w.bits, 7);
  return s;
}

TEST(VaspFormat, CountCodes) {
  struct Row {
    int count;
    const char *bits;
  } rows[] = {
      {0, "000000"},  {1, "11"},          {2, "100"},          {3, "101"},
      {5, "0101"},    {8, "001000"},      {15, "001111"},      {16, "00010000"},
      {31, "00011111"}, {32, "0000100000"}, {63, "0000111111"}, {64, "000001000000"},
      {127, "000001111111"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(put_bits(CMD_COPY_UP, row.count), std::string("1") + row.bits);
  }
}

TEST(VaspFormat, CommandCodes) {
  struct Row {
    int cmd, operand;
    const char *bits;
  } rows[] = {
      {CMD_COPY_UP, 1, "1 11"},
      {CMD_CACHE, 9, "01 1001"},
      {CMD_COPY_UP_ALT, 1, "0011 11"},
      {CMD_LITERAL, 0x41, "0010 10111110"},  // the complement of the byte
      {CMD_COPY_LEFT, 1, "0001 11"},
      {CMD_COPY_FAR, 1, "00001 11"},
      {CMD_COPY_LEFT_ALT, 1, "000001 11"},
      {CMD_LONG_RUN, 3, "00000011 101"},
      {CMD_ZERO, 0, "00000010"},
      {CMD_NOP, 0, "00000000"},
      {CMD_END_BAND, 0, "0000000111"},
      {CMD_END_MARK, 0, "0000000110"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.cmd);
    std::string want;
    for (const char *c = row.bits; *c; ++c)
      if (*c != ' ') want.push_back(*c);
    EXPECT_EQ(put_bits(row.cmd, row.operand), want);
  }
}

TEST(VaspFormat, LongRuns) {
  // 300 = 2 x 128 + 44: the long-run prefix with count 2, then the copy.
  EXPECT_EQ(put_bits(CMD_COPY_UP, 300), "00000011100" "10000101100");
  EXPECT_EQ(put_bits(CMD_COPY_UP, 300).size(), 22u);
  // 128 = 1 x 128 + 0: the copy carries count 0.
  EXPECT_EQ(put_bits(CMD_COPY_LEFT, 128), "0000001111" "0001000000");
  // The longest run: 127 x 128 + 127.
  EXPECT_EQ(put_bits(CMD_COPY_FAR, 16383), "00000011000001111111" "00001000001111111");
}

TEST(VaspFormat, PutCmdRefusesWhatItCannotCode) {
  uint8_t buf[8] = {};
  BitWriter w = {0, 0, buf, 0};
  EXPECT_EQ(PutCmd(&w, CMD_COPY_UP, 16384, 0), -1);
  EXPECT_EQ(PutCmd(&w, CMD_COPY_UP, -1, 0), -1);
  EXPECT_EQ(PutCmd(&w, 12, 0, 0), -1);
  EXPECT_EQ(PutCmd(&w, CMD_CACHE, 16, 0), -1);
  EXPECT_EQ(PutCmd(nullptr, CMD_ZERO, 0, 0), -1);
  EXPECT_EQ(w.out, buf);
  EXPECT_EQ(w.bits, 0);
}

TEST(VaspFormat, PutCmdCarriesPendingBitsAcrossCalls) {
  // Ten 3-bit commands make 30 bits: three bytes stored, six bits pending.
  uint8_t buf[8] = {};
  BitWriter w = {0, 0, buf, 0};
  for (int i = 0; i < 10; ++i) PutCmd(&w, CMD_COPY_UP, 1, 0);
  EXPECT_EQ(w.out - buf, 3);
  EXPECT_EQ(w.bits, 6);
  EXPECT_EQ(vasp_model::bits_of(buf, 3), std::string(24, '1'));
  EXPECT_EQ(w.acc, 0xFC000000u);
}

TEST(VaspFormat, FillBlankHundredByTwo) {
  std::vector<uint8_t> dst(64, 0);
  int n = FillBlank(dst.data(), 100, 2);
  ASSERT_EQ(n, 12);
  dst.resize(12);
  // 47 bits of band in 6 bytes padded to 8, then the end-marker unit.
  EXPECT_EQ(bits_of(dst), band_bits("00000010 | 0001 000001100011 | 1 000001100100 | 0000000111") +
                              band_bits("0000000110"));
  // Padding bytes as stored are the mask itself.
  EXPECT_EQ(dst[6], VASP_STREAM_MASK);
  EXPECT_EQ(dst[7], VASP_STREAM_MASK);
}

TEST(VaspFormat, FillBlankOneByOne) {
  std::vector<uint8_t> dst(64, 0);
  int n = FillBlank(dst.data(), 1, 1);
  ASSERT_EQ(n, 8);
  dst.resize(8);
  EXPECT_EQ(bits_of(dst), band_bits("00000010 | 0001 000000 | 0000000111") + band_bits("0000000110"));
}

TEST(VaspFormat, FillBlankSizeBoundAndRefusals) {
  for (int lines : {1, 2, 3, 17, 100}) {
    for (int lb : {1, 2, 100, 127, 128, 4000, 16383}) {
      std::vector<uint8_t> dst(size_t(8 * lines + 64), 0);
      int n = FillBlank(dst.data(), lb, lines);
      int b_max = 54 + 33 * (lines - 1);
      EXPECT_EQ(n % 4, 0);
      EXPECT_LE(n, 4 * ((b_max + 31) / 32) + 4) << lb << " x " << lines;
    }
  }
  uint8_t buf[16];
  EXPECT_EQ(FillBlank(buf, 0, 1), 0);
  EXPECT_EQ(FillBlank(buf, 16384, 1), 0);
  EXPECT_EQ(FillBlank(buf, 10, 0), 0);
  EXPECT_EQ(FillBlank(nullptr, 10, 1), 0);
}

TEST(VaspFormat, FillBlankDecodesToZeros) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  for (int lb : {2, 3, 100, 300}) {
    std::vector<uint8_t> stream(256);
    stream.resize(size_t(FillBlank(stream.data(), lb, 3)));
    auto d = codec_test::decode(stream, stream.size(), lb, 3, refs);
    EXPECT_EQ(d.result, 3) << lb;
    EXPECT_EQ(d.lines, std::vector<uint8_t>(size_t(lb) * 3, 0)) << lb;
  }
}

// --- Encoder choices -------------------------------------------------------

std::string encode_bits(const std::vector<uint8_t> &src, int lb, int lines, const BandRefs &refs,
                        int min_run = 1, int *done_out = nullptr) {
  std::vector<uint8_t> dst(VASP_MAX_BAND_BYTES(lb, lines) + 16);
  int done = -1;
  int n = lVaspCompEx(src.data(), dst.data(), lb, lines, int(dst.size()), 0, &done, &refs, min_run, 0);
  EXPECT_EQ(done, lines);
  if (done_out) *done_out = done;
  dst.resize(size_t(n));
  return bits_of(dst);
}

TEST(VaspEncoder, ZeroLines) {
  uint8_t dst[16];
  int done = -1;
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  int n = lVaspComp(nullptr, dst, 10, 0, 16, 0, &done, &refs);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(vasp_model::bits_of(dst, 4), band_bits("0000000111"));
}

TEST(VaspEncoder, RunOfThreeHundredEqualBytes) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  std::vector<uint8_t> line(300, 0x41);
  EXPECT_EQ(encode_bits(line, 300, 1, refs),
            band_bits("0010 10111110 | 00000011 100 | 0001 00001 01011 | 0000000111"));
}

TEST(VaspEncoder, AlternatingBytesGoThroughTheCache) {
  // Same-line distance 1 never matches A B A B, and a one-line band has no
  // line above: literal A, literal B, then cache index 1 twice.
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  std::vector<uint8_t> line = {'A', 'B', 'A', 'B'};
  EXPECT_EQ(encode_bits(line, 4, 1, refs),
            band_bits("0010 10111110 | 0010 10111101 | 01 0001 | 01 0001 | 0000000111"));
}

TEST(VaspEncoder, ZeroInTheCacheIsAHit) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  std::vector<uint8_t> line = {0x00, 0x07, 0x00};
  EXPECT_EQ(encode_bits(line, 3, 1, refs),
            band_bits("00000010 | 0010 11111000 | 01 0001 | 0000000111"));
}

TEST(VaspEncoder, MinRunSendsShortMatchesToTheCache) {
  // Line 1 matches line 0 for two bytes only.
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  std::vector<uint8_t> src = {1, 2, 3, 4, 1, 2, 9, 9};
  const std::string line0 = "0010 11111110 | 0010 11111101 | 0010 11111100 | 0010 11111011 | ";
  // minRun 1: copy up 2, literal 9, copy left 1.
  EXPECT_EQ(encode_bits(src, 4, 2, refs, 1),
            band_bits(line0 + "1 100 | 0010 11110110 | 0001 11 | 0000000111"));
  // minRun 3: 1 and 2 are cache hits (index 3 each time), 9 a literal and
  // the second 9 a hit on index 0.
  EXPECT_EQ(encode_bits(src, 4, 2, refs, 3),
            band_bits(line0 + "01 0011 | 01 0011 | 0010 11110110 | 01 0000 | 0000000111"));
}

TEST(VaspEncoder, EqualLinesAreOneCopyEach) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  std::vector<uint8_t> src;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 20; ++i) src.push_back(uint8_t(i * 7));
  std::string line0;
  {
    // Line 0 alone, without its end code.
    std::string one = encode_bits(std::vector<uint8_t>(src.begin(), src.begin() + 20), 20, 1, refs);
    line0 = one;
  }
  std::string all = encode_bits(src, 20, 3, refs);
  // Lines 1 and 2: "1 0001 0100" (copy up 20) each, right after line 0's bits.
  const std::string copy20 = "1" "00010100";
  size_t line0_bits = line0.rfind("0000000111");
  ASSERT_NE(line0_bits, std::string::npos);
  EXPECT_EQ(all.substr(line0_bits, 2 * copy20.size() + 10), copy20 + copy20 + "0000000111");
}

TEST(VaspEncoder, FarReferenceNeedsTwoBytes) {
  // Far distance 3 matches one byte at position 3 and two at position 6.
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 3};
  std::vector<uint8_t> line = {10, 20, 30, 10, 40, 50, 10, 40, 60};
  EXPECT_EQ(encode_bits(line, 9, 1, refs),
            band_bits("0010 11110101 | 0010 11101011 | 0010 11100001 | 01 0010 |"
                      " 0010 11010111 | 0010 11001101 | 00001 100 | 0010 11000011 | 0000000111"));
}

TEST(VaspEncoder, AlternateReferencesToggleTheSelectors) {
  // Line 2 repeats line 0 (vertical reference 1, two lines up); then copy up
  // keeps using the newly selected reference for line 3 = line 1.
  const BandRefs refs = {1, 0, 1, 2, 0, 0, 0};
  std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};
  std::string bits = encode_bits(src, 3, 4, refs);
  // Line 2: copy up alt 3; line 3: copy up 3 (selector now on reference 1).
  EXPECT_NE(bits.find("0011101" "1101" "0000000111"), std::string::npos) << bits;
}

TEST(VaspEncoder, RunsLongerThanTheLongestCopySplit) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  std::vector<uint8_t> line(20000, 0xFF);
  // 19999 = 16383 + 3616 = 16383 + 28 x 128 + 32.
  EXPECT_EQ(encode_bits(line, 20000, 1, refs),
            band_bits("0010 00000000 | 00000011 000001111111 0001 000001111111 |"
                      " 00000011 00011100 0001 0000100000 | 0000000111"));
}

TEST(VaspEncoder, ShortBufferEndsTheBandAfterTheLastWholeLine) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  auto r = raster_fixtures::noise(100, 10);
  std::vector<uint8_t> dst(400);
  int done = -1;
  int n = lVaspComp(r.bytes.data(), dst.data(), 100, 10, 400, 0, &done, &refs);
  ASSERT_GT(done, 0);
  ASSERT_LT(done, 10);
  EXPECT_LE(n, 400);
  // The same lines coded alone give the same band.
  std::vector<uint8_t> alone(4000);
  int done_alone = -1;
  int n_alone = lVaspComp(r.bytes.data(), alone.data(), 100, done, 4000, 0, &done_alone, &refs);
  EXPECT_EQ(done_alone, done);
  ASSERT_EQ(n_alone, n);
  EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + n, alone.begin()));
  // The rest makes a second band; both decode in one call.
  std::vector<uint8_t> second(4000);
  int done2 = -1;
  int n2 = lVaspComp(r.bytes.data() + 100 * done, second.data(), 100, 10 - done, 4000, 0, &done2, &refs);
  EXPECT_EQ(done2, 10 - done);
  std::vector<uint8_t> stream(dst.begin(), dst.begin() + n);
  stream.insert(stream.end(), second.begin(), second.begin() + n2);
  auto d = codec_test::decode(stream, stream.size(), 100, 10, refs);
  EXPECT_EQ(d.result, 10);
  EXPECT_EQ(d.lines, r.bytes);
}

TEST(VaspEncoder, TinyBuffers) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t dst[32];
  for (int size = 0; size < 20; ++size) {
    std::fill(std::begin(dst), std::end(dst), 0xE7);
    int done = -1;
    int n = lVaspComp(src, dst, 8, 1, size, 0, &done, &refs);
    if (size < 4) {
      EXPECT_EQ(n, 0);
    } else if (size < 16) {
      EXPECT_EQ(n, 4);  // an empty band: end code and padding
    }
    EXPECT_EQ(done, size < 16 ? 0 : done);
    // Nothing at or past dstSize (bytes past the result but inside dstSize
    // are the encoder's scratch).
    for (int i = std::max(n, size); i < 32; ++i) ASSERT_EQ(dst[i], 0xE7) << size;
  }
}

// --- GetRefOffset ------------------------------------------------------------

TEST(VaspRefOffset, Examples) {
  struct Row {
    const char *why;
    int pos, line, dx, dy, stride, lb, want;
  } rows[] = {
      {"same-line distance 1 at column 0: last byte of the line before", 0, 3, 1, 0, 40, 32, 111},
      {"vertical shift past the right end: next line, column 0", 31, 2, -1, 1, 40, 32, 80},
      {"plain vertical", 5, 4, 0, 1, 40, 32, 125},
      {"before the band", 0, 0, 1, 0, 40, 32, -9},
      {"far reference inside the line", 20, 1, 15, 0, 40, 32, 45},
      {"two lines up, shifted left past column 0", 2, 3, 5, 2, 10, 8, 5},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.why);
    const int ref[2] = {r.dx, r.dy};
    EXPECT_EQ(GetRefOffset(r.pos, r.line, ref, r.stride, r.lb), r.want);
  }
}

TEST(VaspRefOffset, RefusesWidthZeroAndOverflow) {
  const int ref[2] = {1, 0};
  EXPECT_EQ(GetRefOffset(0, 3, ref, 40, 0), VASP_REF_INVALID);
  EXPECT_EQ(GetRefOffset(0, 3, ref, 40, -5), VASP_REF_INVALID);
  EXPECT_EQ(GetRefOffset(0, 3, nullptr, 40, 32), VASP_REF_INVALID);
  const int far_up[2] = {0, -2000000000};
  EXPECT_EQ(GetRefOffset(0, 2000000000, far_up, 1000, 32), VASP_REF_INVALID);
  EXPECT_LT(VASP_REF_INVALID, 0);
}

}  // namespace
