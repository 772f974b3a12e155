#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "outside_data.h"
#include "profile/byte_reader.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::four_cc;

class ByteOrder : public EngineTest {
 protected:
  // Converts a file-order tag to host order and back; the bytes must come
  // back exactly. Returns the host-order form.
  ByteVec round_trip(const ByteVec& file_order, uint32_t counts_chars = 1) {
    ByteVec host = file_order;
    if (!host.empty()) MV(SwapTaggedData)(words(), host.data(), uint32_t(host.size()), counts_chars, 0);
    ByteVec back = host;
    if (!back.empty()) MV(SwapTaggedData)(words(), back.data(), uint32_t(back.size()), counts_chars, 0);
    EXPECT_EQ(back, file_order) << "round trip";
    return host;
  }
  static uint32_t host32(const ByteVec& v, size_t at) {
    uint32_t x;
    std::memcpy(&x, &v[at], 4);
    return x;
  }
  static uint16_t host16(const ByteVec& v, size_t at) {
    uint16_t x;
    std::memcpy(&x, &v[at], 2);
    return x;
  }
};

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
ByteVec be16s(std::initializer_list<uint16_t> halves) {
  ByteVec out;
  for (uint16_t h : halves) put_be16(out, h);
  return out;
}
ByteVec text(const char* s, size_t n) {
  ByteVec out(n, 0);
  std::memcpy(out.data(), s, std::min(n, std::strlen(s)));
  return out;
}

TEST_F(ByteOrder, EveryKnownTypeGoesBackToItsBytes) {
  struct Row {
    ByteVec tag;
    size_t probe;       // an offset holding a converted word or half
    uint32_t expected;  // its host-order value
    bool half;
    const char* why;
  } rows[] = {
      {be32s({tw::four_cc("XYZ "), 0, 0x0000F6D6, 0x10000, 0xD32D}), 8, 0xF6D6, false, "XYZ"},
      {cat({be32s({tw::four_cc("curv"), 0, 3}), be16s({1, 0x8000, 0xFFFF}), ByteVec(2, 0)}), 14,
       0x8000, true, "curv"},
      {be32s({tw::four_cc("para"), 0, 0x00030000, 0x26666, 0xF2A7, 0xD59, 0x13BA1, 0xA3D}), 12,
       0x26666, false, "para type 3"},
      {be32s({tw::four_cc("sf32"), 0, 0xFFFF0000, 7}), 8, 0xFFFF0000, false, "sf32"},
      {be32s({tw::four_cc("sig "), 0, tw::four_cc("CRT ")}), 8, tw::four_cc("CRT "), false, "sig"},
      {cat({be32s({tw::four_cc("dtim"), 0}), be16s({2024, 1, 2, 3, 4, 5})}), 8, 2024, true, "dtim"},
      {be32s({tw::four_cc("meas"), 0, 1, 2, 3, 4, 5, 6, 7, 8}), 16, 3, false, "meas"},
      {be32s({tw::four_cc("zymD"), 0, 1, 0, 7, 4, 28, 0xAABBCCDD}), 16, 7, false,
       "zymD directory; block kept"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ByteVec host = round_trip(row.tag);
    EXPECT_EQ(host32(host, 0), get_be32(row.tag.data()));
    EXPECT_EQ(row.half ? host16(host, row.probe) : host32(host, row.probe), row.expected);
  }
}

TEST_F(ByteOrder, ShortAndUnknownTags) {
  ByteVec three = {'c', 'u', 'r'};
  ByteVec copy = three;
  MV(SwapTaggedData)(words(), copy.data(), 3, 1, 0);
  EXPECT_EQ(copy, three) << "3 bytes: untouched";
  ByteVec textTag = cat({be32s({tw::four_cc("text"), 0}), text("hello", 8)});
  ByteVec host = round_trip(textTag);
  EXPECT_EQ(host32(host, 0), tw::four_cc("text"));
  EXPECT_EQ(ByteVec(host.begin() + 4, host.end()), ByteVec(textTag.begin() + 4, textTag.end()));
  // para tags cut inside their head: 10 and 11 bytes convert what is there.
  for (size_t n : {size_t(10), size_t(11), size_t(13), size_t(4)}) {
    SCOPED_TRACE(n);
    ByteVec para = be32s({tw::four_cc("para"), 0, 0x00040000, 1, 2});
    para.resize(n);
    round_trip(para);
  }
}

TEST_F(ByteOrder, TextDescriptionCountsBytesOrCharacters) {
  // ASCII "ab" + NUL; Unicode with language 0 and a count of 3 that counts
  // bytes (the text is stored as single bytes); ScriptCode code 0x1234.
  ByteVec tag = cat({be32s({tw::four_cc("desc"), 0, 3}), text("ab", 3), be32s({0, 3}),
                     text("ab", 3), be16s({0x1234}), ByteVec(68, 0)});
  for (uint32_t flag : {0u, 1u}) {
    SCOPED_TRACE(flag);
    ByteVec host = round_trip(tag, flag);
    EXPECT_EQ(host32(host, 8), 3u);
    EXPECT_EQ(host32(host, 19), 3u) << "Unicode count found in the packed layout";
    EXPECT_EQ(host16(host, 26), 0x1234) << "ScriptCode code located after 3 bytes";
  }
  // The same count over UTF-16 text counts characters.
  ByteVec wide = cat({be32s({tw::four_cc("desc"), 0, 3}), text("ab", 3), be32s({0, 3}),
                      ByteVec{0, 'a', 0, 'b', 0, 0}, be16s({0x1234}), ByteVec(68, 0)});
  EXPECT_EQ(host16(round_trip(wide, 0), 29), 0x1234);
  // Aligned layout: Unicode part at the next multiple of 4.
  ByteVec aligned =
      cat({be32s({tw::four_cc("desc"), 0, 5}), text("abcd", 5), ByteVec(3, 0),
           be32s({0x656E0000, 2}), ByteVec{0, 'a', 0, 'b'}, be16s({0x4321}), ByteVec(68, 0)});
  ByteVec host = round_trip(aligned);
  EXPECT_EQ(host32(host, 24), 2u);
  EXPECT_EQ(host16(host, 32), 0x4321);
}

TEST_F(ByteOrder, LutAtoBKeepsToItsElements) {
  // mAB with B curves at 32 (3 'curv' of 0 entries) and a CLUT offset past
  // the tag; the A curves offset points inside and the matrix is absent.
  ByteVec curves;
  for (int i = 0; i < 3; ++i) curves = cat({curves, be32s({tw::four_cc("curv"), 0, 0})});
  ByteVec tag = cat(
      {be32s({tw::four_cc("mAB "), 0}), ByteVec{3, 3, 0, 0}, be32s({32, 0, 0, 5000, 0}), curves});
  ByteVec host = round_trip(tag);
  EXPECT_EQ(host32(host, 12), 32u);
  EXPECT_EQ(host32(host, 24), 5000u);
  EXPECT_EQ(host32(host, 32), tw::four_cc("curv"));
  EXPECT_EQ(host32(host, 56), tw::four_cc("curv"));
}

TEST_F(ByteOrder, PrivateInfoTailFollowsTheFormatVersion) {
  for (uint32_t format : {0x01000000u, 0x01010000u}) {
    SCOPED_TRACE(format);
    ByteVec tag = be32s({tw::four_cc("zymI"), 0, 260, 0x03010000, format});
    tag.resize(112, 0);
    tag.resize(240, 'x');  // two identification texts
    tag = cat({tag, be32s({1, 2, 3, 4, 5, 6})});
    ByteVec host = round_trip(tag);
    EXPECT_EQ(host32(host, 16), format);
    EXPECT_EQ(host[112], 'x');
    EXPECT_EQ(host32(host, 240), format >= 0x01010000u ? 1u : 0x01000000u) << "converted or as stored";
  }
}

TEST_F(ByteOrder, NamedColoursPastA16BitCounter) {
  const uint32_t colours = 40000;
  ByteVec tag = be32s({tw::four_cc("ncl2"), 0, 0, colours, 1});
  tag.resize(84, 0);
  tag.reserve(84 + size_t(colours) * 40);
  for (uint32_t i = 0; i < colours; ++i) {
    tag.resize(tag.size() + 32, 0);
    for (uint16_t h : {uint16_t(i), uint16_t(2), uint16_t(3), uint16_t(4)}) put_be16(tag, h);
  }
  ByteVec host = round_trip(tag);
  const size_t last = 84 + size_t(colours - 1) * 40 + 32;
  EXPECT_EQ(host16(host, last), uint16_t(colours - 1));
  EXPECT_EQ(host16(host, last + 6), 4);
}

TEST_F(ByteOrder, PrivateTablesStayInsideTheTag) {
  // zymT: one PI table of 16-bit entries, one entry whose offset plus
  // length wraps, one past the end.
  ByteVec tag =
      be32s({tw::four_cc("zymT"), 0, 3, 0, 1, 24, 52, 2, 0xFFFFFFF0u, 0x20, 3, 8, 0xFFFFFFFFu});
  ByteVec table = cat({be32s({1, 0}), ByteVec{3, 8, 1, 16, 2, 0, 0, 0}, be16s({0x1234, 0x5678, 0x9ABC, 0xDEF0})});
  tag = cat({tag, table});
  ByteVec host = round_trip(tag);
  EXPECT_EQ(host32(host, 52), 1u);
  EXPECT_EQ(host16(host, 68), 0x1234) << "16-bit entries converted with the table";
  // zymP: a sequence whose data offset lies past the tag and one whose
  // operation size is huge.
  ByteVec seq = be32s({tw::four_cc("zymP"), 0, 2, 0, 51, 0, 2, tw::four_cc("Lab "), 32, 64, 52, 0,
                       1, 0, 8, 0xFFFFFFF0u});
  seq = cat({seq, be32s({1, 0, 0xFFFFFFF0u, 0, 7, 8, 9, 10})});
  host = round_trip(seq);
  EXPECT_EQ(host32(host, 16), 51u);
  EXPECT_EQ(host32(host, 64), 1u);
}

// Inline operation parameters reach host order by the layout of their
// operation type: every number a sequence reader takes in host order must
// have been converted, and single bytes must be left alone.
TEST_F(ByteOrder, OperationParametersFollowTheirLayout) {
  struct Row {
    const char* why;
    uint32_t kind;
    ByteVec parameters;  // file order
    ByteVec host;        // what the readers must find
  } rows[] = {
      {"matrix words", 1, be32s({3, 0x10000}), {3, 0, 0, 0, 0, 0, 1, 0}},
      {"lookup table: its PI-table key", 3, be32s({0x0102}), {2, 1, 0, 0}},
      {"lookup table of the other type: its PI-table key", 7, be32s({0x0102}), {2, 1, 0, 0}},
      {"1-D table of 8-bit values: all bytes", 2, {2, 1, 8, 10, 20, 30, 40, 0xAA},
       {2, 1, 8, 10, 20, 30, 40, 0xAA}},
      {"1-D table of 12-bit values: halves from byte 3, padding kept", 2,
       cat({ByteVec{1, 2, 12}, be16s({0x0123, 0x0456, 0x0789, 0x0FED}), ByteVec{0xAA}}),
       {1, 2, 12, 0x23, 0x01, 0x56, 0x04, 0x89, 0x07, 0xED, 0x0F, 0xAA}},
      {"fudge curve of 16-bit values", 6, cat({ByteVec{1, 1, 16}, be16s({0x1234, 0xFFFE}), ByteVec{0}}),
       {1, 1, 16, 0x34, 0x12, 0xFE, 0xFF, 0}},
      {"a 1-D table announcing more entries than it holds", 2,
       cat({ByteVec{3, 8, 16}, be16s({0x0102}), ByteVec{0xAA}}), {3, 8, 16, 0x02, 0x01, 0xAA}},
      {"colour warp halves", 5, be16s({0x0100, 0x0600}), {0, 1, 0, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const uint32_t size = uint32_t(row.parameters.size());
    ByteVec tag = cat({be32s({tw::four_cc("zymP"), 0, 1, 0, 51, 0, 1, tw::four_cc("Lab "),
                              16 + size, 40, row.kind, 0, size, 0}),
                       row.parameters});
    ByteVec host = round_trip(tag);
    EXPECT_EQ(host32(host, 40), row.kind);
    EXPECT_EQ(ByteVec(host.begin() + 56, host.end()), row.host);
  }
}

TEST_F(ByteOrder, HeaderKeepsAttributesAndReservedBytes) {
  ProfileShape shape;
  ByteVec file = build_profile(shape);
  ByteVec host = file;
  MV(SwapHeadBytes)(reinterpret_cast<uint32_t*>(host.data()), 0, uint32_t(host.size()));
  EXPECT_EQ(host32(host, 36), tw::profile::kAcsp);
  EXPECT_EQ(host16(host, 24), 2000);
  EXPECT_EQ(ByteVec(host.begin() + 56, host.begin() + 64), ByteVec(file.begin() + 56, file.begin() + 64));
  EXPECT_EQ(ByteVec(host.begin() + 84, host.begin() + 128), ByteVec(file.begin() + 84, file.begin() + 128));
  MV(SwapHeadBytes)(reinterpret_cast<uint32_t*>(host.data()), 0, uint32_t(host.size()));
  EXPECT_EQ(host, file);
}

}  // namespace

namespace {

using namespace tw::profile::test;

class OnePassCopy : public EngineTest {};

// Reading a tag from a memory block copies and converts in one pass; it must
// give exactly what copying and then converting in place gives, for every
// tag of every corpus profile, cut short, and at every destination alignment
// (the vector path aligns its stores first).
TEST_F(OnePassCopy, EqualsCopyThenConvert) {
  std::vector<std::string> paths = corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no corpus profiles installed");
  size_t compared = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ByteVec file = read_file(path);
    for (const TableEntry& entry : file_table(file)) {
      if (entry.offset > file.size() || entry.size > file.size() - entry.offset) continue;
      const uint8_t* tag = file.data() + entry.offset;
      for (uint32_t cut : {0u, 1u, 7u}) {
        if (cut >= entry.size) continue;
        const uint32_t length = entry.size - cut;
        ByteVec expected(tag, tag + length);
        MV(SwapTaggedData)(words(), expected.data(), length, 1, 0x03010000);
        for (size_t align : {0u, 3u, 8u, 13u}) {
          ByteVec out(length + 16, 0xEE);
          tw::profile::copy_tagged_data(words(), out.data() + align, tag, length, 1, 0x03010000);
          ASSERT_EQ(0, std::memcmp(out.data() + align, expected.data(), length))
              << "tag " << std::hex << entry.sig << " cut " << std::dec << cut << " align " << align;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace

namespace {

using tw::profile::Bytes;

// The value getters answer 0 past the end and latch a failure that a parser
// checks once; the bool getters only answer false. A view cut from a bad
// range is empty and failed too, so a parser working on it cannot mistake
// its zeros for data.
TEST(BytesReader, ValueGettersPastTheEndLatchAFailure) {
  struct Row {
    const char* why;
    bool (*read)(Bytes&);  // true when the read itself looked fine
    bool ok_after;
  } rows[] = {
      {"u8 inside", [](Bytes& b) { return b.u8(7) == 8; }, true},
      {"u8 at the end", [](Bytes& b) { return b.u8(8) == 0; }, false},
      {"host32 straddling the end", [](Bytes& b) { return b.host32(6) == 0; }, false},
      {"be32 inside", [](Bytes& b) { return b.be32(0) == 0x01020304u; }, true},
      {"be32 far past the end", [](Bytes& b) { return b.be32(uint64_t(1) << 40) == 0; }, false},
      {"put32 past the end writes nothing", [](Bytes& b) { b.put32(5, ~0u); return b.u8(5) == 6; },
       false},
      {"sub inside", [](Bytes& b) { return b.sub(4, 4).size() == 4 && b.sub(4, 4).ok(); }, true},
      {"sub past the end is failed", [](Bytes& b) { return !b.sub(4, 5).ok(); }, false},
      {"tail past the end is failed", [](Bytes& b) { return b.tail(9).size() == 0; }, false},
      {"raw32 answers false, no latch",
       [](Bytes& b) {
         uint32_t v = 0;
         return !b.raw32(6, &v);
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes b(data, sizeof data);
    EXPECT_TRUE(row.read(b));
    EXPECT_EQ(b.ok(), row.ok_after);
    EXPECT_EQ(data[5], 6);
  }
}

}  // namespace
