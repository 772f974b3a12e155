// Tag readers on small profiles built byte by byte: structure checks of
// lookup tables, the table, curve and matrix readers, the model chooser and
// the small-tag readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <list>

#include "corpus.h"
#include "engine_fixture.h"
#include "profile/readers_internal.h"

namespace tw::profile::test {
namespace {


// Byte builder for tag bodies: each writer appends to b through put_be32 or put_be16 or a plain
// push and returns the Tag, so the calls chain; the finished b is what profile_with stores as a
// tag.
struct Tag {
  ByteVec b;
  Tag& w32(uint32_t v) { put_be32(b, v); return *this; }
  Tag& w16(uint16_t v) { put_be16(b, v); return *this; }
  Tag& w8(uint8_t v) { b.push_back(v); return *this; }
  Tag& fill(size_t n, uint8_t v = 0) { b.insert(b.end(), n, v); return *this; }
  // Appends count tables of 256 bytes, each holding 0..255 in order, so every channel's table maps
  // each byte to itself; lut8 uses it for both its input and its output tables.
  Tag& ramp8(unsigned count) {
    for (unsigned c = 0; c < count; ++c)
      for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i));
    return *this;
  }
};

// Raises b to e by repeated multiplication in 64 bits, and e of 0 gives 1; the builders use it for
// grid sizes such as 3^3 x 4 = 108, which would still be exact where a 32-bit product wraps.
uint64_t ipow64(uint64_t b, unsigned e) {
  uint64_t v = 1;
  while (e--) v *= b;
  return v;
}

// The 'mft1' layout: type word, reserved word, input, output and grid-point counts and a pad byte,
// then nine matrix words, 48 bytes in all; after that come in x 256 input bytes, g^in x out grid
// bytes and out x 256 output bytes. lut8(3, 3, 2) is 48 + 768 + 24 + 768 = 1608 bytes.
Tag lut8(unsigned in, unsigned out, unsigned g) {
  Tag t;
  t.w32(tw::four_cc("mft1")).w32(0).w8(uint8_t(in)).w8(uint8_t(out)).w8(uint8_t(g)).w8(0);
  // i % 4 == 0 holds for 0, 4 and 8, so 0x10000 lands on the diagonal of the row-major 3x3 matrix
  // and every other entry is 0.
  for (int i = 0; i < 9; ++i) t.w32(i % 4 == 0 ? 0x10000 : 0);
  t.ramp8(in);
  const uint64_t grid = ipow64(g, in) * out;
  // Grid byte i is the low byte of i x 7, so neighbouring samples differ and a copy taken from the
  // wrong offset shows up.
  for (uint64_t i = 0; i < grid; ++i) t.w8(uint8_t(i * 7));
  t.ramp8(out);
  return t;
}

// The 'mft2' layout has the same 48-byte head, then 16-bit input and output entry counts, in x
// in_entries input words, g^in x out grid words and out x out_entries output words, all 16 bits
// wide.
Tag lut16(unsigned in, unsigned out, unsigned g, unsigned in_entries, unsigned out_entries) {
  Tag t;
  t.w32(tw::four_cc("mft2")).w32(0).w8(uint8_t(in)).w8(uint8_t(out)).w8(uint8_t(g)).w8(0);
  for (int i = 0; i < 9; ++i) t.w32(i % 4 == 0 ? 0x10000 : 0);
  t.w16(uint16_t(in_entries)).w16(uint16_t(out_entries));
  for (unsigned c = 0; c < in; ++c)
    for (unsigned i = 0; i < in_entries; ++i) t.w16(uint16_t((in_entries > 1 ? i * 65535 / (in_entries - 1) : 0) ^ c));
  const uint64_t grid = ipow64(g, in) * out;
  // Grid word i is the low 16 bits of i x 1001; TablesAndGrid reads word 107 back.
  for (uint64_t i = 0; i < grid; ++i) t.w16(uint16_t(i * 1001));
  for (unsigned c = 0; c < out; ++c)
    for (unsigned i = 0; i < out_entries; ++i) t.w16(uint16_t(i * 3 + c));
  return t;
}

// A 'curv' body of 12 + 2n bytes: type, reserved, count n and n 16-bit entries. n of 0 has no
// entries, n of 1 stores only first, and any larger n stores a ramp from 0 to 65535.
Tag curv(uint32_t n, uint16_t first = 0x0233) {
  Tag t;
  t.w32(tw::four_cc("curv")).w32(0).w32(n);
  for (uint32_t i = 0; i < n; ++i) t.w16(n == 1 ? first : uint16_t(i * 65535 / (n - 1)));
  return t;
}

// A 'para' body: type word, reserved word, 16-bit function type, 16 reserved bits, then one word
// per parameter, 12 + 4 x count bytes.
Tag para(uint16_t type, std::initializer_list<uint32_t> p) {
  Tag t;
  t.w32(tw::four_cc("para")).w32(0).w16(type).w16(0);
  for (uint32_t v : p) t.w32(v);
  return t;
}

// 'mAB ' with B curves only (3 in, 3 out); the curves have odd entry
// counts so that the elements are separated by padding.
Tag mab_b_only(uint8_t in = 3) {
  // The header is 32 bytes: type, reserved, input count, 3 outputs, two pad bytes and five offset
  // words, of which only the first is set, to 32, just past the header.
  Tag t;
  t.w32(tw::four_cc("mAB ")).w32(0).w8(in).w8(3).w16(0).w32(32).w32(0).w32(0).w32(0).w32(0);
  for (int c = 0; c < 3; ++c) {
    // curv(3) is 18 bytes and fill(2) brings each element to 20, so the second and third curves
    // start on 4-byte boundaries at 52 and 72.
    Tag e = curv(3);
    t.b.insert(t.b.end(), e.b.begin(), e.b.end());
    t.fill(2);
  }
  return t;
}

// Sets only the fourth offset word. The element holds three grid-point counts, 13 zero bytes
// completing a 16-byte count array, a precision byte of 2 and three pad bytes, then points^3 x 3
// 16-bit samples; mab_clut(3) carries 81 samples, 162 bytes, for 214 bytes in all.
Tag mab_clut(uint8_t points, uint32_t clut_offset = 32) {
  Tag t;
  t.w32(tw::four_cc("mAB ")).w32(0).w8(3).w8(3).w16(0).w32(0).w32(0).w32(0).w32(clut_offset).w32(0);
  t.w8(points).w8(points).w8(points).fill(13).w8(2).fill(3);
  const uint64_t grid = ipow64(points, 3) * 3;
  for (uint64_t i = 0; i < grid; ++i) t.w16(uint16_t(i));
  return t;
}

struct Built {
  ByteVec bytes;
};

// A profile of the given class and space holding the tags.
ByteVec profile_with(uint32_t cls, uint32_t space, std::vector<TagShape> tags,
                     uint32_t pcs = tw::four_cc("XYZ "), uint32_t version = 0x02100000) {
  // Starts from build_profile and then overwrites the header words at bytes 12, 16 and 20 with the
  // class, colour space and PCS, so one tag list can be tried under any class.
  ProfileShape shape;
  shape.version = version;
  shape.tags = std::move(tags);
  ByteVec p = build_profile(shape);
  // Writes v with its most significant byte first.
  auto put = [&](size_t at, uint32_t v) {
    p[at] = uint8_t(v >> 24), p[at + 1] = uint8_t(v >> 16), p[at + 2] = uint8_t(v >> 8), p[at + 3] = uint8_t(v);
  };
  put(12, cls);
  put(16, space);
  put(20, pcs);
  return p;
}

// Fixture that opens memory profiles for reading, keeps their bytes alive and closes every profile
// it opened.
class ReadersTest : public EngineTest {
 protected:
  // Opens a memory profile for reading; closed by TearDown's caller.
  zylProfile* open(const ByteVec& bytes) {
    // held_ is a std::list, so pushing new buffers never moves earlier ones, and the descriptor's
    // pointer into held_.back() stays valid until the fixture is destroyed.
    held_.push_back(bytes);
    zylProfileDescriptor d = memory_descriptor(held_.back().data(), false);
    zylProfile* p = nullptr;
    // EXPECT rather than ASSERT, so a failed open is recorded while p is still pushed and
    // returned.
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &p, zylAccessRead), zylOK);
    opened_.push_back(p);
    return p;
  }
  // Closes each profile opened by the test before the base fixture's own teardown runs.
  void TearDown() override {
    for (zylProfile* p : opened_) ZYL_CloseProfile(context_, p);
    opened_.clear();
    EngineTest::TearDown();
  }
  // Builds a mapping request from direction, intent and an optional tag signature; model is always
  // 2 for these tests.
  zylMappingDescriptor mapping(uint32_t direction, uint32_t intent, uint32_t sig = 0) {
    zylMappingDescriptor d{};
    d.direction = direction;
    d.intent = intent;
    d.tagSignature = sig;
    d.model = 2;
    return d;
  }
  std::list<ByteVec> held_;
  std::vector<zylProfile*> opened_;
};

// Each row is stored as A2B0 of a scanner RGB profile and read through GetLutFromICProfile;
// success must report the tag's byte count, and every failure must reset both outputs.
TEST_F(ReadersTest, LookupTableStructureChecks) {
  Tag truncated = lut8(3, 3, 2);
  // Drops the last byte of the output tables: 1607 of the 1608 bytes.
  truncated.b.pop_back();
  // 9^10 x 15 grid samples wrap a 32-bit product to a small number.
  Tag wrapping;
  // Ten inputs, ten outputs and nine grid points, but only 4000 zero bytes after the 48-byte head,
  // fewer than the 5120 bytes that the input and output tables alone need.
  wrapping.w32(tw::four_cc("mft1")).w32(0).w8(10).w8(10).w8(9).w8(0).fill(36).fill(4000);
  Tag empty_ab;
  // Twelve header bytes and 20 zero bytes: all five offsets are zero, so no element is present.
  empty_ab.w32(tw::four_cc("mAB ")).w32(0).w8(3).w8(3).w16(0).fill(20);
  // The same B-curve tag but declaring 11 input channels.
  Tag wide_ab = mab_b_only(11);
  Tag long_curve;
  // The first offset points at 32, right after the 16 zero bytes that fill the other offset words.
  long_curve.w32(tw::four_cc("mAB ")).w32(0).w8(3).w8(3).w16(0).w32(32).fill(16);
  // The curve claims 70000 entries but carries only 64 bytes; the row expects zylErrMalformed, not
  // zylErrShortTag, so the entry limit is checked before the length.
  long_curve.w32(tw::four_cc("curv")).w32(0).w32(70000).fill(64);
  Tag clut_past_end = mab_clut(3);
  // Removes the last 16-bit grid sample, leaving 212 of the 214 bytes.
  clut_past_end.b.resize(clut_past_end.b.size() - 2);
  struct Row {
    const char* why;
    ByteVec tag;
    int code;
  } rows[] = {
      {"lut8", lut8(3, 3, 2).b, zylOK},
      {"lut8 one grid point", lut8(3, 3, 1).b, zylErrMalformed},
      {"lut8 two input channels", lut8(2, 3, 2).b, zylErrNotImplemented},
      {"lut8 eleven output channels", lut8(3, 11, 2).b, zylErrNotImplemented},
      {"lut8 one byte short", truncated.b, zylErrShortTag},
      {"lut8 grid size wrapping at 32 bits", wrapping.b, zylErrShortTag},
      {"lut16", lut16(3, 3, 3, 5, 7).b, zylOK},
      {"lut16 one input entry", lut16(3, 3, 2, 1, 2).b, zylErrMalformed},
      {"lutAtoB without elements", empty_ab.b, zylErrMalformed},
      {"lutAtoB with padded B curves only", mab_b_only().b, zylOK},
      {"lutAtoB of eleven inputs", wide_ab.b, zylErrNotImplemented},
      {"lutAtoB curve above 65535 entries", long_curve.b, zylErrMalformed},
      {"lutAtoB grid", mab_clut(3).b, zylOK},
      {"lutAtoB grid past the tag", clut_past_end.b, zylErrShortTag},
      {"lutAtoB grid of one point", mab_clut(1).b, zylErrMalformed},
      {"not a table", curv(0).b, zylErrMalformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylProfile* p = open(profile_with(tw::four_cc("scnr"), tw::four_cc("RGB "), {{tw::four_cc("A2B0"), row.tag}}));
    // Sentinels 1 and 7 make it visible whether a failing read resets the outputs to null and 0.
    void* tag = reinterpret_cast<void*>(1);
    unsigned long size = 7;
    EXPECT_EQ(MV(GetLutFromICProfile)(words(), p, mapping(2, 1), &tag, &size), row.code);
    if (row.code == zylOK) {
      // The buffer handed out is owned by the caller and is released with ctx_free.
      EXPECT_EQ(size, row.tag.size());
      tw::ctx_free(context_, tag);
    } else {
      EXPECT_EQ(tag, nullptr);
      EXPECT_EQ(size, 0u);
    }
  }
}

// The profile holds only A2B0 as lut8 and B2A1 as lut16, so the reported type shows which tag each
// direction and intent pair reached.
TEST_F(ReadersTest, TagChoiceByDirectionAndIntent) {
  zylProfile* in = open(profile_with(tw::four_cc("scnr"), tw::four_cc("RGB "), {{tw::four_cc("A2B0"), lut8(3, 3, 2).b},
                                                                  {tw::four_cc("B2A1"), lut16(3, 3, 2, 2, 2).b}}));
  long type = 0;
  EXPECT_EQ(MV(GetLutPrecision)(words(), in, mapping(2, 2), &type), zylOK);  // A2B1 absent: A2B0
  EXPECT_EQ(uint32_t(type), tw::four_cc("mft1"));
  // Direction 3 with intent 2 reaches B2A1, the lut16.
  EXPECT_EQ(MV(GetLutPrecision)(words(), in, mapping(3, 2), &type), zylOK);
  EXPECT_EQ(uint32_t(type), tw::four_cc("mft2"));
  // Direction 3 with intent 1 finds nothing: no fallback reaches B2A1 and the profile has no B2A0.
  EXPECT_EQ(MV(GetLutPrecision)(words(), in, mapping(3, 1), &type), zylErrTagNotFound);
  // Intent 5 is rejected as an argument before any tag is looked up, and a null words handle gives
  // zylErrNoContext.
  EXPECT_EQ(MV(GetLutPrecision)(words(), in, mapping(2, 5), &type), zylErrBadArgument);
  EXPECT_EQ(MV(GetLutPrecision)(nullptr, in, mapping(2, 1), &type), zylErrNoContext);
}

// A2B0 is lut8, A2B1 lut16 with four outputs, and A2B2 an 'mAB ' with B curves only; the intent in
// each mapping picks the tag.
TEST_F(ReadersTest, TablesAndGrid) {
  Tag l8 = lut8(3, 3, 2);
  zylProfile* p = open(profile_with(tw::four_cc("scnr"), tw::four_cc("RGB "),
                                    {{tw::four_cc("A2B0"), l8.b}, {tw::four_cc("A2B1"), lut16(3, 4, 3, 5, 7).b},
                                     {tw::four_cc("A2B2"), mab_b_only().b}}));
  void* tables = reinterpret_cast<void*>(1);
  unsigned short channels = 0, bpe = 0;
  unsigned long entries = 0;
  // Identity input tables of a lut8 are not handed out.
  ASSERT_EQ(MV(GetInputTables)(words(), p, mapping(2, 1), &tables, &channels, &entries, &bpe), zylOK);
  EXPECT_EQ(tables, nullptr);
  EXPECT_EQ(channels, 3);
  // Even with no table handed out, the shape is still reported: 3 channels of 256 one-byte
  // entries.
  EXPECT_EQ(entries, 256u);
  EXPECT_EQ(bpe, 1);
  ASSERT_EQ(MV(GetOutputTables)(words(), p, mapping(2, 1), &tables, &channels, &entries, &bpe), zylOK);
  ASSERT_NE(tables, nullptr);
  // Output tables start after the 48-byte head, 768 input bytes and 2^3 x 3 = 24 grid bytes.
  EXPECT_EQ(std::memcmp(tables, l8.b.data() + 48 + 768 + 24, 768), 0);
  tw::ctx_free(context_, tables);

  ASSERT_EQ(MV(GetInputTables)(words(), p, mapping(2, 2), &tables, &channels, &entries, &bpe), zylOK);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(entries, 5u);
  EXPECT_EQ(bpe, 2);
  // Channel 1 starts at entry 5, and entry 4 within it is the last one, 65535 ^ 1.
  EXPECT_EQ(static_cast<uint16_t*>(tables)[5 + 4], 65535 ^ 1);
  tw::ctx_free(context_, tables);
  ASSERT_EQ(MV(GetOutputTables)(words(), p, mapping(2, 2), &tables, &channels, &entries, &bpe), zylOK);
  EXPECT_EQ(channels, 4);
  EXPECT_EQ(entries, 7u);
  // Channel 3 starts at 7 x 3 = 21; its entry 6 is 6 x 3 + 3 = 21.
  EXPECT_EQ(static_cast<uint16_t*>(tables)[7 * 3 + 6], 6 * 3 + 3);
  tw::ctx_free(context_, tables);

  void* grid = nullptr;
  void* centre = reinterpret_cast<void*>(1);
  unsigned short points[10] = {}, in = 0, out = 0, precision = 0;
  // The signature in the mapping names A2B1 directly, overriding the intent's choice of A2B0.
  ASSERT_EQ(MV(GetCLUTTables)(words(), p, mapping(2, 1, tw::four_cc("A2B1")), &grid, &centre, points, &in,
                              &out, &precision),
            zylOK);
  EXPECT_EQ(centre, nullptr);
  EXPECT_EQ(points[0], 3);
  EXPECT_EQ(in, 3);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(precision, 2);
  // A2B1 has 3^3 x 4 = 108 grid words, so index 107 is the last.
  EXPECT_EQ(static_cast<uint16_t*>(grid)[107], uint16_t(107 * 1001));
  tw::ctx_free(context_, grid);
  // A lutAtoB without grid answers 0 and leaves every output alone.
  points[0] = 99;
  in = 99;
  ASSERT_EQ(MV(GetCLUTTables)(words(), p, mapping(2, 1, tw::four_cc("A2B2")), &grid, &centre, points, &in,
                              &out, &precision),
            zylOK);
  EXPECT_EQ(grid, nullptr);
  EXPECT_EQ(points[0], 99);
  EXPECT_EQ(in, 99);

  unsigned long size = 0;
  // A null buffer only asks for the size: the lut8 grid is 2^3 x 3 = 24 bytes.
  ASSERT_EQ(MV(GetCLUTParentTag)(words(), p, tw::four_cc("A2B0"), nullptr, &size, &precision), zylOK);
  EXPECT_EQ(size, 24u);
  std::vector<uint8_t> copy(24);
  // A buffer one byte smaller than the grid is refused rather than partly filled.
  size = 23;
  EXPECT_EQ(MV(GetCLUTParentTag)(words(), p, tw::four_cc("A2B0"), copy.data(), &size, &precision),
            zylErrBadArgument);
  size = 24;
  ASSERT_EQ(MV(GetCLUTParentTag)(words(), p, tw::four_cc("A2B0"), copy.data(), &size, &precision), zylOK);
  EXPECT_EQ(precision, 1);
  // The copy is the grid itself, found just past the 48-byte head and the 768 input bytes.
  EXPECT_EQ(std::memcmp(copy.data(), l8.b.data() + 48 + 768, 24), 0);
  // Unlike GetCLUTTables, which answers zylOK for a lutAtoB without grid, asking for that tag's
  // grid here is an error.
  EXPECT_EQ(MV(GetCLUTParentTag)(words(), p, tw::four_cc("A2B2"), nullptr, &size, &precision), zylErrMalformed);
}

// Injects an allocation failure at rising counts n until GetInputTables succeeds; every failing
// call must report zylErrNoMemory and leave tables null.
TEST_F(ReadersTest, TableReadersReleaseEverythingOnFailure) {
  zylProfile* p = open(profile_with(tw::four_cc("scnr"), tw::four_cc("RGB "), {{tw::four_cc("A2B0"), lut16(3, 3, 3, 5, 7).b}}));
  for (int n = 1; n < 12; ++n) {
    SCOPED_TRACE(n);
    void* tables = nullptr;
    unsigned short channels = 0, bpe = 0;
    unsigned long entries = 0;
    fail_allocation_after(n);
    int result = MV(GetInputTables)(words(), p, mapping(2, 1), &tables, &channels, &entries, &bpe);
    // The injection is cleared right after the call, before the result is checked or anything is
    // freed.
    counting_.failAt = 0;
    if (result == zylOK) {
      tw::ctx_free(context_, tables);
      break;
    }
    EXPECT_EQ(result, zylErrNoMemory);
    EXPECT_EQ(tables, nullptr);
  }
}

// Each row stores three RGB curves in a monitor profile; check, if set, inspects the table,
// gammas, entry count, curve types and parameters, and a row without it compares only the code.
TEST_F(ReadersTest, ToneCurves) {
  struct Row {
    const char* why;
    std::vector<TagShape> tags;
    int code;
    std::function<void(void*, const float*, unsigned short, const unsigned short*, const float*)> check;
  };
  Tag short_curve = curv(256);
  // The count stays 256, which needs 12 + 512 = 524 bytes, but only 100 remain.
  short_curve.b.resize(100);
  // Function type 3 with four parameters, where the parametric row gives type 3 five.
  Tag short_para = para(3, {0x20000, 0x10000, 0, 0});
  Row rows[] = {
      {"gammas", {{tw::four_cc("rTRC"), curv(0).b}, {tw::four_cc("gTRC"), curv(1).b}, {tw::four_cc("bTRC"), curv(1, 0x0100).b}},
       zylOK,
       [](void* t, const float* g, unsigned short, const unsigned short*, const float*) {
         EXPECT_EQ(t, nullptr);
         // curv(0) reads as gamma 1, one entry is read as a gamma of entry / 256, so the default
         // 0x0233 gives 0x233 / 256 and 0x0100 gives 1.
         EXPECT_EQ(g[0], 1.0f);
         EXPECT_EQ(g[1], float(0x233 / 256.0));
         EXPECT_EQ(g[2], 1.0f);
       }},
      {"tables", {{tw::four_cc("rTRC"), curv(16).b}, {tw::four_cc("gTRC"), curv(16).b}, {tw::four_cc("bTRC"), curv(16).b}},
       zylOK,
       [](void* t, const float*, unsigned short n, const unsigned short*, const float*) {
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(n, 16);
         // Index 16 + 15 is the last entry of the second 16-entry ramp.
         EXPECT_EQ(static_cast<uint16_t*>(t)[16 + 15], 65535);
       }},
      {"table and gamma mixed", {{tw::four_cc("rTRC"), curv(256).b}, {tw::four_cc("gTRC"), curv(1).b}, {tw::four_cc("bTRC"), curv(1).b}},
       zylErrCancelled, nullptr},
      {"curve longer than its tag", {{tw::four_cc("rTRC"), short_curve.b}, {tw::four_cc("gTRC"), curv(1).b}, {tw::four_cc("bTRC"), curv(1).b}},
       zylErrShortTag, nullptr},
      {"parametric", {{tw::four_cc("rTRC"), para(3, {0x24000, 0x10000, 0x8000, 0x4000, 0x2000}).b},
                      {tw::four_cc("gTRC"), para(0, {0x20000}).b}, {tw::four_cc("bTRC"), para(0, {0x20000}).b}},
       zylOK,
       [](void* t, const float* g, unsigned short, const unsigned short* types, const float* p) {
         EXPECT_EQ(t, nullptr);
         // 0x24000 / 65536 = 2.25 becomes the gamma, and the later words scale the same way:
         // 0x10000 to 1, 0x8000 to 0.5, 0x4000 to 0.25, 0x2000 to 0.125.
         EXPECT_EQ(g[0], 2.25f);
         EXPECT_EQ(types[0], 3);
         EXPECT_EQ(p[0], 1.0f);
         EXPECT_EQ(p[1], 0.5f);
         EXPECT_EQ(p[2], 0.25f);
         EXPECT_EQ(p[3], 0.125f);
         EXPECT_EQ(p[4], 0.0f);
         EXPECT_EQ(p[6], 0.0f);
       }},
      {"parameters past the tag", {{tw::four_cc("rTRC"), short_para.b}, {tw::four_cc("gTRC"), para(0, {1}).b}, {tw::four_cc("bTRC"), para(0, {1}).b}},
       zylErrShortTag, nullptr},
      {"unknown function", {{tw::four_cc("rTRC"), para(5, {1, 2, 3, 4, 5, 6, 7, 8}).b}, {tw::four_cc("gTRC"), para(0, {1}).b}, {tw::four_cc("bTRC"), para(0, {1}).b}},
       zylErrNotImplemented, nullptr},
      {"types differ", {{tw::four_cc("rTRC"), curv(0).b}, {tw::four_cc("gTRC"), para(0, {1}).b}, {tw::four_cc("bTRC"), curv(0).b}},
       zylErrNotImplemented, nullptr},
      {"one curve missing", {{tw::four_cc("rTRC"), curv(0).b}, {tw::four_cc("gTRC"), curv(0).b}}, zylErrMissing, nullptr},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylProfile* p = open(profile_with(tw::four_cc("mntr"), tw::four_cc("RGB "), row.tags));
    void* table = nullptr;
    // Gammas of -1 and types of 9 are sentinels, so values the call does not write stay
    // recognisable.
    float gammas[3] = {-1, -1, -1}, params[18];
    unsigned short entries = 0, bpe = 0, types[3] = {9, 9, 9};
    EXPECT_EQ(MV(GetTRCs)(words(), p, &table, gammas, &entries, &bpe, types, params), row.code);
    if (row.check) row.check(table, gammas, entries, types, params);
    tw::ctx_free(context_, table);
  }
  // A gray profile's one curve stands for all three.
  zylProfile* gray = open(profile_with(tw::four_cc("mntr"), tw::four_cc("GRAY"), {{tw::four_cc("kTRC"), curv(1, 0x0180).b}}));
  void* table = nullptr;
  float gammas[3], params[18];
  unsigned short entries, bpe, types[3];
  ASSERT_EQ(MV(GetTRCs)(words(), gray, &table, gammas, &entries, &bpe, types, params), zylOK);
  // 0x0180 / 256 = 1.5, read from kTRC and found in the third slot.
  EXPECT_EQ(gammas[2], 1.5f);
}

// Curve elements as the store hands them out: host-order words.
struct HostElements {
  ByteVec b;
  void w32(uint32_t v) { b.resize(b.size() + 4); std::memcpy(b.data() + b.size() - 4, &v, 4); }
  void w16(uint16_t v) { b.resize(b.size() + 2); std::memcpy(b.data() + b.size() - 2, &v, 2); }
  void curve(std::initializer_list<uint16_t> entries, bool pad) {
    w32(tw::four_cc("curv"));
    w32(0);
    w32(uint32_t(entries.size()));
    for (uint16_t e : entries) w16(e);
    // Pads the whole buffer to a multiple of 4; a 3-entry curve is 18 bytes, so each one gains 2
    // bytes when the buffer starts aligned.
    if (pad) while (b.size() % 4) b.push_back(0);
  }
  // A 'para' element of function type 0 with its one parameter, 16 bytes.
  void gamma(uint32_t g) {
    w32(tw::four_cc("para"));
    w32(0);
    w16(0);
    w16(0);
    w32(g);
  }
};

TEST_F(ReadersTest, CurveSetsOfLookupTables) {
  zylCurveType curves;
  HostElements identity;
  for (int i = 0; i < 3; ++i) identity.curve({0, 65535}, false);
  // Three 2-entry curves from 0 to 65535, 16 bytes each, come back as gamma 1 with no table.
  ASSERT_EQ(MV(GetTRCsFromLut)(words(), identity.b.data(), 0, identity.b.size(), 3, &curves), zylOK);
  EXPECT_EQ(curves.table, nullptr);
  EXPECT_EQ(curves.count, 3);
  EXPECT_EQ(curves.gamma[2], 1.0f);

  HostElements padded;
  padded.w32(0xDEADBEEF);  // the set starts at an offset
  for (int i = 0; i < 3; ++i) padded.curve({0, 30000, 65535}, true);
  // Offset 4 skips the lead word, and the length excludes it: 4 + 3 x 20 = 64 bytes in the buffer,
  // 60 passed.
  ASSERT_EQ(MV(GetTRCsFromLut)(words(), padded.b.data(), 4, padded.b.size() - 4, 3, &curves), zylOK);
  ASSERT_NE(curves.table, nullptr);
  EXPECT_EQ(curves.entries, 3);
  EXPECT_EQ(curves.bytesPerEntry, 2);
  // Each curve keeps 3 entries, so index 3 x 2 + 1 is the middle entry of the third curve.
  EXPECT_EQ(static_cast<uint16_t*>(curves.table)[3 * 2 + 1], 30000);
  tw::ctx_free(context_, curves.table);
  // The last element one byte beyond what is available.
  EXPECT_EQ(MV(GetTRCsFromLut)(words(), padded.b.data(), 4, padded.b.size() - 7, 3, &curves),
            zylErrShortTag);

  HostElements gammas;
  gammas.gamma(0x20000);
  gammas.gamma(0x18000);
  // 0x20000 and 0x18000 become gammas 2 and 1.5, with curve type 0 for each.
  ASSERT_EQ(MV(GetTRCsFromLut)(words(), gammas.b.data(), 0, gammas.b.size(), 2, &curves), zylOK);
  EXPECT_EQ(curves.gamma[1], 1.5f);
  EXPECT_EQ(curves.curveType[1], 0);

  HostElements mixed;
  mixed.gamma(0x10000);
  mixed.curve({0, 65535}, false);
  // A 'para' followed by a 'curv' in one set is refused, and so is a request for 11 curves.
  EXPECT_EQ(MV(GetTRCsFromLut)(words(), mixed.b.data(), 0, mixed.b.size(), 2, &curves),
            zylErrNotImplemented);
  EXPECT_EQ(MV(GetTRCsFromLut)(words(), identity.b.data(), 0, identity.b.size(), 11, &curves),
            zylErrNotImplemented);
  // A length of zero is accepted and yields no curves at all.
  EXPECT_EQ(MV(GetTRCsFromLut)(words(), identity.b.data(), 0, 0, 3, &curves), zylOK);
  EXPECT_EQ(curves.count, 0);
}

TEST_F(ReadersTest, GeneratedTablesAndBuilders) {
  EXPECT_EQ(MV(ipow)(17, 3), 4913u);
  EXPECT_EQ(MV(ipow)(200, 0), 1u);
  // 16^8 = 2^32, which is 0 once reduced modulo 2^32.
  EXPECT_EQ(MV(ipow)(16, 8), 0u);  // wraps modulo 2^32

  void* tables = nullptr;
  // Two tables of 8-bit input, 2^8 = 256 entries each, at gamma 0x10000; the second table must map
  // every j to itself.
  ASSERT_EQ(MV(gen1DLUTGamma)(words(), 8, 8, 2, 0x10000, &tables), zylOK);
  const uint16_t* t = static_cast<uint16_t*>(tables);
  for (int j = 0; j < 256; ++j) ASSERT_EQ(t[256 + j], j);
  tw::ctx_free(context_, tables);
  // A gamma below 1 stays below 2^outBits at the top.
  ASSERT_EQ(MV(gen1DLUTGamma)(words(), 11, 11, 1, 0x4000, &tables), zylOK);
  t = static_cast<uint16_t*>(tables);
  // 11 bits give 2048 entries and 0x4000 is gamma 0.25: entry 1024 is 0.5^0.25 x 2048 + 0.5, about
  // 1722.7, truncated to 1722.
  EXPECT_EQ(t[2047], 2047);
  EXPECT_EQ(t[1024], uint16_t(std::pow(0.5, 0.25) * 2048 + 0.5));
  tw::ctx_free(context_, tables);
  // 17 input bits are refused and tables is set to null.
  EXPECT_EQ(MV(gen1DLUTGamma)(words(), 17, 8, 1, 0x10000, &tables), zylErrBadArgument);
  EXPECT_EQ(tables, nullptr);

  const float xyz[3] = {0.9642f, 1.0f, -0.5f};
  unsigned long size = 0;
  // One XYZ value gives a 20-byte tag: type, reserved and three words.
  void* tag = MV(MakeAnXYZ)(words(), xyz, 1, &size);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(size, 20u);
  int32_t words_[5];
  // The words are read in host order, so the assertions require host-order output from MakeAnXYZ.
  std::memcpy(words_, tag, 20);
  EXPECT_EQ(uint32_t(words_[0]), tw::four_cc("XYZ "));
  // 0.9642 x 65536 is about 63189.8, and adding one half and truncating gives 63190; -0.5 gives
  // -32768 + 0.5, truncated to -32767.
  EXPECT_EQ(words_[2], 63190);
  EXPECT_EQ(words_[3], 65536);
  EXPECT_EQ(words_[4], -32767);  // truncated toward zero after adding one half
  tw::ctx_free(context_, tag);
  const uint16_t gamma = 0x01CD;
  tag = MV(MakeACurve)(words(), &gamma, 1, &size);
  ASSERT_NE(tag, nullptr);
  // A header of 12 bytes, one 2-byte entry and 2 bytes of padding to a multiple of 4 make 16.
  EXPECT_EQ(size, 16u);
  uint32_t head[3];
  std::memcpy(head, tag, 12);
  EXPECT_EQ(head[0], tw::four_cc("curv"));
  EXPECT_EQ(head[2], 1u);
  EXPECT_EQ(static_cast<uint16_t*>(tag)[6], 0x01CD);
  tw::ctx_free(context_, tag);
  // 70000 entries are refused with a null tag.
  EXPECT_EQ(MV(MakeACurve)(words(), &gamma, 70000, &size), nullptr);
}

// Each row gives a class, colour space and PCS and the subclass number getSubClass must report, or
// the error for that combination.
TEST_F(ReadersTest, SubclassTable) {
  struct Row {
    const char* cls;
    const char* space;
    const char* pcs;
    int code;
    unsigned long subclass;
  } rows[] = {
      {"scnr", "GRAY", "XYZ ", zylOK, 1},  {"scnr", "RGB ", "XYZ ", zylOK, 2},
      {"scnr", "CMYK", "Lab ", zylOK, 3},  {"scnr", "7CLR", "Lab ", zylOK, 11},
      {"mntr", "GRAY", "XYZ ", zylOK, 4},  {"mntr", "3CLR", "XYZ ", zylOK, 5},
      {"mntr", "4CLR", "XYZ ", zylOK, 11}, {"prtr", "GRAY", "Lab ", zylOK, 6},
      {"prtr", "ACLR", "Lab ", zylOK, 7},  {"spac", "Luv ", "XYZ ", zylOK, 8},
      {"link", "RGB ", "CMYK", zylOK, 9},  {"abst", "Lab ", "Lab ", zylOK, 10},
      {"abst", "RGB ", "RGB ", zylErrMalformed, 0},
      {"mntr", "CMYK", "XYZ ", zylErrMalformed, 0},
      {"scnr", "2CLR", "XYZ ", zylErrNotImplemented, 0},
      {"prtr", "BCLR", "XYZ ", zylErrNotImplemented, 0},
      {"nmcl", "RGB ", "XYZ ", zylErrNotImplemented, 0},
      {"xxxx", "RGB ", "XYZ ", zylErrClassNotUsable, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.cls << "/" << row.space);
    zylProfileInfo h{};
    // Each string literal is a char[5] with its terminator, so the pointer is cast back to a
    // reference to that array type for four_cc.
    h.deviceClass = tw::four_cc(*reinterpret_cast<const char(*)[5]>(row.cls));
    h.colorSpace = tw::four_cc(*reinterpret_cast<const char(*)[5]>(row.space));
    h.pcs = tw::four_cc(*reinterpret_cast<const char(*)[5]>(row.pcs));
    unsigned long sub = 0;
    EXPECT_EQ(MV(getSubClass)(&h, &sub), row.code);
    // sub starts at 0, so the error rows only check that nothing else was written.
    EXPECT_EQ(sub, row.subclass);
  }
}

TEST_F(ReadersTest, ModelChooser) {
  // An XYZ tag body: type, reserved and three value words, reused for the three colorant tags.
  const ByteVec xyz = be32s({tw::four_cc("XYZ "), 0, 0x6000, 0x8000, 0x1000});
  std::vector<TagShape> matrix_trc = {{tw::four_cc("rXYZ"), xyz}, {tw::four_cc("gXYZ"), xyz}, {tw::four_cc("bXYZ"), xyz},
                                     {tw::four_cc("rTRC"), curv(0).b}, {tw::four_cc("gTRC"), curv(0).b},
                                     {tw::four_cc("bTRC"), curv(0).b}};
  // Returns the matrix and TRC tags followed by extra.
  auto with = [&](std::vector<TagShape> extra) {
    std::vector<TagShape> all = matrix_trc;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  struct Row {
    const char* why;
    uint32_t cls, space, pcs;
    std::vector<TagShape> tags;
    unsigned long kind, intent;
    int code;
    unsigned long model;
    uint32_t signature;
  } rows[] = {
      {"input RGB, intent 2, only A2B0", tw::four_cc("scnr"), tw::four_cc("RGB "), tw::four_cc("XYZ "),
       {{tw::four_cc("A2B0"), lut8(3, 3, 2).b}}, 1, 2, zylOK, 2, tw::four_cc("A2B0")},
      {"output RGB, intent 2, only B2A0", tw::four_cc("prtr"), tw::four_cc("RGB "), tw::four_cc("Lab "),
       {{tw::four_cc("B2A0"), lut8(3, 3, 2).b}}, 3, 2, zylErrTagNotFound, 2, 0},
      {"output RGB, preview absent", tw::four_cc("prtr"), tw::four_cc("RGB "), tw::four_cc("Lab "),
       {{tw::four_cc("B2A0"), lut8(3, 3, 2).b}}, 4, 1, zylErrMappingAbsent, 2, 0},
      {"input RGB matrix/TRC", tw::four_cc("scnr"), tw::four_cc("RGB "), tw::four_cc("XYZ "), with({}), 2, 1, zylOK, 1, 0},
      {"input RGB matrix/TRC gamut check", tw::four_cc("mntr"), tw::four_cc("RGB "), tw::four_cc("XYZ "), with({}), 5, 1,
       zylOK, 4, 0},
      {"display RGB preview without tag", tw::four_cc("mntr"), tw::four_cc("RGB "), tw::four_cc("XYZ "), with({}), 4, 1,
       zylErrMappingAbsent, 1, 0},
      {"gray output with kTRC", tw::four_cc("prtr"), tw::four_cc("GRAY"), tw::four_cc("Lab "), {{tw::four_cc("kTRC"), curv(0).b}},
       1, 1, zylOK, 3, 0},
      {"gray output without kTRC", tw::four_cc("prtr"), tw::four_cc("GRAY"), tw::four_cc("Lab "), {{tw::four_cc("wtpt"), xyz}}, 1,
       1, zylErrTagNotFound, 0, 0},
      {"device link asked PCS to device", tw::four_cc("link"), tw::four_cc("RGB "), tw::four_cc("CMYK"),
       {{tw::four_cc("A2B0"), lut8(3, 3, 2).b}}, 3, 1, zylErrMappingKind, 0, 0},
      {"abstract preview", tw::four_cc("abst"), tw::four_cc("Lab "), tw::four_cc("Lab "), {{tw::four_cc("A2B0"), lut8(3, 3, 2).b}},
       4, 1, zylOK, 2, tw::four_cc("A2B0")},
#if !TW_LEGACY
      {"lut16 of 3 inputs in a CMYK profile", tw::four_cc("scnr"), tw::four_cc("CMYK"), tw::four_cc("Lab "),
       {{tw::four_cc("A2B0"), lut16(3, 3, 2, 2, 2).b}}, 2, 1, zylErrMalformed, 0, tw::four_cc("A2B0")},
#endif
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylProfile* p = open(profile_with(row.cls, row.space, row.tags, row.pcs));
    // Outputs start at 9, so each row shows which ones the chooser writes; reverse and is_override
    // must come back 0 in every row, errors included.
    unsigned long subclass = 0, signature = 9, reverse = 9, model = 9;
    long is_override = 9, reverse_private = 9;
    EXPECT_EQ(MV(getProfileSubClass)(words(), p, &subclass, row.kind, row.intent, &signature,
                                     &is_override, &reverse, &reverse_private, &model),
              row.code);
    // model and signature are compared even on failure, so the chooser's writes on its error paths
    // are fixed as well.
    EXPECT_EQ(model, row.model);
    EXPECT_EQ(signature, row.signature);
    EXPECT_EQ(reverse, 0u);
    EXPECT_EQ(is_override, 0);
  }
}

TEST_F(ReadersTest, WhitesAndViewingConditions) {
  // unit_white has a Y of 0x10000 and is read scaled by 100; big_white has a Y of 95 and is read
  // unscaled.
  const ByteVec unit_white = be32s({tw::four_cc("XYZ "), 0, 0xF6D6, 0x10000, 0xD32D});
  const ByteVec big_white = be32s({tw::four_cc("XYZ "), 0, 95 << 16, 95 << 16, 95 << 16});
  ByteVec short_white = unit_white;
  // 16 bytes: the Z word is cut off.
  short_white.resize(16);
  float white[3];
  zylProfile* p = open(profile_with(tw::four_cc("mntr"), tw::four_cc("RGB "), {{tw::four_cc("wtpt"), unit_white}}));
  ASSERT_EQ(MV(GetMediaWhitePoint)(words(), p, white, -1), zylOK);
  EXPECT_FLOAT_EQ(white[1], 100.0f);
  EXPECT_FLOAT_EQ(white[0], float(0xF6D6 / 65536.0) * 100.0f);
  p = open(profile_with(tw::four_cc("mntr"), tw::four_cc("RGB "), {{tw::four_cc("wtpt"), big_white}}));
  ASSERT_EQ(MV(GetMediaWhitePoint)(words(), p, white, -1), zylOK);
  EXPECT_EQ(white[1], 95.0f);
  p = open(profile_with(tw::four_cc("mntr"), tw::four_cc("RGB "), {{tw::four_cc("wtpt"), short_white}}));
  EXPECT_EQ(MV(GetMediaWhitePoint)(words(), p, white, -1), zylErrMalformed);
  float chad[3][3];
  // An 'sf32' with only two values, too few for the 3x3 adaptation matrix.
  p = open(profile_with(tw::four_cc("mntr"), tw::four_cc("RGB "), {{tw::four_cc("chad"), be32s({tw::four_cc("sf32"), 0, 1, 2})}}));
  EXPECT_EQ(MV(GetChromaticAdaptation)(words(), p, chad), zylErrMalformed);

  // Surround from the ratio of surround Y to illuminant Y.
  struct Row {
    uint32_t illuminant_y, surround_y;
    uint32_t expected;
  } rows[] = {{20, 4, 1}, {20, 2, 2}, {50, 3, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.surround_y);
    const ByteVec view =
        be32s({tw::four_cc("view"), 0, 0, row.illuminant_y << 16, 0, 0, row.surround_y << 16, 0, 1});
    p = open(profile_with(tw::four_cc("mntr"), tw::four_cc("RGB "), {{tw::four_cc("view"), view}}));
    zylCAMInfo cam;
    ASSERT_EQ(MV(GetCAMInfo)(words(), 2, p, tw::four_cc("XYZ "), white, &cam, 0x8), zylOK);
    EXPECT_EQ(cam.surround, row.expected);
    // Adapting luminance is one fifth of the illuminant Y: 20 gives 4.
    EXPECT_FLOAT_EQ(cam.adaptingLuminance, 0.2f * float(row.illuminant_y));
    EXPECT_EQ(cam.background, 20.0f);
  }
  // 28 bytes: the surround's Z word and the final word are missing.
  ByteVec short_view = be32s({tw::four_cc("view"), 0, 0, 0x100000, 0, 0, 0x10000});
  p = open(profile_with(tw::four_cc("mntr"), tw::four_cc("RGB "), {{tw::four_cc("view"), short_view}}));
  float illuminant[3], surround[3];
  EXPECT_EQ(MV(GetViewingCondition)(words(), p, illuminant, surround), zylErrMalformed);
  zylCAMInfo cam;
  // With the view tag malformed, GetCAMInfo still succeeds for model 0 and reports surround 1.
  ASSERT_EQ(MV(GetCAMInfo)(words(), 0, p, tw::four_cc("XYZ "), white, &cam, 0), zylOK);
  EXPECT_EQ(cam.model, 0u);
  EXPECT_EQ(cam.surround, 1u);
  EXPECT_FLOAT_EQ(white[1], 100.0f);

  // The caller's record form: the same conditions and white, and the side's
  // default luminance and background where the profile leaves them open.
  for (unsigned long table_model : {0ul, 1ul}) {
    SCOPED_TRACE(table_model);
    ASSERT_EQ(MV(GetCAMInfo)(words(), table_model, p, tw::four_cc("XYZ "), white, &cam, 0), zylOK);
    viewingCondition record;
    // Filling the record with 0x7F makes any field the call leaves unwritten fail the comparisons.
    std::memset(&record, 0x7F, sizeof record);
    ASSERT_EQ(MV(GetProfileCAMInfo)(words(), &record, p, tw::four_cc("XYZ "), table_model, 99, 0), zylOK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(record.white[i], white[i]);
    EXPECT_EQ(record.camInfo.model, cam.model);
    EXPECT_EQ(record.camInfo.surround, cam.surround);
    if (cam.adaptingLuminance == 0.0f) {
      // Where the profile leaves luminance at zero, the record gets the side's defaults, which
      // depend on table_model, and background 20.
      EXPECT_EQ(record.camInfo.adaptingLuminance, table_model ? 47.746483f : 16.0f);
      EXPECT_EQ(record.camInfo.background, 20.0f);
    } else {
      EXPECT_EQ(record.camInfo.adaptingLuminance, cam.adaptingLuminance);
    }
  }
  viewingCondition record{};
  // A null record is refused as an argument, and a null words handle gives zylErrNoContext.
  EXPECT_EQ(MV(GetProfileCAMInfo)(words(), nullptr, p, tw::four_cc("XYZ "), 0, 0, 0), zylErrBadArgument);
  EXPECT_EQ(MV(GetProfileCAMInfo)(nullptr, &record, p, tw::four_cc("XYZ "), 0, 0, 0), zylErrNoContext);
}

}  // namespace
}  // namespace tw::profile::test
