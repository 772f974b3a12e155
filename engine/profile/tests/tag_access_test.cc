/*
 * Checks the engine's tag calls: reading sizes and parts of tags, writing, padding and growing
 * them, removing them, and making one tag refer to another's data. Profiles are either built with
 * build_profile and opened from a file or from memory, or started blank in write mode through the
 * fixture. Since write mode reads nothing back, the fixture's get_written briefly switches a
 * profile to read-write so its tags can be compared. Allocation failures are injected through
 * counting_ to show that a failed growth leaves the tag table and data unchanged.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine_fixture.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;
using tw::four_cc;

// Type word at the start of the 'wtpt' body; a read from offset 0 returns it as words[0] after
// conversion.
constexpr uint32_t kXYZType = tw::four_cc("XYZ ");

class TagAccess : public EngineTest {
 protected:
  // A blank write-mode profile to put tags in.
  zylProfile* blank() {
    // Every call reuses the same scratch name and leaves the profile open, so each test closes it
    // with ZYL_CloseProfile.
    zylProfileDescriptor where = file_descriptor(scratch_dir() + "/blank.icc");
    zylProfile* p = nullptr;
    // EXPECT rather than ASSERT because the helper returns a value; callers check the pointer with
    // ASSERT_NE.
    EXPECT_EQ(ZYL_OpenProfile(context_, &where, &p, zylAccessWrite), zylOK);
    return p;
  }
  ByteVec get(zylProfile* p, uint32_t signature) {
    uint32_t size = 0;
    // A first call with a null buffer only asks for the size; any failure, such as a missing tag,
    // yields an empty vector.
    if (ZYL_GetProfileTag(context_, p, nullptr, signature, &size) != zylOK) return {};
    ByteVec out(size);
    uint32_t length = size;
    // A zero-size tag skips the second call, which would otherwise get a buffer from an empty
    // vector.
    if (size) {
      EXPECT_EQ(ZYL_GetProfileTag(context_, p, out.data(), signature, &length), zylOK);
    }
    return out;
  }
  // In memory a tag can only be read back in read-write mode; a blank
  // write-mode profile is switched over for the check.
  ByteVec get_written(zylProfile* p, uint32_t signature) {
    // The old mode is restored afterwards, so later writes still see write mode.
    uint32_t mode = p->descriptor.accessMode;
    p->descriptor.accessMode = zylAccessReadWrite;
    ByteVec out = get(p, signature);
    p->descriptor.accessMode = mode;
    return out;
  }
};

TEST_F(TagAccess, ReadersAnswerSizesAndMissingTags) {
  ProfileShape shape;
  shape.tags = {{tw::four_cc("wtpt"), be32s({kXYZType, 0, 0x10000, 0x20000, 0x30000})}};
  ByteVec file = build_profile(shape);
  std::string path = scratch_dir() + "/readers.icc";
  write_file(path, file);
  ScopedProfile p(context_, file_descriptor(path), zylAccessRead);
  ASSERT_EQ(p.result, zylOK);
  uint32_t length = 99;
  EXPECT_EQ(ZYL_GetProfileTag(context_, p.profile, nullptr, tw::four_cc("wtpt"), &length), zylOK);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(ZYL_GetProfileTag(context_, p.profile, nullptr, kTagA, &length), zylErrTagNotFound);
  // A missing tag also rewrites the length to 0, clearing the 20 left by the previous call.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ZYL_GetProfileTag(context_, p.profile, nullptr, kTagA, nullptr), zylErrBadArgument);
  EXPECT_EQ(ZYL_GetProfileTag(nullptr, p.profile, nullptr, kTagA, &length), zylErrNoContext);
  // With a context but a null profile, the answer is zylErrMissing, not the bad-argument answer
  // given for a null length.
  EXPECT_EQ(ZYL_GetPartialProfileTag(context_, nullptr, nullptr, kTagA, 0, &length), zylErrMissing);

  // From offset 0 the on-demand read converts; from inside the tag it
  // delivers the bytes as stored.
  uint32_t words[5];
  length = sizeof words;
  ASSERT_EQ(ZYL_GetPartialProfileTag(context_, p.profile, words, tw::four_cc("wtpt"), 0, &length),
            zylOK);
  EXPECT_EQ(words[0], kXYZType);
  EXPECT_EQ(words[2], 0x10000u);
  uint8_t raw[8];
  length = sizeof raw;
  ASSERT_EQ(ZYL_GetPartialProfileTag(context_, p.profile, raw, tw::four_cc("wtpt"), 4, &length),
            zylOK);
  EXPECT_EQ(length, 8u);
  // The raw bytes start 4 past the tag's offset taken from the file's own table, so no conversion
  // is applied.
  EXPECT_EQ(ByteVec(raw, raw + 8), ByteVec(file.begin() + file_table(file)[0].offset + 4,
                                           file.begin() + file_table(file)[0].offset + 12));
  // Offset 20 equals the tag's full size of 20, so nothing is left to read.
  length = 4;
  EXPECT_EQ(ZYL_GetPartialProfileTag(context_, p.profile, raw, tw::four_cc("wtpt"), 20, &length),
            zylErrBadArgument)
      << "nothing left after the offset";
  length = 100;
  // Only 20 - 16 = 4 bytes remain after offset 16, so the asked-for 100 is cut down and written
  // back as 4.
  ASSERT_EQ(ZYL_GetPartialProfileTag(context_, p.profile, raw, tw::four_cc("wtpt"), 16, &length),
            zylOK);
  EXPECT_EQ(length, 4u) << "cut at the tag's end";

  uint32_t index = 9;
  uint32_t wanted = tw::four_cc("wtpt");
  // Given a wanted signature, the call returns that tag's position (0); given null, it returns the
  // tag count (1).
  EXPECT_EQ(ZYL_GetIndexProfileTag(context_, p.profile, &index, &wanted), zylOK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(ZYL_GetIndexProfileTag(context_, p.profile, &index, nullptr), zylOK);
  EXPECT_EQ(index, 1u);
  wanted = kTagA;
  EXPECT_EQ(ZYL_GetIndexProfileTag(context_, p.profile, &index, &wanted), zylErrTagNotFound);
  // Read mode writes nothing.
  EXPECT_EQ(ZYL_SetProfileTag(context_, p.profile, words, kTagA, 4), zylErrOpenMode);
  EXPECT_EQ(ZYL_RemoveProfileTag(context_, p.profile, wanted), zylErrOpenMode);
}

TEST_F(TagAccess, WritesPadGrowAndKeepOldBytes) {
  zylProfile* p = blank();
  ASSERT_NE(p, nullptr);
  uint32_t size = 0;
  EXPECT_EQ(ZYL_GetProfileTag(context_, p, nullptr, kTagA, &size), zylErrOpenMode)
      << "write mode reads nothing back";
  ByteVec fourteen = seq(14, 1);
  // The full form pads 14 bytes to 16 with zeros, as the next checks show.
  ASSERT_EQ(ZYL_SetProfileTag(context_, p, fourteen.data(), kTagA, 14), zylOK);
  ByteVec a = get_written(p, kTagA);
  ASSERT_EQ(a.size(), 16u);
  EXPECT_EQ(ByteVec(a.begin(), a.begin() + 14), fourteen);
  EXPECT_EQ(a[14], 0);
  EXPECT_EQ(a[15], 0);

  ByteVec hundred = seq(100, 100), forty = seq(40, 7);
  ASSERT_EQ(ZYL_SetProfileTag(context_, p, hundred.data(), kTagB, 100), zylOK);
  // A shorter rewrite keeps the tag at 100 bytes and replaces only the first 40.
  ASSERT_EQ(ZYL_SetProfileTag(context_, p, forty.data(), kTagB, 40), zylOK);
  ByteVec b = get_written(p, kTagB);
  ASSERT_EQ(b.size(), 100u);
  EXPECT_EQ(ByteVec(b.begin(), b.begin() + 40), forty);
  EXPECT_EQ(ByteVec(b.begin() + 40, b.end()), ByteVec(hundred.begin() + 40, hundred.end()));

  // A partial write past the end grows the tag and keeps its bytes.
  ByteVec tail = seq(8, 200);
  // Offset 96 plus 8 bytes reaches 104, past the current end of 100, so the tag grows to 104.
  ASSERT_EQ(ZYL_SetPartialProfileTag(context_, p, tail.data(), kTagB, 96, 8), zylOK);
  b = get_written(p, kTagB);
  ASSERT_EQ(b.size(), 104u);
  EXPECT_EQ(ByteVec(b.begin() + 40, b.begin() + 96), ByteVec(hundred.begin() + 40, hundred.begin() + 96));
  EXPECT_EQ(ByteVec(b.begin() + 96, b.end()), tail);
  // Offset 105 lies beyond the tag's end of 104, which would leave a gap, so it is refused.
  EXPECT_EQ(ZYL_SetPartialProfileTag(context_, p, tail.data(), kTagB, 105, 8), zylErrBadArgument);
  // A partial write may create a tag only at offset 0.
  EXPECT_EQ(ZYL_SetPartialProfileTag(context_, p, tail.data(), kTagC, 4, 8), zylErrBadArgument);
  // With null data, the new 12-byte tag is filled with zeros.
  ASSERT_EQ(ZYL_SetPartialProfileTag(context_, p, nullptr, kTagC, 0, 12), zylOK);
  EXPECT_EQ(get_written(p, kTagC), ByteVec(12, 0));
  EXPECT_EQ(a, get_written(p, kTagA)) << "other tags untouched";
  ZYL_CloseProfile(context_, p);
}

TEST_F(TagAccess, FailedGrowthLeavesTableAndDataAsTheyWere) {
  zylProfile* p = blank();
  ASSERT_NE(p, nullptr);
  ByteVec first = seq(40, 1);
  ASSERT_EQ(ZYL_SetProfileTag(context_, p, first.data(), kTagA, 40), zylOK);
  // B now shares A's data block, so the last part of the test grows a shared tag.
  ASSERT_EQ(ZYL_SetProfileTagReference(context_, p, kTagA, kTagB), zylOK);
  // Enough entries to need a larger header buffer and more data than the
  // spare room holds, each with its growth failing once.
  for (uint32_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    // Sizes run from 300 bytes up to 300 + 200 × 39 = 8100, so both the header buffer and the data
    // area have to grow at some point.
    ByteVec big = seq(300 + 200 * i, uint8_t(i));
    uint32_t count = p->header->count;
    ByteVec before_a = get_written(p, kTagA);
    // From the next attempt on, every allocation fails until failFrom is set back to 0.
    counting_.failFrom = counting_.attempts + 1;
    int failed = ZYL_SetProfileTag(context_, p, big.data(), tw::four_cc("new0") + uint32_t(i),
                                   uint32_t(big.size()));
    counting_.failFrom = 0;
    // The call can still succeed when it fits in room already held, so the checks apply only when
    // it fails.
    if (failed != zylOK) {
      EXPECT_TRUE(failed == zylErrGrow || failed == zylErrNoMemory) << failed;
      EXPECT_EQ(p->header->count, count);
      EXPECT_EQ(get_written(p, kTagA), before_a);
    }
    // The same write is retried with allocation allowed and must then succeed.
    ASSERT_EQ(ZYL_SetProfileTag(context_, p, big.data(), tw::four_cc("new0") + uint32_t(i),
                                uint32_t(big.size())),
              zylOK);
    EXPECT_EQ(get_written(p, tw::four_cc("new0") + uint32_t(i)), big);
  }
  // Growing a shared tag: its private copy may stay, the table stays sane.
  counting_.failFrom = counting_.attempts + 1;
  ByteVec grow = seq(20000, 3);
  // Appending 20000 bytes at offset 40 of the shared tag fails; afterwards A and B must both still
  // read the original 40 bytes.
  EXPECT_EQ(ZYL_SetPartialProfileTag(context_, p, grow.data(), kTagA, 40, 20000), zylErrGrow);
  counting_.failFrom = 0;
  EXPECT_EQ(get_written(p, kTagA), first);
  EXPECT_EQ(get_written(p, kTagB), first);
  ZYL_CloseProfile(context_, p);
}

TEST_F(TagAccess, RemoveMovesDataByPositionNotTableOrder) {
  // Table order A, B, C, D; data order D, B, A, C (sizes differ), and E
  // shares B's data.
  ProfileShape shape;
  shape.tags = {{kTagA, seq(24, 10)},
                {kTagB, seq(36, 50)},
                {kTagC, seq(8, 120)},
                {tw::four_cc("tagD"), seq(52, 150)},
                {tw::four_cc("tagE"), {}, 1}};
  // Data is stored in the order D, B, A, C, so a data block's position does not follow the table
  // order.
  shape.data_order = {3, 1, 0, 2};
  ByteVec file = build_profile(shape);
  struct Row {
    uint32_t removed;
    const char* why;
  } rows[] = {{kTagA, "data in the middle"},
              {kTagB, "data shared with E"},
              {tw::four_cc("tagD"), "first data block"},
              {kTagC, "last data block"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Each row reopens the unchanged file buffer, so removals do not pile up from row to row.
    ScopedProfile p(context_, memory_descriptor(file.data(), false), zylAccessReadWrite);
    ASSERT_EQ(p.result, zylOK);
    std::map<uint32_t, ByteVec> before;
    for (const auto& t : shape.tags) before[t.sig] = get(p.profile, t.sig);
    uint32_t size_field = p.profile->header->header.size;
    ASSERT_EQ(ZYL_RemoveProfileTag(context_, p.profile, row.removed), zylOK);
    uint32_t length = 0;
    EXPECT_EQ(ZYL_GetProfileTag(context_, p.profile, nullptr, row.removed, &length), zylErrTagNotFound);
    bool shared = row.removed == kTagB;
    // A removal drops the 12-byte table entry plus the tag's data; B's data stays because E still
    // uses it. For example, removing A (24 bytes) shrinks the size by 36.
    EXPECT_EQ(p.profile->header->header.size, size_field - 12 - (shared ? 0 : before[row.removed].size()));
    for (const auto& t : shape.tags) {
      if (t.sig == row.removed) continue;
      EXPECT_EQ(get(p.profile, t.sig), before[t.sig]);
    }
    EXPECT_EQ(ZYL_RemoveProfileTag(context_, p.profile, row.removed), zylErrTagNotFound);
  }
}

TEST_F(TagAccess, ReferenceCopiesAndRefusesExistingNames) {
  zylProfile* p = blank();
  ASSERT_NE(p, nullptr);
  ByteVec data = seq(20, 1);
  ASSERT_EQ(ZYL_SetProfileTag(context_, p, data.data(), kTagA, 20), zylOK);
  ASSERT_EQ(ZYL_SetProfileTag(context_, p, data.data(), kTagC, 20), zylOK);
  // The target name C already exists, so no reference is made.
  EXPECT_EQ(ZYL_SetProfileTagReference(context_, p, kTagA, kTagC), zylErrTagExists);
  EXPECT_EQ(ZYL_SetProfileTagReference(context_, p, kTagB, tw::four_cc("new ")), zylErrTagNotFound);
  // B now reads the same 20 bytes as A.
  ASSERT_EQ(ZYL_SetProfileTagReference(context_, p, kTagA, kTagB), zylOK);
  EXPECT_EQ(get_written(p, kTagB), data);
  ZYL_CloseProfile(context_, p);
}

}  // namespace
