// The decoder on well-formed, malformed, truncated and hostile streams.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bandpack.h"
#include "codec_helpers.h"

namespace {

using codec_test::decode;
using codec_test::Decoded;
using raster_fixtures::Rng;

// Builds streams command by command with the test's own bit writer.
struct Stream {
  vasp_model::Bits b;
  Stream &lit(uint8_t v) { return cmd(CMD_LITERAL).raw(uint8_t(~v), 8); }
  Stream &cache(int j) { return cmd(CMD_CACHE).raw(uint32_t(j), 4); }
  Stream &copy(int c, int n) { vasp_model::copy(b, c, n); return *this; }
  Stream &cmd(int c) { vasp_model::command(b, c); return *this; }
  Stream &raw(uint32_t v, int n) { b.add(v, n); return *this; }
  Stream &end() { return cmd(CMD_END_BAND); }
  // The band as stored: completed byte, padding to a multiple of 4.
  std::vector<uint8_t> band() const { return vasp_model::to_band(b.s); }
  // Without padding: only the last byte completed.
  std::vector<uint8_t> bytes() const {
    auto v = vasp_model::to_band(b.s);
    v.resize((b.s.size() + 7) / 8);
    return v;
  }
};

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const BandRefs kPlain = {1, 0, 1, 0, 0, 0, 0};

TEST(VaspDecoder, StopsAfterTheEndCodeByte) {
  // 12 + 10 bits: three bytes, the fourth is padding and stays unread.
  auto s = Stream().lit(0x41).end().band();
  ASSERT_EQ(s.size(), 4u);
  Decoded d = decode(s, s.size(), 1, 1, kPlain);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.lines, std::vector<uint8_t>{0x41});
  EXPECT_EQ(d.consumed, 3u);
  EXPECT_EQ(d.left, 1);
}

TEST(VaspDecoder, EncoderBandLeavesSrcAtItsPadding) {
  auto r = raster_fixtures::noise(37, 5);
  std::vector<uint8_t> band;
  int done = 0;
  codec_test::encode_once(codec_test::Coder::kComp, r.bytes.data(), 37, 5, 1000, &done, kPlain, 1,
                          0, band);
  ASSERT_EQ(done, 5);
  std::string bits = codec_test::bits_of(band);
  size_t end_byte = bits.rfind('1') / 8 + 1;  // the end code's last bit is a one
  Decoded d = decode(band, band.size(), 37, 5, kPlain);
  EXPECT_EQ(d.result, 5);
  EXPECT_EQ(d.lines, r.bytes);
  EXPECT_EQ(d.consumed, end_byte);
}

TEST(VaspDecoder, TwoBandsInOneCall) {
  auto page = raster_fixtures::text_page(400, 200);
  const int lb = page.line_bytes;
  // Lines 0..1 and 2..4, somewhere with ink.
  const uint8_t *at = page.line(60);
  std::vector<uint8_t> b1, b2;
  int d1 = 0, d2 = 0;
  codec_test::encode_once(codec_test::Coder::kComp, at, lb, 2, 4096, &d1, kPlain, 1, 0, b1);
  codec_test::encode_once(codec_test::Coder::kComp, at + 2 * lb, lb, 3, 4096, &d2, kPlain, 1, 0, b2);
  ASSERT_EQ(d1 + d2, 5);
  auto s = cat(b1, b2);
  Decoded d = decode(s, s.size(), lb, 5, kPlain);
  EXPECT_EQ(d.result, 5);
  EXPECT_TRUE(std::equal(d.lines.begin(), d.lines.end(), at));
}

TEST(VaspDecoder, EndMarkReadsLikeEndBand) {
  auto s = Stream().lit(7).lit(9).cmd(CMD_END_MARK).band();
  Decoded d = decode(s, s.size(), 2, 1, kPlain);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.lines, (std::vector<uint8_t>{7, 9}));
}

TEST(VaspDecoder, MoreLinesThanTheInputHolds) {
  // Ends exactly after the end code: 12 + 8 + 10 bits in four bytes.
  auto exact = Stream().lit(5).cmd(CMD_ZERO).end().band();
  ASSERT_EQ(exact.size(), 4u);
  Decoded d = decode(exact, exact.size(), 2, 5, kPlain);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.left, 0);

  // Padding after the last end code ends the stream too; the lines decoded
  // are kept and the padding is consumed.
  auto padded = Stream().lit(5).end().band();
  ASSERT_EQ(padded.size(), 4u);
  d = decode(padded, padded.size(), 1, 5, kPlain);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(d.consumed, 4u);

  // Several padded bands, more lines asked for than they hold.
  auto three = cat(cat(padded, Stream().lit(6).end().band()), Stream().lit(7).lit(8).end().band());
  d = decode(three, three.size(), 1, 10, kPlain);
  EXPECT_EQ(d.result, 4);
  EXPECT_EQ(std::vector<uint8_t>(d.lines.begin(), d.lines.begin() + 4),
            (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST(VaspDecoder, PaddingBeforeABandIsReadAsNoOps) {
  // A band that starts after stray padding still decodes.
  std::vector<uint8_t> s(4, VASP_STREAM_MASK);
  s = cat(s, Stream().lit(1).end().band());
  Decoded d = decode(s, s.size(), 1, 1, kPlain);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.lines[0], 1);
}

TEST(VaspDecoder, PendingLongRunSurvivesCacheAndLiteral) {
  auto s = Stream()
               .lit('A')
               .cmd(CMD_LONG_RUN).raw(3, 2)  // count 1: the next copy adds 128
               .cache(0)
               .lit('B')
               .copy(CMD_COPY_LEFT, 5)      // 133 bytes of B
               .copy(CMD_COPY_LEFT, 64)
               .end()
               .band();
  Decoded d = decode(s, s.size(), 200, 1, kPlain);
  ASSERT_EQ(d.result, 1);
  std::vector<uint8_t> want(200, 'B');
  want[0] = want[1] = 'A';
  EXPECT_EQ(d.lines, want);
}

TEST(VaspDecoder, ZeroLinesOrNoInputReadNothing) {
  auto s = Stream().lit(1).end().band();
  const uint8_t *src = s.data();
  int left = int(s.size());
  uint8_t out[4] = {};
  EXPECT_EQ(lVaspDecode(&src, out, 1, 0, &left, 0, &kPlain), 0);
  EXPECT_EQ(src, s.data());
  EXPECT_EQ(left, 4);
  left = 0;
  EXPECT_EQ(lVaspDecode(&src, out, 1, 1, &left, 0, &kPlain), 0);
  EXPECT_EQ(src, s.data());
}

TEST(VaspDecoder, BadArguments) {
  auto s = Stream().lit(1).end().band();
  const uint8_t *src = s.data();
  int left = int(s.size());
  uint8_t out[4];
  EXPECT_EQ(lVaspDecode(nullptr, out, 1, 1, &left, 0, &kPlain), -1);
  EXPECT_EQ(lVaspDecode(&src, out, 1, 1, nullptr, 0, &kPlain), -1);
  EXPECT_EQ(lVaspDecode(&src, out, -1, 1, &left, 0, &kPlain), -1);
  EXPECT_EQ(lVaspDecode(&src, out, 1, -1, &left, 0, &kPlain), -1);
  EXPECT_EQ(lVaspDecode(&src, nullptr, 1, 1, &left, 0, &kPlain), -1);
  left = -4;
  EXPECT_EQ(lVaspDecode(&src, out, 1, 1, &left, 0, &kPlain), -1);
  // Without refs a stream of literals still decodes; a copy does not.
  left = int(s.size());
  EXPECT_EQ(lVaspDecode(&src, out, 1, 1, &left, 0, nullptr), 1);
  auto c = Stream().lit(1).copy(CMD_COPY_LEFT, 1).end().band();
  src = c.data();
  left = int(c.size());
  EXPECT_EQ(lVaspDecode(&src, out, 2, 1, &left, 0, nullptr), -1);
}

// Malformed streams, each with its reason; all must give -1.
struct Bad {
  const char *why;
  Stream stream;
  int line_bytes, lines;
  BandRefs refs;
};

std::vector<Bad> bad_streams() {
  const BandRefs up2 = {1, 0, 1, 0, 0, 0, 0};
  const BandRefs far_only = {1, 0, 1, 0, 0, 0, 5};
  return {
      {"copy up alt with no second vertical reference", Stream().lit(1).lit(2).copy(CMD_COPY_UP_ALT, 2).end(), 2, 2, up2},
      {"copy left alt with no second same-line reference", Stream().lit(1).copy(CMD_COPY_LEFT_ALT, 1).end(), 2, 1, up2},
      {"copy far with no far reference", Stream().lit(1).lit(2).copy(CMD_COPY_FAR, 1).end(), 3, 1, up2},
      {"copy from before the band (vertical, line 0)", Stream().copy(CMD_COPY_UP, 1).end(), 4, 1, up2},
      {"copy from before the band (same-line, column 0)", Stream().copy(CMD_COPY_LEFT, 1).end(), 4, 1, up2},
      {"far copy reaching before the band", Stream().lit(1).lit(2).copy(CMD_COPY_FAR, 2).end(), 4, 1, far_only},
      {"cache index on an empty cache", Stream().cache(0).end(), 1, 1, up2},
      {"cache index past the entries filled", Stream().lit(1).lit(2).cache(2).end(), 3, 1, up2},
      {"copy past the end of the line", Stream().lit(1).copy(CMD_COPY_LEFT, 2).end(), 2, 1, up2},
      {"long run past the end of the line", Stream().lit(1).cmd(CMD_LONG_RUN).raw(3, 2).copy(CMD_COPY_LEFT, 1).end(), 100, 1, up2},
      {"end code inside a line", Stream().lit(1).end(), 2, 1, up2},
      {"malformed end code 00000001 00", Stream().lit(1).raw(0x1, 8).raw(0, 2), 1, 2, up2},
      {"malformed end code 00000001 01", Stream().raw(0x1, 8).raw(1, 2), 1, 1, up2},
      {"last wanted line not followed by an end code", Stream().lit(1).lit(2), 1, 1, up2},
      {"a no-op between the last line and the end code", Stream().lit(1).cmd(CMD_NOP).end(), 1, 1, up2},
      {"reference pointing forward", Stream().lit(1).copy(CMD_COPY_UP, 1).end(), 2, 1, BandRefs{1, 0, 0, 0, -1, 0, 0}},
      {"reference pointing at itself", Stream().lit(1).copy(CMD_COPY_LEFT, 1).end(), 2, 1, BandRefs{0, 0, 1, 0, 0, 0, 0}},
      {"input ends inside a literal", Stream().cmd(CMD_LITERAL).raw(0x1, 3), 1, 1, up2},
  };
}

TEST(VaspDecoder, MalformedStreamsFail) {
  for (const Bad &bad : bad_streams()) {
    SCOPED_TRACE(bad.why);
    auto bytes = bad.stream.band();
    // The output sits between guard bytes that must stay untouched.
    const size_t n = size_t(bad.line_bytes) * bad.lines;
    std::vector<uint8_t> out(n + 64, 0x77);
    const uint8_t *src = bytes.data();
    int left = int(bytes.size());
    EXPECT_EQ(lVaspDecode(&src, out.data() + 32, bad.line_bytes, bad.lines, &left, 0, &bad.refs), -1);
    EXPECT_EQ(src, bytes.data());
    EXPECT_EQ(left, int(bytes.size()));
    for (size_t i = 0; i < 32; ++i) {
      ASSERT_EQ(out[i], 0x77);
      ASSERT_EQ(out[32 + n + i], 0x77);
    }
    // The slow model agrees.
    src = bytes.data();
    left = int(bytes.size());
    std::vector<uint8_t> model_out(n + 1);
    EXPECT_EQ(vasp_model::decode(&src, model_out.data(), bad.line_bytes, bad.lines, &left, bad.refs), -1);
  }
}

TEST(VaspDecoder, StreamCutInsideItsLastCommandFails) {
  auto s = Stream().lit(5).cmd(CMD_ZERO).end().bytes();  // 30 bits in 4 bytes
  for (size_t len = 1; len < s.size(); ++len) {
    Decoded d = decode(s, len, 2, 1, kPlain);
    EXPECT_EQ(d.result, -1) << len;
    EXPECT_EQ(d.consumed, 0u);
  }
}

TEST(VaspDecoder, EachBandStartsAfresh) {
  // A second band may not reach back into the first band's lines, nor name
  // cache entries filled there.
  auto first = Stream().lit(1).lit(2).end().band();
  auto up = cat(first, Stream().copy(CMD_COPY_UP, 2).end().band());
  Decoded d = decode(up, up.size(), 2, 2, kPlain);
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.consumed, 5u);  // 34 bits: after the first band's end code byte
  auto hit = cat(first, Stream().cache(0).cache(0).end().band());
  d = decode(hit, hit.size(), 2, 2, kPlain);
  EXPECT_EQ(d.result, -1);
  auto ok = cat(first, Stream().lit(1).cache(0).end().band());
  d = decode(ok, ok.size(), 2, 2, kPlain);
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.lines, (std::vector<uint8_t>{1, 2, 1, 1}));
}

TEST(VaspDecoder, FullCacheAndReferenceAtTheBandStart) {
  // Sixteen literals fill the cache: index 15 is the first byte.
  Stream s;
  for (int i = 0; i < 16; ++i) s.lit(uint8_t(100 + i));
  s.cache(15).copy(CMD_COPY_UP, 17).end();
  auto bytes = s.band();
  Decoded d = decode(bytes, bytes.size(), 17, 2, kPlain);
  ASSERT_EQ(d.result, 2);
  EXPECT_EQ(d.lines[16], 100);
  EXPECT_TRUE(std::equal(d.lines.begin(), d.lines.begin() + 17, d.lines.begin() + 17));
}

// Every prefix of a multi-band stream decodes to -1 or to the lines of the
// whole bands it holds, and *src/*srcLen always agree.
TEST(VaspDecoder, TruncationSweep) {
  auto page = raster_fixtures::text_page(300, 160, 9);
  const BandRefs refs = {1, 2, 1, 3, 0, 0, 9};
  auto e = codec_test::encode_all(page, refs, 1, 4096, 7, codec_test::Coder::kComp);
  const size_t total = e.stream.size();
  size_t band = 0;  // bands wholly inside the prefix
  for (size_t len = 0; len <= total; ++len) {
    while (band < e.band_end.size() && e.band_end[band] <= len) ++band;
    Decoded d = decode(e.stream, len, page.line_bytes, page.lines, refs);
    if (d.result == -1) continue;
    // The bands wholly inside the prefix, plus the next one when the cut
    // falls in its padding.
    const int whole = e.lines_before[band];
    const int next = e.lines_before[std::min(band + 1, e.band_end.size())];
    ASSERT_TRUE(d.result == whole || d.result == next) << "prefix " << len << ": " << d.result;
    ASSERT_TRUE(std::equal(d.lines.begin(), d.lines.begin() + size_t(d.result) * page.line_bytes,
                           page.bytes.begin()));
    // On a band boundary everything is read, but for the padding of the
    // last band when the last line is in.
    if (len == (band ? e.band_end[band - 1] : 0)) {
      EXPECT_LT(d.left, d.result == page.lines ? 4 : 1);
    }
  }
  // Prefixes that end on a band boundary always decode.
  for (size_t b = 0; b < e.band_end.size(); ++b) {
    Decoded d = decode(e.stream, e.band_end[b], page.line_bytes, page.lines, refs);
    EXPECT_EQ(d.result, e.lines_before[b + 1]);
  }
}

// Input and output against an unmapped page: any read past *srcLen or write
// past the last line faults.
class PageGuard {
 public:
  PageGuard() {
    page_ = size_t(sysconf(_SC_PAGESIZE));
    void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<uint8_t *>(p);
    mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~PageGuard() { munmap(base_, 2 * page_); }
  uint8_t *tail(size_t n) { return base_ + page_ - n; }  // n bytes ending at the guard

 private:
  size_t page_ = 0;
  uint8_t *base_ = nullptr;
};

TEST(VaspDecoder, NeverTouchesBytesBeyondItsBuffers) {
  PageGuard in_guard, out_guard;
  auto r = raster_fixtures::dither_photo(160, 12);
  const BandRefs refs = {1, 2, 1, 2, 1, -1, 5};
  auto e = codec_test::encode_all(r, refs, 1, 4096, 5, codec_test::Coder::kComp);
  Rng rng(11);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> s = e.stream;
    size_t len = trial < 100 ? s.size() - size_t(trial) % s.size() : s.size();
    if (trial >= 100) {
      for (int k = 0; k < 1 + trial % 4; ++k) s[size_t(rng.below(int(s.size())))] ^= uint8_t(1 << rng.below(8));
    }
    uint8_t *in = in_guard.tail(len);
    std::memcpy(in, s.data(), len);
    const size_t out_bytes = size_t(r.line_bytes) * r.lines;
    uint8_t *out = out_guard.tail(out_bytes);
    const uint8_t *src = in;
    int left = int(len);
    int got = lVaspDecode(&src, out, r.line_bytes, r.lines, &left, 0, &refs);
    ASSERT_TRUE(got == -1 || (got >= 0 && got <= r.lines));
    ASSERT_EQ(src + left, in + len);
  }
}

// The library's decoder and the bit-at-a-time model agree on every outcome
// (result, position, output) for streams built from random commands and for
// damaged encoder output.
void expect_same_as_model(const std::vector<uint8_t> &s, int lb, int lines, const BandRefs &refs) {
  std::vector<uint8_t> a(size_t(lb) * lines, 0x5C), b(a);
  const uint8_t *src_a = s.data(), *src_b = s.data();
  int left_a = int(s.size()), left_b = int(s.size());
  int complete = 0;
  int ra = lVaspDecode(&src_a, a.data(), lb, lines, &left_a, 0, &refs);
  int rb = vasp_model::decode(&src_b, b.data(), lb, lines, &left_b, refs, &complete);
  ASSERT_EQ(ra, rb);
  ASSERT_EQ(src_a - s.data(), src_b - s.data());
  ASSERT_EQ(left_a, left_b);
  // After a failure only the lines decoded whole are defined.
  const size_t defined = size_t(lb) * (ra >= 0 ? lines : complete);
  ASSERT_TRUE(std::equal(a.begin(), a.begin() + defined, b.begin()));
  if (ra >= 0) {
    ASSERT_EQ(a, b);
  }
}

TEST(VaspDecoder, AgreesWithTheModelOnRandomCommands) {
  Rng rng(2024);
  const BandRefs layouts[] = {{1, 2, 1, 2, 0, 0, 3}, {1, 0, 1, 0, 0, 0, 0}, {2, 3, 1, 1, -2, 3, 1}};
  for (int trial = 0; trial < 3000; ++trial) {
    const BandRefs &refs = layouts[trial % 3];
    const int lb = 1 + rng.below(24), lines = 1 + rng.below(6);
    Stream s;
    const int commands = rng.below(60);
    for (int c = 0; c < commands; ++c) {
      switch (rng.below(12)) {
        case 0: s.lit(uint8_t(rng.next())); break;
        case 1: s.cache(rng.below(16)); break;
        case 2: s.cmd(CMD_ZERO); break;
        case 3: s.cmd(CMD_LONG_RUN); s.b.count(rng.below(3)); break;
        case 4: s.cmd(CMD_NOP); break;
        case 5: s.cmd(rng.below(2) ? CMD_END_BAND : CMD_END_MARK); break;
        case 6: s.raw(uint32_t(rng.next()), 1 + rng.below(8)); break;
        default: {
          const int cmds[] = {CMD_COPY_UP, CMD_COPY_UP_ALT, CMD_COPY_LEFT, CMD_COPY_FAR, CMD_COPY_LEFT_ALT};
          s.copy(cmds[rng.below(5)], rng.below(lb + 2));
        }
      }
    }
    if (rng.below(2)) s.end();
    auto bytes = rng.below(2) ? s.band() : s.bytes();
    expect_same_as_model(bytes, lb, lines, refs);
  }
}

TEST(VaspDecoder, AgreesWithTheModelOnDamagedStreams) {
  Rng rng(77);
  for (const auto &r : {raster_fixtures::text_page(240, 80, 4), raster_fixtures::contone(40, 30),
                        raster_fixtures::rotated_screen(200, 40)}) {
    for (const auto &named : raster_fixtures::refs_suite(r.line_bytes)) {
      auto e = codec_test::encode_all(r, named.refs, 1, 2048, 9, codec_test::Coder::kComp);
      for (int trial = 0; trial < 40; ++trial) {
        std::vector<uint8_t> s = e.stream;
        switch (trial % 4) {
          case 0: s[size_t(rng.below(int(s.size())))] ^= uint8_t(1 << rng.below(8)); break;
          case 1: s.resize(size_t(rng.below(int(s.size())))); break;
          case 2: s.insert(s.begin() + rng.below(int(s.size())), uint8_t(rng.next())); break;
          default: s.erase(s.begin() + rng.below(int(s.size()))); break;
        }
        expect_same_as_model(s, r.line_bytes, r.lines, named.refs);
      }
    }
  }
}

}  // namespace
