// Sampled tables over kernel states made by the kernels' own Inits, the
// byte conversions, and the sampled road over real printer profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "interp/states.h"
#include "outside_data.h"
#include "postscript/ps_generate.h"
#include "postscript/ps_sampled.h"
#include "postscript/tests/gray_lab_profile.h"
#include "profile/tests/private_test_profiles.h"
#include "zyl_interp.h"
#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

using tw::postscript::GridFamily;

// A grid whose bytes say where they are, so a plane or row out of place shows.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>((k * 7 + k / 251) & 0xff);
  return v;
}

class Sampled : public EngineTest {
 protected:
  // An 8-bit uniform-grid state from the kernel's Init; the state owns the grid.
  void* uniform_state(int inputs, uint16_t g, uint16_t n) {
    size_t nodes = 1;
    for (int k = 0; k < inputs; ++k) nodes *= g;
    auto* grid = static_cast<uint8_t*>(tw::ctx_alloc(context_, nodes * n));
    const std::vector<uint8_t> bytes = pattern(nodes * n);
    std::memcpy(grid, bytes.data(), bytes.size());
    zylInitTetraIntrpType r{};
    r.inChannels = static_cast<uint16_t>(inputs);
    r.inBits = 8;
    r.outChannels = n;
    r.outBits = 8;
    r.gridPoints = g;
    r.gridTable = grid;
    void* state = nullptr;
    int rc = inputs == 3 ? ZYL_Init3DtoNDTetraIntrp(words(), &r, &state)
                         : ZYL_Init4DtoNDTetraIntrp(words(), &r, &state);
    EXPECT_EQ(rc, zylOK);
    return state;
  }
  void kill(int inputs, void* state) {
    if (inputs == 3) ZYL_Kill3DtoNDTetraIntrp(words(), state);
    else ZYL_Kill4DtoNDTetraIntrp(words(), state);
  }
  std::string write(int inputs, void* state, uint32_t n, int32_t mode, uint32_t* binary,
                    int* rc_out = nullptr) {
    char* text = nullptr;
    uint32_t length = 0, entries = 0;
    auto* w = inputs == 3 ? MV(genPS2fromXform) : MV(genPS2fromXform4D);
    const int rc = w(words(), state, 0, inputs, n, &text, &length, &entries, mode, binary);
    if (rc_out != nullptr) *rc_out = rc;
    if (rc != zylOK) return "";
    EXPECT_EQ(entries, 1u);
    std::string s(text, length);
    tw::ctx_free(context_, text);
    return s;
  }
};

// Splits the strings of a table: hexadecimal "< " ... "> " runs, or binary
// tokens (144, length low, length high).
struct Strings {
  std::vector<std::string> hex;            // each string's text between "< " and "> "
  std::vector<std::vector<uint8_t>> bin;   // each token's bytes
  std::vector<std::pair<int, int>> heads;  // each token's length bytes
};

Strings split(const std::string& whole, bool binary) {
  Strings s;
  // The identity procedures after a rendering table hold strings of their own.
  const std::string t = whole.substr(0, whole.find("\r{ "));
  size_t at = t.find("[ ", t.find("\r"));
  while (at < t.size()) {
    if (binary) {
      at = t.find('\x90', at);
      if (at == std::string::npos) break;
      const int lo = static_cast<uint8_t>(t[at + 1]), hi = static_cast<uint8_t>(t[at + 2]);
      const size_t n = lo + 256 * hi;
      s.heads.push_back({lo, hi});
      s.bin.emplace_back(t.begin() + at + 3, t.begin() + at + 3 + n);
      at += 3 + n;
    } else {
      at = t.find("< ", at);
      if (at == std::string::npos) break;
      size_t end = t.find("> ", at);
      s.hex.push_back(t.substr(at + 2, end - at - 2));
      at = end + 2;
    }
  }
  return s;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find('\r', at);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::vector<uint8_t> hex_bytes(const std::string& s) {
  std::vector<uint8_t> out;
  auto val = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t k = 0; k + 1 < s.size(); ++k) {
    if (s[k] == '\r') continue;
    out.push_back(static_cast<uint8_t>(val(s[k]) * 16 + val(s[k + 1])));
    ++k;
  }
  return out;
}

// The 33-entry gray-axis table of a generated procedure: the hex string
// after "< \r" in text form, else the first binary string token, which must
// hold 33 bytes. Empty if the binary token has another length.
std::vector<uint8_t> gray_axis_table(const std::string& t, bool hex) {
  if (hex) {
    const size_t at = t.find("< \r") + 3;
    return hex_bytes(t.substr(at, t.find('\r', at) - at));
  }
  const size_t at = t.find('\x90');
  EXPECT_EQ(t[at + 1], 33);
  if (t[at + 1] != 33) return {};
  return std::vector<uint8_t>(t.begin() + at + 3, t.begin() + at + 3 + 33);
}

TEST_F(Sampled, TableShapesInBothForms) {
  struct Row {
    int inputs;
    uint16_t g;
    uint16_t n;
    int32_t mode;
    const char* head;
    size_t strings;
    size_t string_bytes;
    const char* why;
  } rows[] = {
      {3, 33, 4, 0, "/RenderTable [ 33 33 33 \r[ ", 33, 4356,
       "rendering table, 4 outputs, large grid: planes of 33 x 33 x 4"},
      {3, 17, 3, 1, "/Table [ 17 17 17 \r[ ", 17, 867, "colour-space table of 17 points"},
      {4, 9, 3, 1, "/Table [ 9 9 9 9 \r[ ", 81, 243, "four inputs: 9 groups of 9 strings"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    void* state = uniform_state(row.inputs, row.g, row.n);
    size_t nodes = 1;
    for (int k = 0; k < row.inputs; ++k) nodes *= row.g;
    const std::vector<uint8_t> grid = pattern(nodes * row.n);
    uint32_t hex_word = 5;
    const std::string hex = write(row.inputs, state, row.n, row.mode, &hex_word);
    EXPECT_EQ(hex_word, 0u) << "any word but 1 is hexadecimal and reads back 0";
    uint32_t bin_word = 1;
    const std::string bin = write(row.inputs, state, row.n, row.mode, &bin_word);
    EXPECT_EQ(bin_word, 1u);
    kill(row.inputs, state);
    for (const std::string* t : {&hex, &bin}) {
      EXPECT_EQ(t->compare(0, std::strlen(row.head), row.head), 0) << t->substr(0, 40);
      EXPECT_EQ(t->substr(t->size() - 7), "] def \r");
    }
    const Strings h = split(hex, false);
    ASSERT_EQ(h.hex.size(), row.strings);
    std::vector<uint8_t> from_hex;
    for (const std::string& s : h.hex) {
      const std::vector<std::string> ls = lines(s);
      ASSERT_EQ(ls.size(), row.g);
      for (const std::string& l : ls) ASSERT_EQ(l.size(), 2u * row.g * row.n);
      const std::vector<uint8_t> b = hex_bytes(s);
      from_hex.insert(from_hex.end(), b.begin(), b.end());
    }
    const Strings b = split(bin, true);
    ASSERT_EQ(b.bin.size(), row.strings);
    std::vector<uint8_t> from_bin;
    for (size_t k = 0; k < b.bin.size(); ++k) {
      ASSERT_EQ(b.bin[k].size(), row.string_bytes);
      EXPECT_EQ(b.heads[k].first + 256 * b.heads[k].second, static_cast<int>(row.string_bytes));
      from_bin.insert(from_bin.end(), b.bin[k].begin(), b.bin[k].end());
    }
    EXPECT_EQ(from_hex, grid) << "hexadecimal strings hold the grid, first input slowest";
    EXPECT_EQ(from_bin, grid) << "binary tokens hold the same bytes";
    if (row.mode == 0) {
      EXPECT_NE(hex.find("] 4 \r{ 1.0 0.0"), std::string::npos) << "count, then the procedures";
    }
  }
}

TEST_F(Sampled, RenderTableTokenLengthBytes) {
  void* state = uniform_state(3, 33, 4);
  uint32_t word = 1;
  const std::string bin = write(3, state, 4, 0, &word);
  kill(3, state);
  const Strings b = split(bin, true);
  ASSERT_EQ(b.heads.size(), 33u);
  for (auto h : b.heads) EXPECT_EQ(h, std::make_pair(4, 17)) << "4356 = 17 x 256 + 4";
}

TEST_F(Sampled, WritersReadTheStateNotTheFlags) {
  struct Row {
    int inputs;
    uint16_t g;
    uint16_t n;
    uint32_t n_given;
    int32_t mode;
    int want;
    const char* why;
  } rows[] = {
      {3, 9, 3, 3, 1, zylErrNotImplemented, "three inputs are composed on 17 or 33 points"},
      {4, 33, 3, 3, 1, zylErrNotImplemented, "four inputs on 9 or 17 points"},
      {3, 17, 5, 5, 0, zylErrNotImplemented, "no rendering table of more than 4 outputs"},
      {3, 17, 4, 4, 1, zylErrNotImplemented, "a colour-space table holds Lab: 3 outputs"},
      {3, 17, 3, 4, 0, zylErrNotImplemented, "the caller's count differs from the state's"},
      {3, 17, 3, 3, 0, zylOK, "a matching rendering table"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    void* state = uniform_state(row.inputs, row.g, row.n);
    uint32_t word = 0;
    int rc = -1;
    write(row.inputs, state, row.n_given, row.mode, &word, &rc);
    EXPECT_EQ(rc, row.want);
    kill(row.inputs, state);
  }
  char* text = nullptr;
  uint32_t length = 0, entries = 0, word = 0;
  EXPECT_EQ(MV(genPS2fromXform)(words(), nullptr, 0, 3, 3, &text, &length, &entries, 1, &word),
            zylErrMissing);
  EXPECT_EQ(MV(genPS2fromXform)(nullptr, nullptr, 0, 3, 3, &text, &length, &entries, 1, &word),
            zylErrNoContext);
  void* state = uniform_state(3, 17, 3);
  EXPECT_EQ(MV(genPS2fromXform)(words(), state, 0, 3, 3, &text, &length, &entries, 1, nullptr),
            zylErrBadArgument);
  kill(3, state);
}

TEST_F(Sampled, ByteConversions) {
  struct Row {
    uint16_t v;
    uint8_t want;
    const char* why;
  } hq[] = {
      {2047, 255, "256 capped"}, {2035, 254, "rounded down"}, {12, 2, "rounded up"},
      {3, 0, "below half a step"}, {0, 0, "zero"},
  };
  for (const Row& r : hq) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(tw::postscript::hq_byte(r.v), r.want);
  }
  // L* to Y: the last entries of the kernels' own tables give 255, and the
  // 16-bit form clamps its signed index.
  uint16_t table8[256], table11[2048];
  for (int k = 0; k < 256; ++k) table8[k] = static_cast<uint16_t>(k * 4);
  table8[255] = 1023;
  for (int k = 0; k < 2048; ++k) table11[k] = static_cast<uint16_t>(k / 2);
  table11[0] = 7;
  table11[2047] = 1100;
  uint8_t nodes8[6] = {255, 1, 2, 10, 3, 4};
  MV(genPS2L2y)(nodes8, table8, 2);
  EXPECT_EQ(nodes8[0], 255) << "entry 1023 gives 255";
  EXPECT_EQ(nodes8[3], 10);
  EXPECT_EQ(nodes8[1], 1) << "other entries untouched";
  struct HQRow {
    uint16_t entry;
    uint16_t want;
    const char* why;
  } rows[] = {
      {2047, 255, "entry 1100 >> 2 = 275, capped to 255"},
      {0x8000, 1, "a negative index reads the first entry (7 >> 2)"},
      {0xFFFF, 1, "-1 reads the first entry"},
      {4000, 255, "past the table reads its last entry"},
      {0x0708, 0x0700 | (900 >> 2), "the byte replaces the low byte only"},
  };
  for (const HQRow& r : rows) {
    SCOPED_TRACE(r.why);
    uint16_t node[3] = {r.entry, 11, 12};
    MV(genPS2L2yHQ)(node, table11, 1);
    EXPECT_EQ(node[0], r.entry == 0x0708 ? r.want : ((r.entry & 0xff00) | r.want));
    EXPECT_EQ(node[1], 11);
  }
  // The kernels' own tables end at Y = 100.
  EXPECT_EQ(tw::postscript::l_star_byte(table8, 255), 255);
}

TEST_F(Sampled, GrayAxisSamples) {
  struct Row {
    int i;
    float x, y, z;
    const char* why;
  } rows[] = {
      {0, 0.0f, 0.0f, 0.0f, "black"},
      {1, 3.013125f, 3.125f, 2.5778125f, "the first step, t = 1/32"},
      {16, 48.21f, 50.0f, 41.245f, "half way"},
      {32, 96.42f, 100.0f, 82.49f, "the D50 white"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    float xyz[3];
    tw::postscript::gray_axis_sample(r.i, xyz);
    EXPECT_FLOAT_EQ(xyz[0], r.x);
    EXPECT_FLOAT_EQ(xyz[1], r.y);
    EXPECT_FLOAT_EQ(xyz[2], r.z);
  }
}

TEST_F(Sampled, GrayAxisProcedure) {
  std::vector<zylExColor16> colours(33);
  for (int k = 0; k < 33; ++k) colours[k].channel[0] = static_cast<uint16_t>(k == 32 ? 0xffff : k * 0x0800 + 0x7f);
  std::vector<char> buf(4096);
  tw::postscript::TextAppender hex(buf.data(), 4096);
  tw::postscript::make1dCrdData(hex, colours.data(), 33, 0);
  const std::string h(buf.data(), hex.length());
  EXPECT_NE(h.find("< \r00081018"), std::string::npos) << "high bytes of channel 0";
  EXPECT_EQ(h.substr(h.size() - 8), "} bind \r");
  std::vector<char> buf2(4096);
  tw::postscript::TextAppender bin(buf2.data(), 4096);
  tw::postscript::make1dCrdData(bin, colours.data(), 33, 1);
  const std::string b(buf2.data(), bin.length());
  const size_t at = b.find('\x90');
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(b[at + 1], 33);
  EXPECT_EQ(b[at + 2], 0);
  EXPECT_EQ(static_cast<uint8_t>(b[at + 3 + 32]), 0xff) << "the white sample";
}

}  // namespace

namespace {

const std::string kGhostscriptIcc = "/usr/share/color/icc/ghostscript/";

zylProfile* open_profile(zylContext* context, const std::string& path) {
  zylProfile* p = nullptr;
  EXPECT_EQ(tw_test::open_from_file(context, path, zylAccessRead, &p), zylOK);
  return p;
}

// Every allocation of the sampled road failed in turn: each failure is
// reported, nothing stays allocated (the composed transform included), and
// the caller's text stays unset.
TEST_F(Sampled, RoadFailsCleanlyAtEveryAllocation) {
  const std::string path = kGhostscriptIcc + "default_cmyk.icc";
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(path), "Ghostscript's default_cmyk.icc");
  zylProfile* p = open_profile(context_, path);
  ASSERT_NE(p, nullptr);
  for (int rendering = 0; rendering < 2; ++rendering) {
    SCOPED_TRACE(rendering ? "rendering dictionary" : "colour space");
    // One clean run counts the attempts; then each one is failed in turn,
    // and each failure is reported as such: the road needs every block it
    // asks for.
    auto run = [&](long fail, int* rc) {
      const long live = counting_.live;
      if (fail > 0) fail_allocation_after(fail);
      char* text = nullptr;
      uint32_t length = 0, binary = 1;
      *rc = rendering ? MV(genPS2CRD)(words(), p, 1, &text, &length, &binary)
                      : MV(genPS2ColorSpace)(words(), p, &text, &length, &binary);
      counting_.failAt = 0;
      if (*rc == zylOK) {
        EXPECT_NE(text, nullptr);
        MV(disposePS2CRD)(words(), text);
      } else {
        EXPECT_EQ(text, nullptr);
      }
      EXPECT_EQ(counting_.live, live) << "failing allocation " << fail << " leaked (rc " << *rc << ")";
    };
    const long before = counting_.attempts;
    int rc = -1;
    run(0, &rc);
    ASSERT_EQ(rc, zylOK);
    const long total = counting_.attempts - before;
    int failures = 0;
    for (long n = 1; n <= total; ++n) {
      run(n, &rc);
      EXPECT_EQ(rc, zylErrNoMemory) << "allocation " << n;
      if (rc != zylOK) ++failures;
    }
    EXPECT_EQ(failures, total);
  }
  ZYL_CloseProfile(context_, p);
}

// A gray device's rendering procedures, sampled along the gray axis of a
// real gray profile: three procedures of 33 entries, dark to light. The
// legacy build samples through a chain of its own and writes hexadecimal
// procedures only.
TEST_F(Sampled, GrayAxisOfAGrayProfile) {
  const std::string path = kGhostscriptIcc + "default_gray.icc";
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(path), "Ghostscript's default_gray.icc");
  zylProfile* p = open_profile(context_, path);
  ASSERT_NE(p, nullptr);
  void* mapping = nullptr;
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, p, 3, 1, &mapping), zylOK);
  for (uint32_t form : {0u, 1u}) {
    SCOPED_TRACE(form);
    char* text = nullptr;
    uint32_t length = 0, entries = 0, binary = form;
    const int rc = MV(genPS2fromXform1D)(words(), nullptr, 0x2, 3, 1, &text, &length, &entries,
                                         0, &binary, 0, static_cast<zylProfileMapping*>(mapping));
    ASSERT_EQ(rc, zylOK);
    const bool hex = TW_LEGACY || form == 0;
    EXPECT_EQ(binary, hex ? 0u : 1u);
    EXPECT_EQ(entries, 0u) << "the procedures fill an array; no entry of their own";
    const std::string t(text, length);
    tw::ctx_free(context_, text);
    size_t procedures = 0;
    for (size_t at = t.find("{ 1.0 0.0"); at != std::string::npos; at = t.find("{ 1.0 0.0", at + 1))
      ++procedures;
    EXPECT_EQ(procedures, 3u);
    const std::vector<uint8_t> table = gray_axis_table(t, hex);
    ASSERT_EQ(table.size(), 33u);
    EXPECT_LT(table.front(), 16) << "black";
    EXPECT_GT(table.back(), 240) << "white";
    for (size_t k = 1; k < table.size(); ++k) EXPECT_GE(table[k] + 2, table[k - 1]) << k;
  }
  ZYL_DisposeMapping(context_, mapping);
  ZYL_CloseProfile(context_, p);
}

// The gray axis through a chain of our own (the legacy build's way) of a
// gray printer whose device value is the L* code: each sample gives the L*
// of its Y, at 8 and at 11 bits; and where the build has colorimetric-to-
// device transforms, sampling through one gives the same bytes.
TEST_F(Sampled, GrayAxisThroughAChainOfOurOwn) {
  const std::vector<uint8_t> bytes = tw_test::gray_lab_printer_profile();
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_memory(context_, bytes, zylAccessRead, &p), zylOK);
  void* mapping = nullptr;
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, p, 3, 1, &mapping), zylOK);
  for (uint32_t flags : {0u, 0x10u}) {
    SCOPED_TRACE(flags);
    uint16_t pixels[4 * tw::postscript::kGrayAxisSamples];
    bool eleven_bit = false;
    ASSERT_EQ(tw::postscript::sample_gray_axis_chain(
                  words(), static_cast<zylProfileMapping*>(mapping), flags, pixels, &eleven_bit),
              zylOK);
    EXPECT_EQ(eleven_bit, flags != 0);
    zylExColor16 colours[tw::postscript::kGrayAxisSamples] = {};
    const int transform_rc =
        tw::postscript::sample_gray_axis(words(), p, flags, 1, colours);
    EXPECT_EQ(transform_rc, TW_LEGACY ? zylErrNotImplemented : zylOK);
    for (int i = 0; i < tw::postscript::kGrayAxisSamples; ++i) {
      float xyz[3];
      tw::postscript::gray_axis_sample(i, xyz);
      const double y = xyz[1] / 100.0;
      const double l_star = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y;
      const double got = eleven_bit ? pixels[4 * i + 3] * 255.0 / 2047.0 : pixels[4 * i + 3];
      EXPECT_NEAR(got, l_star * 2.55, 2.0) << "sample " << i;
      if (transform_rc == zylOK) {
        EXPECT_NEAR(got, colours[i].channel[0] >> 8, 2.0) << "sample " << i;
      }
    }
  }
  ZYL_DisposeMapping(context_, mapping);
  ZYL_CloseProfile(context_, p);
}

// The gray rendering dictionary with every allocation failed in turn (in
// the legacy build through its own chain): each failure is reported,
// nothing stays allocated, and no text is returned.
TEST_F(Sampled, GrayRenderingFailsCleanlyAtEveryAllocation) {
  const std::vector<uint8_t> bytes = tw_test::gray_lab_printer_profile();
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_memory(context_, bytes, zylAccessRead, &p), zylOK);
  auto run = [&](long fail) {
    const long live = counting_.live;
    if (fail > 0) fail_allocation_after(fail);
    char* text = nullptr;
    uint32_t length = 0, binary = 0;
    const int rc = MV(genPS2CRD)(words(), p, 1, &text, &length, &binary);
    counting_.failAt = 0;
    if (rc == zylOK) {
      EXPECT_NE(text, nullptr);
      MV(disposePS2CRD)(words(), text);
    } else {
      EXPECT_EQ(rc, zylErrNoMemory) << "allocation " << fail;
      EXPECT_EQ(text, nullptr);
    }
    EXPECT_EQ(counting_.live, live) << "allocation " << fail;
    return rc;
  };
  const long before = counting_.attempts;
  ASSERT_EQ(run(0), zylOK);
  const long total = counting_.attempts - before;
  for (long n = 1; n <= total; ++n) EXPECT_NE(run(n), zylOK) << "allocation " << n;
  ZYL_CloseProfile(context_, p);
}

}  // namespace

namespace {

// A one-input state from the kernels' own Inits: a Lab grid of g nodes whose
// L* rises from 0 to 255 (8-bit) or 0 to 2047 (11-bit).
void* one_input_state(unsigned long* context, zylContext* ctx, bool hq, uint16_t g, uint16_t n) {
  void* state = nullptr;
  if (!hq) {
    auto* grid = static_cast<uint8_t*>(tw::ctx_alloc(ctx, size_t(g) * n));
    for (int k = 0; k < g * n; ++k) grid[k] = static_cast<uint8_t>(k % n == 0 ? (k / n) * 255 / (g - 1) : 128);
    zylInitTetraIntrpType r{};
    r.inChannels = 1, r.inBits = 8, r.outChannels = n, r.outBits = 8, r.gridPoints = g;
    r.gridTable = grid;
    EXPECT_EQ(ZYL_Init1DtoNDIntrp(context, &r, &state), zylOK);
  } else {
    auto* grid = static_cast<uint16_t*>(tw::ctx_alloc(ctx, size_t(g) * n * 2));
    for (int k = 0; k < g * n; ++k)
      grid[k] = static_cast<uint16_t>(k % n == 0 ? (k / n) * 2047 / (g - 1) : 1024);
    zylInitIntrpHQType r{};
    r.inChannels = 1, r.inBits = 11, r.outChannels = n, r.outBits = 11, r.gridPoints = g;
    r.gridTable = grid;
    EXPECT_EQ(ZYL_Init1DtoNDIntrpHQ(context, &r, &state), zylOK);
  }
  return state;
}

TEST_F(Sampled, DecodeAOfAOneInputGrid) {
  struct Row {
    bool hq;
    uint16_t n;
    int want;
    const char* why;
  } rows[] = {
      {false, 3, zylOK, "8-bit Lab grid: L* through the state's L*-to-Y table"},
      {true, 3, zylOK, "11-bit Lab grid: signed index, clamped, to Y"},
      {false, 4, zylErrNotImplemented, "nodes of other than 3 entries have no /DecodeA form"},
      {true, 1, zylErrNotImplemented, "one output: refused, nothing read past the nodes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    void* state = one_input_state(words(), context_, row.hq, 33, row.n);
    ASSERT_NE(state, nullptr);
    for (uint32_t form : {0u, 1u}) {
      char* text = nullptr;
      uint32_t length = 0, entries = 0, binary = form;
      auto* w = row.hq ? MV(genPS2fromXform1DHQ) : MV(genPS2fromXform1D);
      const int rc = w(words(), state, 0x2, 1, row.n, &text, &length, &entries, 1, &binary,
                       0x4C616220 /* 'Lab ' */, nullptr);
      EXPECT_EQ(rc, row.want);
      if (rc != zylOK) continue;
      EXPECT_EQ(entries, 1u);
      const std::string t(text, length);
      tw::ctx_free(context_, text);
      EXPECT_EQ(t.compare(0, 10, "/DecodeA \r"), 0);
      EXPECT_EQ(t.substr(t.size() - 5), "def \r");
      const std::vector<uint8_t> table = gray_axis_table(t, form == 0);
      ASSERT_EQ(table.size(), 33u);
      EXPECT_EQ(table.front(), 0) << "L* 0 is Y 0";
      EXPECT_EQ(table.back(), 255) << "L* 100 is Y 100";
      for (size_t k = 1; k < 33; ++k) EXPECT_GE(table[k], table[k - 1]);
      EXPECT_LT(table[16], 64) << "L* 50 is Y 18.4, far below half";
    }
    if (row.hq) ZYL_Kill1DtoNDIntrpHQ(words(), state);
    else ZYL_Kill1DtoNDIntrp(words(), state);
  }
}

}  // namespace

namespace {

// An 11-bit grid through the high-quality writers: each byte is the entry
// rounded to 8 bits, and the grid read through the state is the one Init got.
TEST_F(Sampled, HighQualityTablesRoundTheirEntries) {
  for (int inputs : {3, 4}) {
    SCOPED_TRACE(inputs);
    const uint16_t g = inputs == 3 ? 17 : 9, n = 3;
    size_t entries_n = n;
    for (int k = 0; k < inputs; ++k) entries_n *= g;
    auto* grid = static_cast<uint16_t*>(tw::ctx_alloc(context_, entries_n * 2));
    std::vector<uint8_t> want(entries_n);
    for (size_t k = 0; k < entries_n; ++k) {
      grid[k] = static_cast<uint16_t>((k * 37) % 2048);
      want[k] = tw::postscript::hq_byte(grid[k]);
    }
    zylInitIntrpHQType r{};
    r.inChannels = static_cast<uint16_t>(inputs), r.inBits = 11, r.outChannels = n;
    r.outBits = 11, r.gridPoints = g, r.gridTable = grid;
    void* state = nullptr;
    ASSERT_EQ(inputs == 3 ? ZYL_Init3DtoNDTetraIntrpHQ(words(), &r, &state)
                          : ZYL_Init4DtoNDTetraIntrpHQ(words(), &r, &state),
              zylOK);
    char* text = nullptr;
    uint32_t length = 0, entries = 0, binary = 1;
    auto* w = inputs == 3 ? MV(genPS2fromXformHQ) : MV(genPS2fromXform4DHQ);
    ASSERT_EQ(w(words(), state, 0x10, inputs, n, &text, &length, &entries, 1, &binary), zylOK);
    const std::string t(text, length);
    tw::ctx_free(context_, text);
    const Strings b = split(t, true);
    std::vector<uint8_t> got;
    for (const auto& s : b.bin) got.insert(got.end(), s.begin(), s.end());
    EXPECT_EQ(got, want);
    if (inputs == 3) ZYL_Kill3DtoNDTetraIntrpHQ(words(), state);
    else ZYL_Kill4DtoNDTetraIntrpHQ(words(), state);
  }
}

}  // namespace

namespace {

// A profile whose private flag word asks for larger grids gives a 17-point
// table or an error, whichever allocation fails: never the 9-point table of
// a profile without the word, which a lost private block would give.
TEST_F(Sampled, LargeGridFlagSurvivesEveryAllocationFailure) {
  const std::string path = kGhostscriptIcc + "default_cmyk.icc";
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(path), "Ghostscript's default_cmyk.icc");
  std::vector<uint8_t> block;
  ASSERT_TRUE(tw_test::read_file(path, &block));
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_memory(context_, block, zylAccessReadWrite, &p), zylOK);
  ASSERT_EQ(tw_test::set_header_intent_flag_word(context_, p, 0x20), zylOK);
  // One clean run counts the attempts; then each one is failed in turn.
  auto run = [&](long fail) {
    const long live = counting_.live;
    if (fail > 0) fail_allocation_after(fail);
    char* text = nullptr;
    uint32_t length = 0, binary = 1;
    const int rc = MV(genPS2ColorSpace)(words(), p, &text, &length, &binary);
    counting_.failAt = 0;
    if (rc == zylOK) {
      const std::string t(text, length);
      MV(disposePS2ColorSpace)(words(), text);
      EXPECT_NE(t.find("/Table [ 17 17 17 17 "), std::string::npos) << "allocation " << fail;
    } else {
      EXPECT_EQ(rc, zylErrNoMemory) << "allocation " << fail;
      EXPECT_EQ(text, nullptr);
    }
    EXPECT_EQ(counting_.live, live) << "allocation " << fail;
    return rc;
  };
  const long before = counting_.attempts;
  ASSERT_EQ(run(0), zylOK);
  const long total = counting_.attempts - before;
  int failures = 0;
  for (long n = 1; n <= total; ++n)
    if (run(n) != zylOK) ++failures;
  EXPECT_GT(failures, 0);
  ZYL_CloseProfile(context_, p);
}

}  // namespace

namespace {

// The bytes of the binary string tokens that follow `key`, in order.
std::vector<uint8_t> token_bytes(const std::string& t, const std::string& key) {
  std::vector<uint8_t> out;
  size_t at = t.find(key);
  while (at != std::string::npos && (at = t.find('\x90', at)) != std::string::npos) {
    const size_t n = static_cast<uint8_t>(t[at + 1]) + 256 * static_cast<uint8_t>(t[at + 2]);
    if (at + 3 + n > t.size()) break;
    out.insert(out.end(), t.begin() + at + 3, t.begin() + at + 3 + n);
    at += 3 + n;
  }
  return out;
}

// A display profile whose white is D65 is sampled into a 17-point table of
// Lab bytes. Its dark nodes keep the lightness of their colour: the curves
// are not cut to 8 bits of linear light before the matrix (which left sRGB
// 16, 32, 16 at L* 5.5 instead of 10.4), and a dark green stays green.
TEST_F(Sampled, DarkNodesOfADisplayProfileKeepLightnessAndHue) {
  const std::string path = kGhostscriptIcc + "srgb.icc";
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_usable(path), "Ghostscript's srgb.icc");
  zylProfile* p = open_profile(context_, path);
  ASSERT_NE(p, nullptr);
  char* text = nullptr;
  uint32_t length = 0, binary = 1;
  ASSERT_EQ(MV(genPS2ColorSpace)(words(), p, &text, &length, &binary), zylOK);
  const std::string csa(text, length);
  MV(disposePS2ColorSpace)(words(), text);
  ZYL_CloseProfile(context_, p);
  const int g = 17;
  const std::vector<uint8_t> table = token_bytes(csa, "/Table [ 17 17 17 ");
  ASSERT_EQ(table.size(), size_t(g) * g * g * 3);
  // L* of an sRGB colour from the published curve and luminance weights.
  // The CIE 1994 adaptation to D50 darkens dark colours a little (its noise
  // term; 1.7 L* at 32, 32, 32); the 8-bit curves took 4 to 5.
  auto l_star = [](const int rgb[3]) {
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    double y = 0;
    for (int c = 0; c < 3; ++c) {
      const double v = rgb[c] / 255.0;
      y += weight[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
  };
  struct Row {
    int rgb[3];
    int a_sign;  // -1 green, +1 red, 0 neutral
    const char* why;
  } rows[] = {
      {{16, 32, 16}, -1, "a dark green (was L* 5.5, a* 0)"},
      {{32, 16, 0}, 1, "a dark brown (was L* 2.4, a* 0)"},
      {{32, 32, 32}, 0, "a dark gray (was L* 8.6)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const size_t node = (size_t(row.rgb[0] / 16) * g + row.rgb[1] / 16) * g + row.rgb[2] / 16;
    const double l = table[3 * node] / 2.55, a = table[3 * node + 1] - 128.0;
    EXPECT_NEAR(l, l_star(row.rgb), 2.0);
    if (row.a_sign == 0) {
      EXPECT_NEAR(a, 0.0, 2.0);
    } else {
      EXPECT_GT(a * row.a_sign, 5.0);
    }
  }
}

}  // namespace
