// Round trips on printer-like rasters, the encoders' equivalences, and the
// library encoder against the literal model.
#include <gtest/gtest.h>

#include <vector>

#include "bandpack.h"
#include "codec_helpers.h"

namespace {

using codec_test::Coder;
using codec_test::Encoded;
using raster_fixtures::Raster;

// The function-local static builds the fixture suite once, on first use, and every test here then
// shares the same rasters.
const std::vector<Raster> &fixtures() {
  static const std::vector<Raster> all = raster_fixtures::suite();
  return all;
}

struct Setting {
  const char *why;
  Coder coder;
  // Shortest run the encoder may code as a copy; shorter matches go out byte by byte.
  int min_run;
  int band_lines;  // 0: the whole raster in one call
  bool one_line_room;  // room for one line of literals per call, no more
};

// Each row pairs one encoder entry point with a band size and a room limit, so every raster and
// reference layout is run through each of the three coders.
const Setting kSettings[] = {
    {"whole raster, room for all of it", Coder::kComp, 1, 0, false},
    {"bands of 32 lines cut short by room for one line", Coder::kEx, 2, 32, true},
    {"one-line bands", Coder::kEx, 4, 1, false},
    {"minRun 3, bands of 16 lines", Coder::kEx2, 3, 16, false},
};

TEST(VaspRoundTrip, PrinterRasters) {
  for (const Raster &r : fixtures()) {
    for (const auto &named : raster_fixtures::refs_suite(r.line_bytes)) {
      for (const Setting &s : kSettings) {
        SCOPED_TRACE(r.name + " / " + named.why + " / " + s.why);
        // Zero in band_lines means the whole raster is offered in one call.
        const int band_lines = s.band_lines ? s.band_lines : r.lines;
        // With one_line_room, a band asks for 32 lines but only has room for about one. The
        // encoder then stops early, and encode_all must resume at the first line it did not code.
        const int room = s.one_line_room ? VASP_MAX_BAND_BYTES(r.line_bytes, 1)
                                         : VASP_MAX_BAND_BYTES(r.line_bytes, band_lines);
        Encoded e = codec_test::encode_all(r, named.refs, s.min_run, room, band_lines, s.coder);
        // The last entry of lines_before equals the line count only when the bands together coded
        // every line.
        ASSERT_EQ(e.lines_before.back(), r.lines);
        auto d = codec_test::decode(e.stream, e.stream.size(), r.line_bytes, r.lines, named.refs);
        ASSERT_EQ(d.result, r.lines);
        ASSERT_LT(d.left, 4);  // the last band's padding, unread
        ASSERT_TRUE(d.lines == r.bytes) << "decoded lines differ";
      }
    }
  }
}

TEST(VaspRoundTrip, CompressesWhatItShould) {
  // Sanity on the ratio, so a coder that silently stops using references
  // shows up here and not only in the benchmark.
  struct Row {
    const char *name;
    double at_most;  // coded size / raw size
  } rows[] = {{"text_page", 0.25}, {"all_zero", 0.02}, {"all_ff", 0.02}, {"dither_photo", 0.8}};
  // The dither-periods layout of refs_suite without its far reference, so the ratios do not depend
  // on line width.
  const BandRefs refs = {1, 2, 1, 16, 0, 0, 0};
  for (const Raster &r : fixtures())
    for (const Row &row : rows)
      if (r.name == row.name) {
        // Bands of 64 lines with room for all of them, so only reference and cache use decide the
        // size.
        Encoded e = codec_test::encode_all(r, refs, 1, VASP_MAX_BAND_BYTES(r.line_bytes, 64), 64, Coder::kComp);
        EXPECT_LT(double(e.stream.size()) / r.bytes.size(), row.at_most) << r.name;
      }
}

TEST(VaspRoundTrip, LinesLongerThanTheLongestRun) {
  Raster r;
  r.name = "long lines";
  r.line_bytes = 40000;
  r.lines = 3;
  r.bytes.assign(size_t(r.line_bytes) * r.lines, 0);
  // Alternating stretches of 17000 bytes of 0x00 and 0xFF cross line boundaries. Some same-byte
  // runs inside a line are longer than the 16383 bytes one copy can code, so the encoder must
  // split them.
  for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = (i / 17000) % 2 ? 0xFF : 0x00;
  for (const auto &named : raster_fixtures::refs_suite(r.line_bytes)) {
    SCOPED_TRACE(named.why);
    Encoded e = codec_test::encode_all(r, named.refs, 1, VASP_MAX_BAND_BYTES(r.line_bytes, 3), 3, Coder::kComp);
    auto d = codec_test::decode(e.stream, e.stream.size(), r.line_bytes, r.lines, named.refs);
    ASSERT_EQ(d.result, 3);
    ASSERT_TRUE(d.lines == r.bytes);
  }
}

TEST(VaspRoundTrip, EmptyLines) {
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  uint8_t dst[16];
  int done = -1;
  // With zero-byte lines, no line needs a command. The band is just the 10-bit end code, which
  // rounds up to 2 bytes and is padded to 4.
  int n = lVaspComp(reinterpret_cast<const uint8_t *>("x"), dst, 0, 1000, 16, 0, &done, &refs);
  EXPECT_EQ(done, 1000);
  ASSERT_EQ(n, 4);
  const uint8_t *src = dst;
  int left = n;
  uint8_t out[1];
  // The decoder must report all 1000 lines without writing any byte of out.
  EXPECT_EQ(lVaspDecode(&src, out, 0, 1000, &left, 0, &refs), 1000);
}

// lVaspCompEx2 over rows followed by garbage is byte for byte lVaspCompEx
// on the packed rows.
TEST(VaspEncoderEquivalence, PaddedRowsCodeLikePackedRows) {
  // Seeded, so the garbage in the padding bytes is the same on every run.
  raster_fixtures::Rng rng(5);
  for (const Raster &r : fixtures()) {
    for (int row_pad : {1, 3, 16, 61}) {
      const int stride = r.line_bytes + row_pad;
      std::vector<uint8_t> padded(size_t(stride) * r.lines);
      // The whole buffer gets random bytes first, then each line is copied over its row. Only the
      // row_pad bytes after each line stay garbage, and the encoder must never read them.
      for (auto &b : padded) b = uint8_t(rng.next());
      for (int k = 0; k < r.lines; ++k)
        std::copy(r.line(k), r.line(k) + r.line_bytes, padded.begin() + ptrdiff_t(k) * stride);
      for (const auto &named : raster_fixtures::refs_suite(r.line_bytes)) {
        for (int min_run : {1, 3}) {
          SCOPED_TRACE(r.name + " / " + named.why + " / pad " + std::to_string(row_pad));
          // The room is half of what four lines may need, plus 16. Bands therefore end on room,
          // not on the 24-line request, which also checks that both coders stop at the same line.
          const int room = VASP_MAX_BAND_BYTES(r.line_bytes, 4) / 2 + 16;
          Encoded packed = codec_test::encode_all(r, named.refs, min_run, room, 24, Coder::kEx);
          Encoded pad = codec_test::encode_all(r, named.refs, min_run, room, 24, Coder::kEx2, row_pad, &padded);
          ASSERT_TRUE(packed.stream == pad.stream);
          // band_end is compared too, so the two coders must agree on where each band stops, not
          // only on the concatenated bytes.
          ASSERT_TRUE(packed.band_end == pad.band_end);
        }
      }
    }
  }
}

// lVaspComp is lVaspCompEx with minRun 1, and lVaspCompEx2 with rowPad 0 is
// lVaspCompEx.
TEST(VaspEncoderEquivalence, CompIsExWithMinRunOne) {
  for (const Raster &r : fixtures()) {
    for (const auto &named : raster_fixtures::refs_suite(r.line_bytes)) {
      SCOPED_TRACE(r.name + " / " + named.why);
      const int room = VASP_MAX_BAND_BYTES(r.line_bytes, 8);
      Encoded comp = codec_test::encode_all(r, named.refs, 1, room, 50, Coder::kComp);
      Encoded ex = codec_test::encode_all(r, named.refs, 1, room, 50, Coder::kEx);
      Encoded ex2 = codec_test::encode_all(r, named.refs, 1, room, 50, Coder::kEx2);
      ASSERT_TRUE(comp.stream == ex.stream);
      // By transitivity, the lVaspComp and lVaspCompEx2 streams are equal as well.
      ASSERT_TRUE(ex.stream == ex2.stream);
    }
  }
}

TEST(VaspEncoderEquivalence, MinRunBelowOneIsOne) {
  const Raster &r = fixtures()[0];
  const BandRefs refs = {1, 2, 1, 16, 0, 0, 0};
  const int room = VASP_MAX_BAND_BYTES(r.line_bytes, r.lines);
  Encoded one = codec_test::encode_all(r, refs, 1, room, r.lines, Coder::kEx);
  // A minRun of 0 or -7 must be clamped to 1, as the model does at its entry.
  Encoded zero = codec_test::encode_all(r, refs, 0, room, r.lines, Coder::kEx);
  Encoded neg = codec_test::encode_all(r, refs, -7, room, r.lines, Coder::kEx);
  EXPECT_TRUE(one.stream == zero.stream);
  EXPECT_TRUE(one.stream == neg.stream);
}

// The library encoder is the literal model, byte for byte: every reference
// byte read through GetRefOffset, the cache as a ring, codes bit by bit.
TEST(VaspEncoderModel, SameBytesAsTheModel) {
  raster_fixtures::Rng rng(9);
  for (const Raster &r : fixtures()) {
    for (const auto &named : raster_fixtures::refs_suite(r.line_bytes)) {
      // Variant 0 has room for the whole raster. Variant 1 adds 5 garbage bytes after each row
      // with tight room. Variant 2 uses minRun 3 with tight room.
      for (int variant = 0; variant < 3; ++variant) {
        const int min_run = variant == 2 ? 3 : 1;
        const int row_pad = variant == 1 ? 5 : 0;
        // Room for a few lines: several bands, and the reserve check at work.
        const int room = variant == 0 ? VASP_MAX_BAND_BYTES(r.line_bytes, r.lines)
                                      : VASP_MAX_BAND_BYTES(r.line_bytes, 3) / 2 + 16;
        SCOPED_TRACE(r.name + " / " + named.why + " / variant " + std::to_string(variant));
        const int stride = r.line_bytes + row_pad;
        std::vector<uint8_t> src(size_t(stride) * r.lines);
        for (auto &b : src) b = uint8_t(rng.next());
        for (int k = 0; k < r.lines; ++k)
          std::copy(r.line(k), r.line(k) + r.line_bytes, src.begin() + ptrdiff_t(k) * stride);
        int line = 0;
        // Both encoders are called once per band on the same remaining lines. Each following call
        // starts at the first line the library left uncoded.
        while (line < r.lines) {
          const uint8_t *at = src.data() + size_t(line) * stride;
          int done_lib = -1, done_model = -1;
          std::vector<uint8_t> lib;
          codec_test::encode_once(Coder::kEx2, at, r.line_bytes, r.lines - line, room, &done_lib,
                                  named.refs, min_run, row_pad, lib);
          auto model = vasp_model::encode(at, r.line_bytes, r.lines - line, room, &done_model,
                                          named.refs, min_run, row_pad);
          ASSERT_EQ(done_lib, done_model) << "at line " << line;
          ASSERT_TRUE(lib == model) << "at line " << line;
          // Each call must code at least one line, or this loop would never end.
          ASSERT_GT(done_lib, 0);
          line += done_lib;
        }
      }
    }
  }
}

}  // namespace
