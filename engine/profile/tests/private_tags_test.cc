// Private sequences, data and PI tables: the directory rebuild and the
// checks on lying directories, operations and referenced tables, and the
// public calls across a save and a reopen in both reading modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "private_test_profiles.h"
#include "profile/private_tags.h"
#include "zyl_private.h"
#include "zyl_profile.h"

using tw_test::sig;

namespace {

using tw_test::Host;

// Reads four bytes at an offset in host order, which is the order these directory tags are built
// in and returned in.
uint32_t word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Calls rebuild_directory directly. The old tag (null when empty) and one update produce a new tag
// allocated through the context, which is copied into out only on success.
class DirectoryTest : public EngineTest {
 protected:
  int rebuild(const std::vector<uint8_t>& old, const tw::profile::DirectoryUpdate& update,
              std::vector<uint8_t>* out) {
    // Owned with ContextDeleter frees the rebuilt tag through the same context when rebuild
    // returns.
    tw::Owned<uint8_t> tag(nullptr, tw::ContextDeleter{context_});
    uint32_t size = 0;
    int result = tw::profile::rebuild_directory(context_, old.empty() ? nullptr : old.data(),
                                                uint32_t(old.size()), update, &tag, &size);
    if (result == zylOK) out->assign(tag.get(), tag.get() + size);
    return result;
  }
  // An update for the zymD data directory under key. Its data pointer refers into the caller's
  // vector, which must outlive the rebuild call.
  static tw::profile::DirectoryUpdate data_update(uint32_t key, const std::vector<uint8_t>& data) {
    tw::profile::DirectoryUpdate u;
    u.type = sig("zymD");
    u.entry_size = tw::profile::kDataEntrySize;
    u.key = key;
    u.data = data.data();
    u.length = uint32_t(data.size());
    return u;
  }
};

// Layout traced by the checks: a 16-byte head with the type at 0 and the count at 8, then 12-byte
// entries (key, length, offset), then the data. Three entries give 16 + 36, plus 3 + 5 + 2 data
// bytes.
TEST_F(DirectoryTest, AppendsAndReplacesInPlace) {
  std::vector<uint8_t> a = {1, 2, 3}, b = {4, 5, 6, 7, 8}, c = {9, 9};
  std::vector<uint8_t> tag;
  ASSERT_EQ(rebuild({}, data_update(1, a), &tag), zylOK);
  std::vector<uint8_t> next;
  ASSERT_EQ(rebuild(tag, data_update(2, b), &next), zylOK);
  ASSERT_EQ(rebuild(next, data_update(7, c), &tag), zylOK);
  // Three entries, data packed after the directory in directory order.
  ASSERT_EQ(tag.size(), 16u + 36 + 3 + 5 + 2);
  EXPECT_EQ(word(tag, 0), sig("zymD"));
  EXPECT_EQ(word(tag, 8), 3u);
  EXPECT_EQ(word(tag, 16 + 24), 7u) << "a new key is the last entry";
  EXPECT_EQ(word(tag, 16 + 24 + 8), 16u + 36 + 3 + 5) << "with its data after key 2's";
  EXPECT_EQ(tag.back(), 9);

  // Replacing key 1 with longer data keeps its place and moves the others.
  std::vector<uint8_t> longer = {6, 6, 6, 6, 6, 6};
  // Key 1 now holds six bytes, so key 2's data starts at 52 + 6; key 1's entry stays first and the
  // count stays 3.
  ASSERT_EQ(rebuild(tag, data_update(1, longer), &next), zylOK);
  EXPECT_EQ(word(next, 8), 3u);
  EXPECT_EQ(word(next, 16), 1u);
  EXPECT_EQ(word(next, 20), 6u);
  EXPECT_EQ(word(next, 16 + 12 + 8), 16u + 36 + 6);
  EXPECT_EQ(std::vector<uint8_t>(next.begin() + 52 + 6, next.begin() + 52 + 11), b);

  // Sequences: the same id twice keeps one entry with the second call's
  // fields, reserved cleared.
  std::vector<uint8_t> ops1(16, 1), ops2(32, 2);
  // Sequence entries are 24 bytes: key, a reserved word, operation count, connection space, length
  // and offset. With one entry the data starts at 16 + 24 = 40.
  tw::profile::DirectoryUpdate seq;
  seq.type = sig("zymP");
  seq.entry_size = tw::profile::kSequenceEntrySize;
  seq.key = 51;
  seq.operation_count = 1;
  seq.connection_space = sig("Lab ");
  seq.data = ops1.data();
  seq.length = 16;
  ASSERT_EQ(rebuild({}, seq, &tag), zylOK);
  seq.operation_count = 2;
  seq.connection_space = sig("XYZ ");
  seq.data = ops2.data();
  seq.length = 32;
  ASSERT_EQ(rebuild(tag, seq, &next), zylOK);
  // The second call replaced the first entry: one entry and only the 32 new operation bytes
  // remain.
  ASSERT_EQ(next.size(), 16u + 24 + 32);
  EXPECT_EQ(word(next, 8), 1u);
  EXPECT_EQ(word(next, 16 + 8), 2u);
  EXPECT_EQ(word(next, 16 + 12), sig("XYZ "));
  EXPECT_EQ(word(next, 16 + 16), 32u);
  EXPECT_EQ(word(next, 16 + 20), 40u);
  // A sequence tag of no more than its head counts as empty.
  std::vector<uint8_t> head_only = Host().u32(sig("zymP")).u32(0).u32(5).u32(0).bytes;
  EXPECT_EQ(rebuild(head_only, seq, &tag), zylOK);
  EXPECT_EQ(word(tag, 8), 1u);
}

TEST_F(DirectoryTest, LyingDirectoriesAreRefused) {
  // Builds a host-order directory tag: a head with the given count, entries keyed from 1 with
  // (length, offset), then data bytes of 0xAB.
  auto dir = [](uint32_t count, std::vector<std::pair<uint32_t, uint32_t>> entries, size_t data) {
    Host h;
    h.u32(sig("zymD")).u32(0).u32(count).u32(0);
    uint32_t key = 1;
    for (auto& e : entries) h.u32(key++).u32(e.first).u32(e.second);
    h.raw(std::vector<uint8_t>(data, 0xAB));
    return h.bytes;
  };
  struct Row {
    const char* reason;
    std::vector<uint8_t> old;
  };
  // With one entry the directory ends at 28, so offset 20 lies inside it, and 9 bytes at 28
  // overrun the 8 data bytes. 0xFFFFFFF0 + 28 wraps. Two 8-byte entries at 40 claim 16 of 8 bytes.
  // Count 1000 needs 12000 bytes. 0x15555556 * 12 wraps to 8. A 12-byte tag is shorter than the
  // 16-byte head.
  const Row rows[] = {
      {"data inside the directory", dir(1, {{4, 20}}, 8)},
      {"data past the tag", dir(1, {{9, 28}}, 8)},
      {"length wrapping past 2^32", dir(1, {{0xFFFFFFF0u, 28}}, 8)},
      {"two entries over the same bytes claim more than the tag holds", dir(2, {{8, 40}, {8, 40}}, 8)},
      {"count larger than the directory present", dir(1000, {{0, 28}}, 0)},
      {"count whose directory size wraps 32 bits", dir(0x15555556u, {}, 0)},
      {"present but shorter than its head", std::vector<uint8_t>(12, 0)},
  };
  std::vector<uint8_t> payload = {1, 2, 3, 4};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    std::vector<uint8_t> out;
    // Every lying old tag is refused with the same code before the update is applied.
    EXPECT_EQ(rebuild(row.old, data_update(9, payload), &out), zylErrPrivateInfo);
  }
}

// Operations are 16-byte heads with their parameter size in word 2, followed by those bytes.
// Operation 0 has 4, so operation 1 starts at 20. Operation 1's size would wrap past the end, so
// operation 2 is malformed. Cut to 30 bytes, operation 1's head at 20 needs bytes up to 36.
TEST(OperationSteps, StaysInsideTheSequence) {
  Host ops;
  ops.u32(1).u32(0).u32(4).u32(0).u32(0xAAAAAAAA);  // 20 bytes
  ops.u32(5).u32(0).u32(0xFFFFFFF0u).u32(0);        // size that would wrap 32 bits
  uint32_t at = 0;
  EXPECT_EQ(tw::profile::operation_offset(ops.bytes.data(), uint32_t(ops.bytes.size()), 1, &at), zylOK);
  EXPECT_EQ(at, 20u);
  EXPECT_EQ(tw::profile::operation_offset(ops.bytes.data(), uint32_t(ops.bytes.size()), 2, &at),
            zylErrMalformed);
  EXPECT_EQ(tw::profile::operation_offset(ops.bytes.data(), 30, 1, &at), zylErrMalformed)
      << "a head cut by the sequence's end";
}

// A host-order curv tag announcing entries values but holding only present values. Each value is i
// * 257, so entry 255 is 0xFFFF.
std::vector<uint8_t> curv_host(uint32_t entries, uint32_t present) {
  Host h;
  h.u32(sig("curv")).u32(0).u32(entries);
  for (uint32_t i = 0; i < present; ++i) h.u16(uint16_t(i * 257));
  return h.bytes;
}

// A host-order mft2 tag: input, output and grid counts and a pad byte, nine matrix words, then the
// two entry counts. They are followed by in * in_entries input values, grid^in * out grid values
// and out * out_entries output values.
std::vector<uint8_t> lut16_host(uint8_t in, uint8_t out, uint8_t grid, uint16_t in_entries, uint16_t out_entries) {
  Host h;
  h.u32(sig("mft2")).u32(0);
  h.bytes.push_back(in);
  h.bytes.push_back(out);
  h.bytes.push_back(grid);
  h.bytes.push_back(0);
  for (int i = 0; i < 9; ++i) h.u32(0);
  h.u16(in_entries).u16(out_entries);
  size_t cells = 1;
  for (int i = 0; i < in; ++i) cells *= grid;
  size_t values = size_t(in) * in_entries + cells * out + size_t(out) * out_entries;
  for (size_t i = 0; i < values; ++i) h.u16(uint16_t(i));
  return h.bytes;
}

TEST(ReferencedTables, ShapesAndRefusals) {
  struct Row {
    const char* reason;
    std::vector<uint8_t> tag;
    uint32_t subkind;
    int expected;
    uint32_t channels, entries, bits, width;
    uint64_t offset;
  };
  std::vector<uint8_t> lut = lut16_host(3, 3, 2, 4, 8);
  // The curve's entries start at 12 and are 2 bytes wide, and 256 entries take 8 bits. The lut's
  // input tables start at 52, and 4 entries take 2 bits. Its output tables follow 3 * 4 input
  // values and 2^3 * 3 = 24 grid values, so they start at 52 + 2 * 36 = 124, and 8 entries take 3
  // bits.
  const Row rows[] = {
      {"256-entry curve", curv_host(256, 256), 2, zylOK, 1, 256, 8, 2, 12},
      {"curve of 255 entries", curv_host(255, 255), 2, zylErrNotImplemented, 0, 0, 0, 0, 0},
      {"curve announcing more entries than present", curv_host(256, 100), 2, zylErrShortTag, 0, 0, 0, 0, 0},
      {"lut16 input tables", lut, 0, zylOK, 3, 4, 2, 2, 52},
      {"lut16 output tables after the grid", lut, 1, zylOK, 3, 8, 3, 2, 52 + 2 * (3 * 4 + 8 * 3)},
      {"two input channels", lut16_host(2, 3, 2, 4, 4), 0, zylErrNotImplemented, 0, 0, 0, 0, 0},
      {"five output channels", lut16_host(3, 5, 2, 4, 4), 1, zylErrNotImplemented, 0, 0, 0, 0, 0},
      {"entry count not a power of two", lut16_host(3, 3, 2, 6, 4), 0, zylErrNotImplemented, 0, 0, 0, 0, 0},
      {"lut16 cut short", std::vector<uint8_t>(lut.begin(), lut.end() - 2), 1, zylErrShortTag, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    tw::profile::ReferencedTable table;
    ASSERT_EQ(tw::profile::locate_referenced_table(row.tag.data(), uint32_t(row.tag.size()), row.subkind, &table),
              row.expected);
    if (row.expected != zylOK) continue;
    EXPECT_EQ(table.channels, row.channels);
    EXPECT_EQ(table.entries, row.entries);
    EXPECT_EQ(table.bits(), row.bits);
    EXPECT_EQ(table.width, row.width);
    EXPECT_EQ(table.offset, row.offset);
  }
  // A lut8 whose grid size overflows any size: 255 grid points ^ 15 inputs.
  Host huge;
  huge.u32(sig("mft1")).u32(0);
  huge.bytes.push_back(15);
  huge.bytes.push_back(1);
  huge.bytes.push_back(255);
  huge.bytes.resize(48 + 256 * 15, 0);
  tw::profile::ReferencedTable table;
  EXPECT_EQ(tw::profile::locate_referenced_table(huge.bytes.data(), uint32_t(huge.bytes.size()), 1, &table),
            zylErrShortTag);
}

// ---------------------------------------------------------------------------

class PrivateProfileTest : public EngineTest {
 protected:
  // Holds no private tags. rTRC is a 256-entry curve from 0 to 0xFFFF, and gTRC a 255-entry curve
  // of zeros that later serves as the refused curve size.
  static std::vector<uint8_t> base_profile() {
    tw_test::ProfileShape shape;
    shape.tag(sig("desc"), tw_test::description("private"))
        .tag(sig("cprt"), tw_test::text_type("none"))
        .present(sig("wtpt"));
    tw_test::Be curve;
    curve.u32(sig("curv")).u32(0).u32(256);
    for (uint32_t i = 0; i < 256; ++i) curve.u16(uint16_t(i * 257));
    shape.tag(sig("rTRC"), curve.bytes);
    shape.tag(sig("gTRC"), tw_test::Be().u32(sig("curv")).u32(0).u32(255).zeros(510).bytes);
    return shape.build();
  }

  // Each helper records a failed open as a test failure and returns null, which callers assert
  // against.
  zylProfile* open_memory(const std::vector<uint8_t>& block, uint32_t mode) {
    zylProfileDescriptor d = tw_test::memory_descriptor(block);
    zylProfile* profile = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &profile, mode), zylOK);
    return profile;
  }
  zylProfile* open_file(const std::string& path, uint32_t mode) {
    zylProfileDescriptor d = tw_test::file_descriptor(path);
    zylProfile* profile = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &profile, mode), zylOK);
    return profile;
  }

  // What the round trip writes.
  std::vector<uint8_t> info_payload() const {
    // The struct is stored as raw bytes in host layout. check_all reads back exactly 300 bytes, so
    // the comparison holds only while the struct is that size.
    zylPrivInfoFlagType info{};
    info.engineVersion = ZYL_ENGINE_VERSION;  // the reopen refuses newer writers
    info.privateVersion = 0x02000000;
    info.reserved0 = 0x01000000;
    info.reserved1 = 1;
    info.privOption = 2;
    info.override[3] = 51;
    info.mappingFlags[0] = 0x10;
    std::strcpy(info.text1, "OSTREL&V");
    info.mediaWhite[1] = 0x10000;
    info.bypassGamma = 0x23333;
    info.viewing[2] = 0x500000;
    info.blackPreservation = 3;
    std::vector<uint8_t> bytes(sizeof info);
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
  }
  // Four operations, each a 16-byte head (kind, a second word, inline size, referenced tag) and
  // its inline bytes. Kind 1 carries 8 inline bytes, so operation 1 starts 24 bytes in. The kind-2
  // operations name the curves in rTRC and gTRC, and kind 3 names rTRC but yields no table.
  std::vector<uint8_t> sequence() const {
    return Host()
        .u32(1).u32(0).u32(8).u32(0).u32(0x11223344).u32(0x55667788)  // inline matrix words
        .u32(2).u32(2).u32(0).u32(sig("rTRC"))                        // curve from rTRC
        .u32(2).u32(2).u32(0).u32(sig("gTRC"))                        // 255 entries
        .u32(3).u32(0).u32(0).u32(sig("rTRC"))                        // kind without tables
        .bytes;
  }
  // A PI table of a 16-byte head followed by 24 16-bit values in host order; check_all expects
  // every bit back.
  std::vector<uint8_t> pi_table_16() const {
    Host h;
    h.u32(1).u32(0);
    for (uint8_t b : {3, 8, 3, 16, 2, 0, 0, 0}) h.bytes.push_back(b);
    for (uint16_t i = 0; i < 24; ++i) h.u16(uint16_t(0x0102 + i * 1000));
    return h.bytes;
  }
  std::vector<uint8_t> pi_table_8() const {
    Host h;
    h.u32(4).u32(sig("A2B0"));
    for (uint8_t b : {3, 8, 1, 8, 0, 0, 0, 0}) h.bytes.push_back(b);
    for (uint8_t i = 0; i < 5; ++i) h.bytes.push_back(uint8_t(i * 3));
    return h.bytes;
  }

  // Stores one of each private kind: the info block and two sequences (51 with four operations in
  // Lab, 7 with one in XYZ). It also stores data blocks of 5, 10 and 35 bytes under keys 1, 2 and
  // 7, and PI tables under keys 3 and 4.
  void write_all(zylProfile* profile) {
    std::vector<uint8_t> info = info_payload();
    ASSERT_EQ(ZYL_SetPrivateInfo(context_, profile, info.data(), uint32_t(info.size())), zylOK);
    std::vector<uint8_t> ops = sequence();
    ASSERT_EQ(ZYL_SetPrivateSequence(context_, profile, 51, 4, sig("Lab "), ops.data(), uint32_t(ops.size())), zylOK);
    std::vector<uint8_t> other = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(ZYL_SetPrivateSequence(context_, profile, 7, 1, sig("XYZ "), other.data(), 16), zylOK);
    for (uint32_t key : {1u, 2u, 7u}) {
      std::vector<uint8_t> block(key * 5, uint8_t(0x40 + key));
      ASSERT_EQ(ZYL_SetPrivateData(context_, profile, key, block.data(), uint32_t(block.size())), zylOK);
    }
    std::vector<uint8_t> t16 = pi_table_16(), t8 = pi_table_8();
    ASSERT_EQ(ZYL_SetPITable(context_, profile, 3, t16.data(), uint32_t(t16.size())), zylOK);
    ASSERT_EQ(ZYL_SetPITable(context_, profile, 4, t8.data(), uint32_t(t8.size())), zylOK);
  }

  // Runs on the live profile and again after a save and reopen, so every expectation must hold for
  // both.
  void check_all(zylProfile* profile) {
    std::vector<uint8_t> info = info_payload(), got(300);
    uint32_t length = 300;
    ASSERT_EQ(ZYL_GetPrivateInfo(context_, profile, got.data(), &length), zylOK);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(got, info);

    zylPrivateSequenceEntry entry{};
    ASSERT_EQ(ZYL_GetPrivateSequenceInfo(context_, profile, 51, &entry), zylOK);
    EXPECT_EQ(entry.operationCount, 4u);
    EXPECT_EQ(entry.connectionSpace, sig("Lab "));
    std::vector<uint8_t> ops = sequence(), ops_back(ops.size());
    length = uint32_t(ops_back.size());
    uint32_t space = 0;
    ASSERT_EQ(ZYL_GetPrivateSequence(context_, profile, 51, ops_back.data(), &length, &space), zylOK);
    EXPECT_EQ(ops_back, ops);
    EXPECT_EQ(space, sig("Lab "));

    zylOperationTag head{};
    uint32_t position = 0;
    ASSERT_EQ(ZYL_GetOperationInfo(context_, profile, 51, 1, &head, &position), zylOK);
    EXPECT_EQ(head.kind, 2u);
    EXPECT_EQ(head.reference, sig("rTRC"));
    // Operation 1 sits 24 bytes into the sequence's data: operation 0's 16-byte head plus its 8
    // inline bytes.
    EXPECT_EQ(position, entry.offset + 24);
    // Index 4 is past the four operations, and key 52 names no sequence.
    EXPECT_EQ(ZYL_GetOperationInfo(context_, profile, 51, 4, &head, &position), zylErrOperationIndex);
    EXPECT_EQ(ZYL_GetOperationInfo(context_, profile, 52, 0, &head, &position), zylErrSequenceNotFound);

    // Inline parameters: never more than their own size.
    uint8_t params[64] = {};
    length = sizeof params;
    // Only the 8 inline bytes are written and reported, though the buffer holds 64.
    ASSERT_EQ(ZYL_GetOperationParms(context_, profile, 51, 0, params, &length), zylOK);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(word(std::vector<uint8_t>(params, params + 8), 0), 0x11223344u);
    EXPECT_EQ(word(std::vector<uint8_t>(params, params + 8), 4), 0x55667788u);

    // The referenced curve: channels, entry bits, width, then the entries.
    length = 0;
    // A null buffer asks only for the size: 3 bytes for channels, entry bits and width, plus 256
    // two-byte entries. A buffer one byte short is refused. After a successful fill, length
    // reports only the 512 entry bytes.
    ASSERT_EQ(ZYL_GetOperationParms(context_, profile, 51, 1, nullptr, &length), zylOK);
    EXPECT_EQ(length, 3u + 512);
    std::vector<uint8_t> curve(3 + 512);
    length = 3 + 511;
    EXPECT_EQ(ZYL_GetOperationParms(context_, profile, 51, 1, curve.data(), &length), zylErrBufferTooSmall);
    length = uint32_t(curve.size());
    ASSERT_EQ(ZYL_GetOperationParms(context_, profile, 51, 1, curve.data(), &length), zylOK);
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(curve[0], 1);
    EXPECT_EQ(curve[1], 8);
    EXPECT_EQ(curve[2], 2);
    uint16_t entry255;
    std::memcpy(&entry255, curve.data() + 3 + 2 * 255, 2);
    // Entry 255 is 255 * 257 = 0xFFFF, the last value of rTRC.
    EXPECT_EQ(entry255, 0xFFFF);
    length = uint32_t(curve.size());
    EXPECT_EQ(ZYL_GetOperationParms(context_, profile, 51, 2, curve.data(), &length), zylErrNotImplemented)
        << "a 255-entry curve";
    // Kind 3 references a tag but yields no table, so it is answered with zylErrPrivateTable.
    EXPECT_EQ(ZYL_GetOperationParms(context_, profile, 51, 3, curve.data(), &length), zylErrPrivateTable);

    for (uint32_t key : {1u, 2u, 7u}) {
      std::vector<uint8_t> block(key * 5, uint8_t(0x40 + key)), back(64);
      length = 64;
      ASSERT_EQ(ZYL_GetPrivateData(context_, profile, key, back.data(), &length), zylOK);
      back.resize(length);
      EXPECT_EQ(back, block);
    }
    length = 64;
    uint8_t scratch[64];
    // No data was ever stored under key 3.
    EXPECT_EQ(ZYL_GetPrivateData(context_, profile, 3, scratch, &length), zylErrTagNotFound);

    // Each table is sized with a null buffer first, then filled into a buffer of exactly that
    // size.
    for (auto [key, table] : {std::pair<uint32_t, std::vector<uint8_t>>{3, pi_table_16()}, {4, pi_table_8()}}) {
      SCOPED_TRACE(key);
      length = 0;
      ASSERT_EQ(ZYL_GetPITable(context_, profile, key, nullptr, &length), zylOK);
      EXPECT_EQ(length, table.size());
      std::vector<uint8_t> back(table.size());
      ASSERT_EQ(ZYL_GetPITable(context_, profile, key, back.data(), &length), zylOK);
      EXPECT_EQ(back, table) << "bit for bit";
    }
  }
};

// Written in memory, checked, saved to a file and closed. The file is then reopened in each
// reading mode and must give the same answers.
TEST_F(PrivateProfileTest, SurviveSaveAndReopenInBothReadingModes) {
  std::vector<uint8_t> block = base_profile();
  zylProfile* profile = open_memory(block, zylAccessReadWrite);
  ASSERT_NE(profile, nullptr);
  write_all(profile);
  {
    SCOPED_TRACE("before the save");
    check_all(profile);
  }
  std::string path = tw_test::scratch_path("private_round_trip.icc");
  zylProfileDescriptor where = tw_test::file_descriptor(path);
  ASSERT_EQ(ZYL_SaveProfileAs(context_, profile, &where), zylOK);
  ASSERT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
  for (uint32_t mode : {zylAccessRead, zylAccessReadWrite}) {
    SCOPED_TRACE(mode == zylAccessRead ? "reopened for reading" : "reopened read-write");
    zylProfile* reopened = open_file(path, mode);
    ASSERT_NE(reopened, nullptr);
    check_all(reopened);
    ASSERT_EQ(ZYL_CloseProfile(context_, reopened), zylOK);
  }
}

TEST_F(PrivateProfileTest, AbsentTagsAndArguments) {
  std::vector<uint8_t> block = base_profile();
  zylProfile* profile = open_memory(block, zylAccessReadWrite);
  ASSERT_NE(profile, nullptr);
  zylPrivateSequenceEntry entry{};
  uint32_t length = 8;
  uint8_t buffer[8];
  // The base profile holds no private tags, so every lookup reports the tag as absent.
  EXPECT_EQ(ZYL_GetPrivateSequenceInfo(context_, profile, 1, &entry), zylErrTagNotFound);
  EXPECT_EQ(ZYL_GetPrivateData(context_, profile, 1, buffer, &length), zylErrTagNotFound);
  EXPECT_EQ(ZYL_GetPITable(context_, profile, 1, buffer, &length), zylErrTagNotFound);
  // An empty PI-table directory answers absent at once.
  std::vector<uint8_t> empty_dir = Host().u32(sig("zymT")).u32(0).u32(0).u32(0).bytes;
  ASSERT_EQ(ZYL_SetProfileTag(context_, profile, empty_dir.data(), sig("zymT"), 16), zylOK);
  EXPECT_EQ(ZYL_GetPITable(context_, profile, 1, buffer, &length), zylErrTagNotFound);
  // A directory announcing more entries than the tag holds.
  std::vector<uint8_t> lying = Host().u32(sig("zymD")).u32(0).u32(4).u32(0).u32(1).u32(4).u32(28).u32(0).bytes;
  ASSERT_EQ(ZYL_SetProfileTag(context_, profile, lying.data(), sig("zymD"), uint32_t(lying.size())), zylOK);
  EXPECT_EQ(ZYL_GetPrivateData(context_, profile, 1, buffer, &length), zylErrMalformed);
  EXPECT_EQ(ZYL_SetPrivateData(context_, profile, 1, buffer, 8), zylErrPrivateInfo);

  // An operation announcing more parameter bytes than its sequence holds:
  // its size is neither reported nor used.
  std::vector<uint8_t> ops = Host().u32(1).u32(0).u32(0xFFFFFFF0u).u32(0).u32(7).bytes;
  ASSERT_EQ(ZYL_SetPrivateSequence(context_, profile, 9, 1, sig("Lab "), ops.data(), uint32_t(ops.size())), zylOK);
  length = 0;
  EXPECT_EQ(ZYL_GetOperationParms(context_, profile, 9, 0, nullptr, &length), zylErrMalformed);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ZYL_GetOperationParms(context_, profile, 9, 1, nullptr, &length), zylErrOperationIndex);

  // Context and argument checks on the private calls: a null context, a null output or a null
  // profile are each refused before any lookup.
  EXPECT_EQ(ZYL_GetPrivateSequenceInfo(nullptr, profile, 1, &entry), zylErrNoContext);
  EXPECT_EQ(ZYL_GetPrivateSequenceInfo(context_, profile, 1, nullptr), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetPrivateData(context_, nullptr, 1, buffer, &length), zylErrBadArgument);
  EXPECT_EQ(ZYL_SetPrivateData(context_, profile, 1, nullptr, 4), zylErrBadArgument);
  EXPECT_EQ(ZYL_SetPITable(nullptr, profile, 1, buffer, 4), zylErrNoContext);
  ASSERT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
}

// Each pass arms the fixture's allocator with fail_allocation_after(n) and raises n until the
// write succeeds. After every failure key 5 must still read back intact and key 6 must be absent,
// so a failed write never replaces the old tag.
TEST_F(PrivateProfileTest, FailedWritesLeaveTheOldTag) {
  std::vector<uint8_t> block = base_profile();
  zylProfile* profile = open_memory(block, zylAccessReadWrite);
  ASSERT_NE(profile, nullptr);
  std::vector<uint8_t> first(10, 1), second(20, 2);
  ASSERT_EQ(ZYL_SetPrivateData(context_, profile, 5, first.data(), 10), zylOK);
  int result = zylErrNoMemory;
  long n = 1;
  for (; n < 20; ++n) {
    fail_allocation_after(n);
    result = ZYL_SetPrivateData(context_, profile, 6, second.data(), 20);
    // Disarm the injected failure before the checks below so their reads can allocate.
    counting_.failAt = 0;
    if (result == zylOK) break;
    EXPECT_TRUE(result == zylErrNoMemory || result == zylErrGrow) << result;
    uint8_t back[10] = {};
    uint32_t length = 10;
    ASSERT_EQ(ZYL_GetPrivateData(context_, profile, 5, back, &length), zylOK);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 10), first);
    EXPECT_EQ(ZYL_GetPrivateData(context_, profile, 6, back, &length), zylErrTagNotFound);
  }
  EXPECT_EQ(result, zylOK);
  // n above 2 means the writes with n = 1 and n = 2 both failed before one succeeded.
  EXPECT_GT(n, 2) << "at least two failure paths were walked";
  ASSERT_EQ(ZYL_CloseProfile(context_, profile), zylOK);
}

}  // namespace
