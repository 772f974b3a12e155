// Private operation sequences: a fixture builder writes 'zymP' sequences,
// 'zymT' PI tables and parent lookup-table tags into a small profile; every
// operation type and sub-type, inline and referenced, gives its items; bad
// blocks are refused with their codes; a failure at any operation index or
// any allocation leaves nothing allocated and the count where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "frame/matrix.h"
#include "xform/connection.h"

namespace tw::xform::test {
namespace {

// Host-order bytes, as the store's writers take sequences and PI tables.
struct Le {
  // The bytes in the order they were appended; each builder below returns this vector as its block
  // or table.
  std::vector<uint8_t> bytes;
  // Appends v low byte first on any host, e.g. 0x01020304 gives 04 03 02 01, and returns *this so
  // calls chain as in Le().u32(a).u32(b).
  Le& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // Low byte, then high byte, so 0x0233 becomes 33 02.
  Le& u16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
    return *this;
  }
  Le& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Appends n copies of v; the table builders use it for bodies whose contents the tests do not
  // inspect.
  Le& fill(size_t n, uint8_t v) {
    bytes.insert(bytes.end(), n, v);
    return *this;
  }
};
uint32_t s15(double v) { return uint32_t(int32_t(std::lround(v * 65536.0))); }

// One operation: head and inline parameters (none for a referenced table).
struct Op {
  // kind is the operation type and subkind its sub-type; they are written as the first two words
  // of the operation head.
  uint32_t kind, subkind;
  std::vector<uint8_t> params;
  // A four-character tag code, as from tw::four_cc, naming a profile tag that holds the
  // operation's tables; zero where the parameters are inline.
  uint32_t reference = 0;
};
// Each operation becomes a 16-byte head of four 32-bit words (type, sub-type, inline parameter
// byte count, reference) followed by its parameters, packed back to back with no padding; a
// default 3x3 matrix operation takes 16 + 8 + 36 = 60 bytes.
std::vector<uint8_t> sequence_bytes(const std::vector<Op>& ops) {
  Le b;
  for (const Op& op : ops) {
    b.u32(op.kind).u32(op.subkind).u32(uint32_t(op.params.size())).u32(op.reference);
    b.bytes.insert(b.bytes.end(), op.params.begin(), op.params.end());
  }
  return b.bytes;
}

// Parameter blocks.
std::vector<uint8_t> matrix_block(uint32_t rows = 3, uint32_t columns = 3) {
  // The block is rows and columns, then rows times columns s15.16 values in row-major order.
  Le b;
  b.u32(rows).u32(columns);
  // Flat indices divisible by four get 1.0 and the rest 0.125 times the index: in a 3x3 block the
  // diagonal is 1.0 and index 7 (row 2, column 1) is 0.875, and in a 3x5 block index 14 is 1.75;
  // ItemFields and MaskingMatrix check exactly these values.
  for (uint32_t i = 0; i < rows * columns; ++i) b.u32(s15(i % 4 == 0 ? 1.0 : 0.125 * i));
  return b.bytes;
}
std::vector<uint8_t> table_block(uint8_t channels, uint8_t index_bits, uint8_t value_bits,
                                 size_t cut = 0) {
  // A three-byte header of channel count, index bits and value bits, then channels << index_bits
  // entries of whole bytes each; (3, 8, 12) gives 768 entries of two bytes, 1536 body bytes.
  Le b;
  b.u8(channels).u8(index_bits).u8(value_bits);
  // With 24 or more index bits no body is written, so the row for 32 index bits sends only the
  // three header bytes.
  if (index_bits < 24) {
    const size_t bytes = size_t(channels) << index_bits;
    // Value bits round up to whole bytes (12 gives 2, 0 gives 0), and cut drops that many bytes
    // from the end for the one-byte-short rows.
    b.fill(bytes * ((value_bits + 7) / 8) - cut, 0x5A);
  }
  return b.bytes;
}
// The four-byte key of a PI table, as the lut operations take it.
std::vector<uint8_t> key_block(uint32_t key) { return Le().u32(key).bytes; }
std::vector<uint8_t> gamma_block(uint16_t channels, uint32_t entries, uint16_t gamma_u8f8) {
  Le b;
  // Channel count, a zero 16-bit word and the entry count; zero entries leaves just this header,
  // as the identity-curve rows send it.
  b.u16(channels).u16(0).u32(entries);
  // One entry means one u8.8 gamma per channel, each followed by a zero 16-bit word.
  if (entries == 1)
    for (unsigned c = 0; c < channels; ++c) b.u16(gamma_u8f8).u16(0);
  // Two or more entries give each channel a sampled ramp from 0 to 65535 with truncating division;
  // with 33 entries the second is 65535 / 32, truncated to 2047.
  if (entries >= 2)
    for (unsigned c = 0; c < channels; ++c)
      for (uint32_t i = 0; i < entries; ++i) b.u16(uint16_t(i * 65535 / (entries - 1)));
  return b.bytes;
}
std::vector<uint8_t> parametric_block(const std::vector<std::vector<double>>& functions) {
  Le b;
  // Function count and a zero 16-bit word, then each function's type and parameters.
  b.u16(uint16_t(functions.size())).u16(0);
  for (const auto& f : functions) {
    // The first element of each function is its type, written as an integer, and the rest are
    // s15.16 parameters, so {3, 2.4, 1, 0.5, 0.1, 0.04} is type 3 with five parameters.
    b.u32(uint32_t(f[0]));
    for (size_t i = 1; i < f.size(); ++i) b.u32(s15(f[i]));
  }
  return b.bytes;
}

// PI tables: header, then the grid (and the centre values for id 1).
std::vector<uint8_t> pi_table(uint32_t id, uint32_t parent, uint8_t in, uint8_t out, uint8_t bits,
                              uint8_t points, long extra = 0) {
  Le b;
  // A 16-byte header: id, parent tag code, six single bytes and a zero word, with the grid point
  // count in the fifth byte for three inputs and in the sixth otherwise; GridAndCentreSizes reads
  // the grid from byte 16 because of this length.
  b.u32(id).u32(parent).u8(in).u8(8).u8(out).u8(bits).u8(in == 3 ? points : 0).u8(in == 3 ? 0 : points).u16(0);
  uint64_t nodes = 1, cells = 1;
  // nodes becomes points to the power of the input count and cells (points - 1) to that power: 17
  // points over three inputs give 4913 nodes and 4096 cells, and one point gives no cells.
  for (unsigned i = 0; i < in; ++i) {
    nodes *= points;
    cells *= points - 1u;
  }
  // Bytes per value, output bits rounded up: 8 gives 1, 16 gives 2, 17 gives 3 and 0 gives 0.
  const unsigned width = (bits + 7) / 8;
  // The grid is written only when no parent tag supplies it, and centre values only for id 1, so
  // (1, 0, 3, 3, 8, 17) carries (4913 + 4096) * 3 = 27027 bytes after the header.
  uint64_t values = (parent == 0 ? nodes : 0) + (id == 1 ? cells : 0);
  // extra is added in signed arithmetic, so -1 leaves the table one byte short of what its header
  // promises.
  b.fill(size_t(int64_t(values * out * width) + extra), 0x33);
  return b.bytes;
}
std::vector<uint8_t> bg_table(uint32_t id, uint8_t index_bits) {
  Le b;
  // The same 16-byte header shape with parent 0, one input, index_bits in the second byte, one
  // output and 8 bits.
  b.u32(id).u32(0).u8(1).u8(index_bits).u8(1).u8(8).u8(0).u8(0).u16(0);
  // A body of 2^index_bits bytes: 256 for 8, 512 for 9.
  b.fill(size_t(1) << index_bits, 0x44);
  return b.bytes;
}

// Takes the vector by copy and drops its last n bytes; n must not exceed its size.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

// The key under which profile_with stores every sequence, and under which run and the direct calls
// look it up.
constexpr uint32_t kSeq = 0x51;

// Each case builds its own profile and runs its sequence through mappingSequenceModel; a failed
// run must neither move the count nor leave a table behind.
class Sequences : public EngineTest {
 protected:
  // A small profile with a white point, a lut8 and a lut16 tag to serve as
  // parent grids and referenced tables, and a curve tag.
  std::unique_ptr<OpenProfile> profile_with(
      const std::vector<Op>& ops,
      const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& pi = {},
      uint32_t space = tw::four_cc("XYZ ")) {
    tw_test::ProfileShape shape;
    shape.device_class = tw::four_cc("prtr");
    shape.color_space = tw::four_cc("CMYK");
    shape.pcs = tw::four_cc("Lab ");
    shape.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249))
        .tag(tw::four_cc("pl08"), lut_tag(false, 3, 3, 5))
        .tag(tw::four_cc("pl16"), lut_tag(true, 3, 4, 5, false, 16))
        .tag(tw::four_cc("pcrv"), curv_tag(ramp(64)));
    // Opened for reading and writing, because PI tables and the sequence are written into it
    // below.
    auto p = std::make_unique<OpenProfile>(context_, shape.build(), zylAccessReadWrite);
    EXPECT_EQ(p->result, zylOK);
    // Each PI table goes in under its key before the sequence is stored; a failed store is
    // reported, but the profile is still returned.
    for (const auto& [key, table] : pi)
      EXPECT_EQ(ZYL_SetPITable(context_, p->profile, key, table.data(), uint32_t(table.size())), zylOK);
    // An empty operation list stores no sequence at all, so running kSeq on such a profile finds
    // nothing.
    if (!ops.empty()) {
      std::vector<uint8_t> bytes = sequence_bytes(ops);
      // The operation count is passed beside the bytes, and space is the connection space;
      // ItemFields passes Lab to get a matrix with scale type 0.
      EXPECT_EQ(ZYL_SetPrivateSequence(context_, p->profile, kSeq, uint32_t(ops.size()), space,
                                       bytes.data(), uint32_t(bytes.size())),
                zylOK);
    }
    return p;
  }
  static zylMappingDescriptor descriptor(uint32_t direction, uint32_t version = 0x02000000) {
    // Zero-initialised, so every field not set here is zero.
    zylMappingDescriptor d{};
    d.direction = direction;
    d.intent = 1;
    d.model = 9;
    // SequenceLevelRefusals passes an older version here to see the colour warp refused.
    d.privateFormatVersion = version;
    return d;
  }
  // Runs the sequence at `start`; on success the dump of its items, whose
  // tables are then released as the list release does.
  int run(OpenProfile& p, zylMappingDescriptor d, std::vector<std::string>* dump,
          std::vector<zylXfromItemType>* copy = nullptr, int start = 0) {
    // Slots start zeroed, so after a failure any non-null table pointer is one the call left
    // behind.
    std::unique_ptr<zylXfromItemType[]> items(new zylXfromItemType[kMaxItems]());
    // The call appends from index and advances it; a start other than zero lets the list-full case
    // begin near the end.
    int index = start;
    // This profile serves both as the profile and as the previous profile, so a nested connection
    // takes both whites from it; NestedConnectionWhites calls directly to pass a different
    // previous profile.
    const int result = MV(mappingSequenceModel)(words(), items.get(), &index, p.profile, d,
                                                p.profile, kSeq);
    if (result == zylOK) {
      if (dump) *dump = describe(items.get(), start, index);
      // The copy is taken before the release, so its table pointers point at released tables;
      // callers read only item kinds and scalar fields.
      if (copy) copy->assign(items.get() + start, items.get() + index);
      // Released even when the caller asked only for the dump, so each successful run leaves the
      // allocation count where it found it.
      release_items(context_, items.get(), start, index);
    } else {
      EXPECT_EQ(index, start) << "the count moves only on success";
      // Every slot from start to the end is checked, not only those the call could have reached.
      for (int i = start; i < kMaxItems; ++i)
        EXPECT_EQ(items[i].data.updt.table, nullptr) << "slot " << i << " keeps a released table";
    }
    return result;
  }
};

// Every operation type and sub-type, alone in a sequence.
TEST_F(Sequences, EachOperationGivesItsItems) {
  // why labels the trace, direction goes into the descriptor, want is the exact dump, and legacy
  // false marks rows that the legacy build skips.
  struct Row {
    const char* why;
    Op op;
    uint32_t direction;
    std::vector<std::string> want;
    bool legacy = true;  // also in the legacy build
  };
  // Keys 1 to 4 serve the lut operations through their key blocks, and keys 10 to 13 serve the
  // black generation row, whose block names those four keys.
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pi = {
      {1, pi_table(1, 0, 3, 3, 8, 17)},                    // inline grid and centres
      {2, pi_table(0, 0, 4, 2, 16, 3)},                    // four inputs, two-byte values
      {3, pi_table(1, tw::four_cc("pl16"), 3, 4, 16, 5)},  // grid in a lut16 tag, centres inline
      {4, pi_table(0, tw::four_cc("pl08"), 3, 3, 0, 5)},   // grid in a lut8 tag, output bits unset
      {10, bg_table(3, 8)},
      {11, bg_table(4, 8)},
      {12, bg_table(5, 8)},
      {13, bg_table(6, 8)}};
  // Referenced rows carry no parameters, only a tag code. 12-bit values take two bytes each, shown
  // as x2, and direction 5 turns the same table into a gamut check, shown as gamut -1. Sub-types 4
  // and 5 of operation 4 give the same three items. Towards the device (direction 3), a gamma of
  // 0x0233, 2.19921875 as u8.8, is inverted to 0.4547, and parametric gammas 2.2 and 2.4 become
  // 0.4545 and 0.4167.
  const std::vector<Row> rows = {
      {"3x3 matrix", {1, 0, matrix_block()}, 2, {"matrix 8/8/8 scale 3 xyz 0 mode 0"}},
      {"1-D tables of 12-bit values: two bytes each",
       {2, 0, table_block(3, 8, 12)},
       2,
       {"table 3 ch 8/8 entries 256 x2 inv 0 xyz 0 gamut 0"}},
      {"1-D tables in a gamut check",
       {2, 0, table_block(1, 4, 8)},
       5,
       {"table 1 ch 8/8 entries 16 x1 inv 0 xyz 0 gamut -1"}},
      {"fudge curves",
       {6, 0, table_block(3, 8, 8)},
       2,
       {"kind8 3 ch 8/8 entries 256 x1 inv 0 xyz 0 gamut 0"}},
      {"input tables of a lut8 tag",
       {2, 0, {}, tw::four_cc("pl08")},
       2,
       {"table 3 ch 8/8 entries 256 x1 inv 0 xyz 0 gamut 0"}},
      {"output tables of a lut16 tag",
       {2, 1, {}, tw::four_cc("pl16")},
       2,
       {"table 4 ch 8/8 entries 16 x2 inv 0 xyz 0 gamut 0"}},
      {"a curve tag",
       {6, 2, {}, tw::four_cc("pcrv")},
       2,
       {"kind8 1 ch 8/8 entries 64 x2 inv 0 xyz 0 gamut 0"}},
      {"17-point table with centres",
       {3, 0, key_block(1)},
       2,
       {"lut 3->3 grid 17x17x17 8/8 bytes 1 pcs 0 centres"}},
      {"four inputs, two-byte values",
       {7, 0, key_block(2)},
       2,
       {"lut 4->2 grid 3x3x3x3 8/8 bytes 2 pcs 0"}},
      {"grid from a lut16 parent",
       {3, 0, key_block(3)},
       2,
       {"lut 3->4 grid 5x5x5 8/8 bytes 2 pcs 0 centres"}},
      {"grid from a lut8 parent",
       {7, 0, key_block(4)},
       2,
       {"lut 3->3 grid 5x5x5 8/8 bytes 1 pcs 0"}},
      {"RGB to HLS", {4, 0, {}}, 2, {"kind6"}},
      {"HLS to RGB", {4, 1, {}}, 2, {"kind21"}},
      {"CMY to HLS", {4, 2, {}}, 2, {"kind20"}},
      {"HLS to CMY", {4, 3, {}}, 2, {"kind7"}},
      {"XYZ to Lab connection",
       {4, 4, {}},
       2,
       {"matrix 11/11/11 scale 3 xyz 0 mode 1", "matrix 11/11/11 scale 3 xyz 0 mode 2", "kind35"}},
      {"the same asked the other way round",
       {4, 5, {}},
       2,
       {"matrix 11/11/11 scale 3 xyz 0 mode 1", "matrix 11/11/11 scale 3 xyz 0 mode 2", "kind35"}},
      {"colour warp",
       {5, 0, Le().u16(0x100).u16(0x200).u16(0x180).u16(0x140).bytes},
       2,
       {"kind19"}},
      {"K generation", {8, 0, {}}, 2, {"kind14"}},
      {"black generation and UCR tables",
       {9, 0, Le().u32(10).u32(11).u32(12).u32(13).bytes},
       2,
       {"kind15"}},
      {"K removal", {9, 1, {}}, 2, {"kind16"}},
      {"minimum form", {9, 2, {}}, 2, {"kind17"}},
      {"identity curves",
       {10, 0, gamma_block(3, 0, 0)},
       2,
       {"gamma 3 ch 8/8 t0:g1 t0:g1 t0:g1"},
       false},
      {"gamma 0x0233 towards the device: inverted",
       {10, 0, gamma_block(1, 1, 0x0233)},
       3,
       {"gamma 1 ch 8/8 t0:g0.4547"},
       false},
      {"a sampled curve towards the device: inverted",
       {10, 0, gamma_block(2, 33, 0)},
       3,
       {"table 2 ch 8/8 entries 33 x2 inv -1 xyz 0 gamut 0"},
       false},
      {"parametric curves towards the device",
       {10, 1, parametric_block({{0, 2.2}, {3, 2.4, 1, 0.5, 0.1, 0.04}})},
       3,
       {"gamma 2 ch 8/8 t8000:g0.4545 t8003:g0.4167"},
       false},
  };
  // Each row gets a fresh profile holding all the PI tables, so no row sees another's sequence.
  for (const Row& row : rows) {
    if (TW_LEGACY && !row.legacy) continue;
    SCOPED_TRACE(row.why);
    auto p = profile_with({row.op}, pi);
    std::vector<std::string> dump;
    std::vector<zylXfromItemType> items;
    // ASSERT ends the whole test at the first row whose run fails, so the rows after it go
    // unchecked.
    ASSERT_EQ(run(*p, descriptor(row.direction), &dump, &items), zylOK);
    // The dump must match item for item, so an operation that gives an extra item or drops one
    // fails here.
    EXPECT_EQ(dump, row.want);
  }
}

// Fields the dump does not show.
TEST_F(Sequences, ItemFields) {
  // Reused by each block below; run replaces its contents on every successful call.
  std::vector<zylXfromItemType> items;
  {
    // The scale type 0 checked below depends on this Lab connection space rather than the XYZ
    // default.
    auto p = profile_with({{1, 0, matrix_block()}}, {}, tw::four_cc("Lab "));
    ASSERT_EQ(run(*p, descriptor(2), nullptr, &items), zylOK);
    const mtrxDataType& m = items[0].data.mtrx;
    EXPECT_EQ(m.scaleType, 0u) << "connection space other than XYZ";
    EXPECT_EQ(m.privateMark, 1u);
    EXPECT_FLOAT_EQ(m.matrix[0][0], 1.0f);
    // matrix[0][1] is flat index 1 of the block, 0.125 * 1; matrix[2][1] is index 7, 0.875.
    EXPECT_FLOAT_EQ(m.matrix[0][1], 0.125f);
    EXPECT_FLOAT_EQ(m.matrix[2][1], 0.875f);
    EXPECT_EQ(m.gamma[2], -1.0f);
  }
  if (!TW_LEGACY) {
    // 0x0233 read as u8.8 is 2 + 0x33/256 = 2.19921875; towards the device the item holds its
    // reciprocal, compared exactly.
    auto p = profile_with({{10, 0, gamma_block(1, 1, 0x0233)}});
    ASSERT_EQ(run(*p, descriptor(3), nullptr, &items), zylOK);
    EXPECT_EQ(items[0].data.gamma.gamma[0], 1.0f / 2.19921875f);
  }
  {
    // Four u8.8 values, 0x100 = 1.0, 0x200 = 2.0, 0x180 = 1.5 and 0x140 = 1.25, which land in low,
    // high, target and source in that order.
    auto p = profile_with({{5, 0, Le().u16(0x100).u16(0x200).u16(0x180).u16(0x140).bytes}});
    ASSERT_EQ(run(*p, descriptor(2), nullptr, &items), zylOK);
    EXPECT_EQ(items[0].data.warp.low, 1.0f);
    EXPECT_EQ(items[0].data.warp.high, 2.0f);
    EXPECT_EQ(items[0].data.warp.target, 1.5f);
    EXPECT_EQ(items[0].data.warp.source, 1.25f);
  }
  {
    // The XYZ to Lab connection gives three items, and only the first matrix carries the XYZ input
    // mark.
    auto p = profile_with({{4, 4, {}}});
    ASSERT_EQ(run(*p, descriptor(2), nullptr, &items), zylOK);
    EXPECT_EQ(items[0].data.mtrx.xyzInput, 0xFFFF) << "first matrix after the XYZ side";
    EXPECT_EQ(items[1].data.mtrx.xyzInput, 0);
  }
}

// The nested connection takes the source white from the previous profile
// and the destination white from this one, under both sub-types.
TEST_F(Sequences, NestedConnectionWhites) {
  // Both sub-types must take the whites the same way.
  for (uint32_t subkind : {4u, 5u}) {
    SCOPED_TRACE(subkind);
    auto p = profile_with({{4, subkind, {}}});
    tw_test::ProfileShape shape;
    // A default profile block, whose header is patched below to carry a different white.
    std::vector<uint8_t> block = shape.build();
    const uint32_t d65[3] = {s15(0.9505), s15(1.0), s15(1.0891)};
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < 4; ++b) block[68 + 4 * i + b] = uint8_t(d65[i] >> (24 - 8 * b));
    OpenProfile previous(context_, block);
    ASSERT_EQ(previous.result, zylOK);
    std::unique_ptr<zylXfromItemType[]> items(new zylXfromItemType[kMaxItems]());
    int index = 0;
    // Called directly rather than through run, so that previous.profile, not p itself, serves as
    // the previous profile.
    ASSERT_EQ(MV(mappingSequenceModel)(words(), items.get(), &index, p->profile, descriptor(2),
                                       previous.profile, kSeq),
              zylOK);
    ASSERT_EQ(index, 3);
    // The source white is scaled by 100; the first matrix must equal what chroma2mtrx builds from
    // kCrgbPrimaries and that white, within 1e-4 per entry.
    float source[3] = {95.05f, 100.0f, 108.91f}, to_crgb[3][3];
    ASSERT_EQ(MV(chroma2mtrx)(kCrgbPrimaries, source, to_crgb, 0), zylOK);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(items[0].data.mtrx.matrix[i][j], to_crgb[i][j], 1e-4);
    // The destination white Z of 82.49 is this profile's wtpt value 0.8249 times 100, on both the
    // second matrix and the Lab conversion item.
    EXPECT_NEAR(items[1].data.mtrx.white[2], 82.49f, 0.01f);
    EXPECT_NEAR(items[2].data.xyz2lab.white[2], 82.49f, 0.01f);
    EXPECT_EQ(items[2].kind, 35u);
  }
}

// The matrix operation's sub-types 1 and 2: 3x5 masking in the legacy
// build, refused in the current one.
TEST_F(Sequences, MaskingMatrix) {
  // A 3x5 block is 8 header bytes and 60 bytes of values.
  for (uint32_t subkind : {1u, 2u}) {
    SCOPED_TRACE(subkind);
    auto p = profile_with({{1, subkind, matrix_block(3, 5)}});
    std::vector<zylXfromItemType> items;
    if (!TW_LEGACY) {
      // continue skips the legacy checks below in the current build.
      EXPECT_EQ(run(*p, descriptor(2), nullptr), zylErrMalformed);
      continue;
    }
    ASSERT_EQ(run(*p, descriptor(2), nullptr, &items), zylOK);
    // Sub-type 1 gives item kind 10 and sub-type 2 gives kind 11.
    EXPECT_EQ(items[0].kind, subkind == 1 ? 10u : 11u);
    EXPECT_EQ(items[0].data.mask.inPrecision, 8);
    EXPECT_FLOAT_EQ(items[0].data.mask.coefficients[0][0], 1.0f);
    // coefficients[2][4] is flat index 14, not a multiple of four, so it holds 0.125 * 14 = 1.75.
    EXPECT_FLOAT_EQ(items[0].data.mask.coefficients[2][4], 0.125f * 14);
    // Dropping 4 bytes removes the last coefficient, and the legacy build refuses that block as
    // well.
    auto short_block = profile_with({{1, subkind, cut(matrix_block(3, 5), 4)}});
    EXPECT_EQ(run(*short_block, descriptor(2), nullptr), zylErrMalformed);
  }
}

// A 17-point table with centres: 4913 nodes and 4096 cells, copied whole.
TEST_F(Sequences, GridAndCentreSizes) {
  // A 16-byte header, then 4913 * 3 grid bytes and 4096 * 3 centre bytes.
  std::vector<uint8_t> table = pi_table(1, 0, 3, 3, 8, 17);
  // Overwrites the body with i * 7 truncated to a byte, so a byte copied from a wrong offset would
  // show; the header stays as built.
  for (size_t i = 16; i < table.size(); ++i) table[i] = uint8_t(i * 7);
  auto p = profile_with({{3, 0, key_block(9)}}, {{9, table}});
  std::unique_ptr<zylXfromItemType[]> items(new zylXfromItemType[kMaxItems]());
  int index = 0;
  // Called directly rather than through run, because run releases the tables before they could be
  // read.
  ASSERT_EQ(MV(mappingSequenceModel)(words(), items.get(), &index, p->profile, descriptor(2), p->profile, kSeq), zylOK);
  const intrpDataType& l = items[0].data.intrp;
  const uint8_t* grid = static_cast<const uint8_t*>(l.grid);
  const uint8_t* centre = static_cast<const uint8_t*>(l.centre);
  EXPECT_EQ(grid[0], table[16]);
  // The grid is 14739 bytes, so its last byte sits at table offset 16 + 14738 and the centres
  // begin right after it.
  EXPECT_EQ(grid[4913 * 3 - 1], table[16 + 4913 * 3 - 1]);
  EXPECT_EQ(centre[0], table[16 + 4913 * 3]);
  EXPECT_EQ(centre[4096 * 3 - 1], table.back());
  // The tables are released only after the checks, for the index items the call wrote.
  release_items(context_, items.get(), 0, index);
}

// Refused operations and blocks.
TEST_F(Sequences, BadOperations) {
  // why labels the trace, result is the code the run must return, and legacy false marks rows that
  // the legacy build skips.
  struct Row {
    const char* why;
    std::vector<Op> ops;
    int result;
    bool legacy = true;
  };
  // Keys 1 to 11 each break one rule: two inputs, eleven inputs, one grid point, a grid one byte
  // short, eleven outputs, centres one byte short, output bits 0 and 17, a nine-point grid under
  // the lut16 parent, centres one byte short under the lut8 parent, and a white point as parent.
  // Key 22 has nine index bits, so its table is 512 bytes against 256 for keys 20, 21 and 23.
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pi = {
      {1, pi_table(0, 0, 2, 3, 8, 5)},
      {2, pi_table(0, 0, 11, 3, 8, 2)},
      {3, pi_table(0, 0, 3, 3, 8, 1)},
      {4, pi_table(0, 0, 3, 3, 8, 5, -1)},
      {5, pi_table(0, 0, 3, 11, 8, 5)},
      {6, pi_table(1, 0, 3, 3, 8, 5, -1)},
      {7, pi_table(0, 0, 3, 3, 0, 5)},
      {8, pi_table(0, 0, 3, 3, 17, 5)},
      {9, pi_table(0, tw::four_cc("pl16"), 3, 4, 16, 9)},
      {10, pi_table(1, tw::four_cc("pl08"), 3, 3, 8, 5, -1)},
      {11, pi_table(0, tw::four_cc("wtpt"), 3, 3, 8, 5)},
      {20, bg_table(3, 8)},
      {21, bg_table(4, 8)},
      {22, bg_table(5, 9)},
      {23, bg_table(6, 8)}};
  // A matrix of the wrong size is unsupported, while a wrong length or sub-type is malformed; 0 or
  // 11 channels are not implemented. The block {3, 8} lacks the value-bits byte of the three-byte
  // header. In the last row a single bad operation fails the whole sequence, and run then checks
  // that the first operation's tables were not left behind.
  const std::vector<Row> rows = {
      {"operation type 0", {{0, 0, {}}}, zylErrUnsupported},
      {"operation type 11", {{11, 0, {}}}, zylErrUnsupported},
      {"a 3x4 matrix", {{1, 0, matrix_block(3, 4)}}, zylErrUnsupported},
      {"a matrix block cut short", {{1, 0, cut(matrix_block(), 4)}}, zylErrMalformed},
      {"a matrix of sub-type 3", {{1, 3, matrix_block()}}, zylErrMalformed},
      {"eleven channels of 1-D tables", {{2, 0, table_block(11, 4, 8)}}, zylErrNotImplemented},
      {"no channel of 1-D tables", {{2, 0, table_block(0, 4, 8)}}, zylErrNotImplemented},
      {"index bits 0: a one-entry table", {{2, 0, table_block(1, 0, 8)}}, zylErrMalformed},
      {"index bits 32: no shift", {{2, 0, table_block(1, 32, 8)}}, zylErrMalformed},
      {"value bits 0", {{2, 0, table_block(1, 4, 0)}}, zylErrMalformed},
      {"a 1-D block one byte short", {{2, 0, table_block(3, 8, 8, 1)}}, zylErrMalformed},
      {"a 1-D block without its header", {{6, 0, {3, 8}}}, zylErrMalformed},
      {"two lut inputs", {{3, 0, key_block(1)}}, zylErrNotImplemented},
      {"eleven lut inputs", {{3, 0, key_block(2)}}, zylErrNotImplemented},
      {"eleven lut outputs", {{3, 0, key_block(5)}}, zylErrNotImplemented},
      {"one grid point", {{3, 0, key_block(3)}}, zylErrMalformed},
      {"a PI table one byte short of its grid", {{3, 0, key_block(4)}}, zylErrMalformed},
      {"a PI table one byte short of its centres", {{7, 0, key_block(6)}}, zylErrMalformed},
      {"output bits 0", {{3, 0, key_block(7)}}, zylErrMalformed},
      {"output bits 17", {{3, 0, key_block(8)}}, zylErrMalformed},
      {"a parent grid of another size", {{3, 0, key_block(9)}}, zylErrMalformed},
      {"centres missing after a parent grid", {{3, 0, key_block(10)}}, zylErrMalformed},
      {"a parent tag that is no lookup table", {{3, 0, key_block(11)}}, zylErrMalformed},
      {"a PI table that is not there", {{3, 0, key_block(99)}}, zylErrTagNotFound},
      {"a lut key block of two bytes", {{3, 0, {1, 0}}}, zylErrMalformed},
      {"HLS sub-type 6", {{4, 6, {}}}, zylErrUnsupported},
      {"colour warp of sub-type 1",
       {{5, 1, Le().u16(1).u16(2).u16(3).u16(4).bytes}},
       zylErrMalformed},
      {"colour warp of six bytes", {{5, 0, Le().u16(1).u16(2).u16(3).bytes}}, zylErrMalformed},
      {"K generation of sub-type 1", {{8, 1, {}}}, zylErrMalformed},
      {"black generation tables of unequal length",
       {{9, 0, Le().u32(20).u32(21).u32(22).u32(23).bytes}},
       zylErrMalformed},
      {"black generation block of 12 bytes",
       {{9, 0, Le().u32(20).u32(21).u32(23).bytes}},
       zylErrMalformed},
      {"black generation sub-type 3", {{9, 3, {}}}, zylErrMalformed},
      {"a table for a matrix operation", {{1, 0, {}, tw::four_cc("pl08")}}, zylErrPrivateTable},
      {"curves of eleven channels", {{10, 0, gamma_block(11, 0, 0)}}, zylErrNotImplemented, false},
      {"curves of no channel", {{10, 0, gamma_block(0, 0, 0)}}, zylErrNotImplemented, false},
      {"gamma 0 towards the device", {{10, 0, gamma_block(1, 1, 0)}}, zylErrMalformed, false},
      {"sampled curve block cut short",
       {{10, 0, cut(gamma_block(2, 16, 0), 2)}},
       zylErrMalformed,
       false},
      {"gamma slots missing",
       {{10, 0, Le().u16(3).u16(0).u32(1).u32(0x0100).bytes}},
       zylErrMalformed,
       false},
      {"parametric type 5", {{10, 1, parametric_block({{5, 2.2}})}}, zylErrNotImplemented, false},
      {"parametric parameters missing",
       {{10, 1, Le().u16(1).u16(0).u32(3).u32(s15(2.4)).u32(s15(1)).bytes}},
       zylErrMalformed,
       false},
      {"curve sub-type 2", {{10, 2, gamma_block(1, 0, 0)}}, zylErrMalformed, false},
      {"a good operation, then a bad one",
       {{2, 0, table_block(3, 8, 8)}, {3, 0, key_block(4)}},
       zylErrMalformed},
  };
  for (const Row& row : rows) {
    if (TW_LEGACY && !row.legacy) continue;
    SCOPED_TRACE(row.why);
    auto p = profile_with(row.ops, pi);
    // Every row runs towards the device (direction 3), and run checks the count and the slots on
    // each refusal.
    EXPECT_EQ(run(*p, descriptor(3), nullptr), row.result);
  }
}

TEST_F(Sequences, SequenceLevelRefusals) {
  // A single K generation operation, so the sequence itself is valid and each refusal below comes
  // from the arguments or the key.
  auto p = profile_with({{8, 0, {}}});
  std::unique_ptr<zylXfromItemType[]> items(new zylXfromItemType[kMaxItems]());
  int index = 0;
  // A null word table is refused as no context.
  EXPECT_EQ(MV(mappingSequenceModel)(nullptr, items.get(), &index, p->profile, descriptor(2), p->profile, kSeq), zylErrNoContext);
  // No sequence is stored under 0x99.
  EXPECT_EQ(MV(mappingSequenceModel)(words(), items.get(), &index, p->profile, descriptor(2), p->profile, 0x99), zylErrSequenceNotFound);
  std::vector<uint8_t> none;
  // A sequence of zero operations can be stored; the refusal comes only when it is run.
  ASSERT_EQ(
      ZYL_SetPrivateSequence(context_, p->profile, 0x77, 0, tw::four_cc("XYZ "), none.data(), 0),
      zylOK);
  EXPECT_EQ(MV(mappingSequenceModel)(words(), items.get(), &index, p->profile, descriptor(2), p->profile, 0x77), zylErrMalformed);
  // Colour warp needs private information newer than 1.6.
  auto w = profile_with({{5, 0, Le().u16(1).u16(2).u16(3).u16(4).bytes}});
  EXPECT_EQ(run(*w, descriptor(2, 0x01060000), nullptr), zylErrNotImplemented);
  // The list fills: K generation at the last slot fits, one further does not.
  auto k = profile_with({{8, 0, {}}, {8, 0, {}}});
  // From kMaxItems - 2, the two K generation operations, one item each, fill the last two slots;
  // from kMaxItems - 1, the second has no slot left.
  EXPECT_EQ(run(*k, descriptor(2), nullptr, nullptr, kMaxItems - 2), zylOK);
  EXPECT_EQ(run(*k, descriptor(2), nullptr, nullptr, kMaxItems - 1), zylErrListFull);
  // The nested connection needs the previous profile.
  auto x = profile_with({{4, 4, {}}});
  // A null previous profile is refused for the nested connection.
  EXPECT_EQ(MV(mappingSequenceModel)(words(), items.get(), &index, x->profile, descriptor(2), nullptr, kSeq), zylErrBadArgument);
  // None of the refused direct calls above moved the count from 0.
  EXPECT_EQ(index, 0);
}

// A sequence of every table-making operation; a failure placed after each
// operation in turn, and every allocation failed in turn: nothing is left
// allocated, the count stays.
TEST_F(Sequences, FailuresReleaseEveryTable) {
  // The {4, 4} connection contributes three items, and each other operation one.
  std::vector<Op> good = {{2, 0, table_block(3, 8, 8)},
                          {6, 2, {}, tw::four_cc("pcrv")},
                          {3, 0, key_block(1)},
                          {7, 0, key_block(2)},
                          {9, 0, Le().u32(10).u32(11).u32(12).u32(13).bytes},
                          {4, 4, {}},
                          {1, 0, matrix_block()}};
  if (!TW_LEGACY) good.push_back({10, 0, gamma_block(2, 33, 0)});
  // Key 1 is a 9-point grid with centres, key 2 takes its grid from the lut16 tag, and keys 10 to
  // 13 are the black generation tables.
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pi = {
      {1, pi_table(1, 0, 3, 3, 8, 9)},
      {2, pi_table(1, tw::four_cc("pl16"), 3, 4, 16, 5)},
      {10, bg_table(3, 8)},
      {11, bg_table(4, 8)},
      {12, bg_table(5, 8)},
      {13, bg_table(6, 8)}};
  struct Bad {
    const char* why;
    Op op;
    int result;
  };
  // Three ways to fail, each with its own code: a missing table, a short block and an unknown
  // operation type.
  const Bad bad[] = {{"no such PI table", {3, 0, key_block(77)}, zylErrTagNotFound},
                     {"a 1-D block one byte short", {2, 0, table_block(3, 8, 8, 1)}, zylErrMalformed},
                     {"operation type 0", {0, 0, {}}, zylErrUnsupported}};
  // k runs from 1 to the full length, so the bad operation follows one good operation, then two,
  // and so on up to all of them.
  for (size_t k = 1; k <= good.size(); ++k) {
    for (const Bad& b : bad) {
      SCOPED_TRACE(std::string(b.why) + " at index " + std::to_string(k));
      std::vector<Op> ops(good.begin(), good.begin() + k);
      ops.push_back(b.op);
      auto p = profile_with(ops, pi);
      // The live count is read after the profile is built, so only what the run allocates and
      // fails to free can change it.
      const long live = counting_.live;
      EXPECT_EQ(run(*p, descriptor(3), nullptr), b.result);
      EXPECT_EQ(counting_.live, live);
    }
  }
  auto p = profile_with(good, pi);
  std::vector<std::string> dump;
  ASSERT_EQ(run(*p, descriptor(3), &dump), zylOK);
  const size_t items = dump.size();
  EXPECT_EQ(items, good.size() + 2) << "the nested connection gives three items";
  bool reached = false;
  // n picks which allocation fails, one per run; the loop stops at the first n the run never
  // reaches, with 2000 as a bound.
  for (long n = 1; !reached && n < 2000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const long live = counting_.live;
    fail_allocation_after(n);
    const long target = counting_.failAt;
    const int result = run(*p, descriptor(3), nullptr);
    // target is the attempt at which the injected failure fires; if the run made fewer attempts,
    // nothing failed and the run must have succeeded.
    reached = counting_.attempts < target;
    // Clears the failure point before the checks and the next round.
    counting_.failAt = 0;
    // The live count must be back where it was, whether the run failed or succeeded and released
    // its tables.
    EXPECT_EQ(counting_.live, live);
    if (reached) {
      EXPECT_EQ(result, zylOK);
    } else {
      EXPECT_EQ(result, zylErrNoMemory);
    }
  }
  // Fails if every run up to 2000 hit an injected failure, that is, if no run completed.
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace tw::xform::test
