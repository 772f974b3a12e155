// The resource queries: argument order, stored tags, intent names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "profile/tests/private_test_profiles.h"
#include "zyl_postscript.h"

namespace {

using tw_test::Be;
using tw_test::ProfileShape;
using tw_test::sig;

// A 'data' tag: type, reserved word, data flag, bytes.
std::vector<uint8_t> data_tag(uint32_t flag, const std::string& text) {
  // The 12-byte header is why the 100-byte kStored makes a 112-byte tag; flag 1 comes back from
  // the queries as binary and 0 as text.
  Be b;
  b.u32(sig("data")).u32(0).u32(flag);
  b.bytes.insert(b.bytes.end(), text.begin(), text.end());
  return b.bytes;
}

// The copy gets the intent big-endian at header bytes 64 to 67, where the ICC header keeps its
// rendering intent; the input needs at least 68 bytes.
std::vector<uint8_t> with_intent(std::vector<uint8_t> bytes, uint32_t intent) {
  bytes[64] = uint8_t(intent >> 24), bytes[65] = uint8_t(intent >> 16);
  bytes[66] = uint8_t(intent >> 8), bytes[67] = uint8_t(intent);
  return bytes;
}

// open copies the bytes into block_ and builds the descriptor over that member, so a test closes
// one profile before opening the next from this fixture.
class Queries : public EngineTest {
 protected:
  zylProfile* open(const std::vector<uint8_t>& bytes, uint32_t mode = zylAccessRead) {
    block_ = bytes;
    zylProfileDescriptor d = tw_test::memory_descriptor(block_);
    zylProfile* p = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &p, mode), zylOK);
    return p;
  }
  // Takes null, so tests can close a profile whose open already failed an EXPECT.
  void close(zylProfile* p) {
    if (p != nullptr) ZYL_CloseProfile(context_, p);
  }
  std::vector<uint8_t> block_;
};

// One repeated letter over 100 bytes, so a cut or padded read shows in a string compare.
const std::string kStored(100, 'S');

TEST_F(Queries, StoredTagsAreReturnedWithTheirFlag) {
  ProfileShape shape;
  shape.tag(sig("ps2s"), data_tag(1, kStored))
      .tag(sig("psd2"), data_tag(0, "crd for saturation"))
      .tag(sig("ps2i"), data_tag(0, "/Saturation "));
  zylProfile* p = open(shape.build());
  // 7 is neither form, so the check below sees the query overwrite it with the tag's flag.
  uint32_t length = 0, binary = 7;
  ASSERT_EQ(ZYL_GetPS2ColorSpace(context_, p, nullptr, &length, &binary), zylOK);
  EXPECT_EQ(length, 100u) << "112-byte tag, 12 of them its header";
  EXPECT_EQ(binary, 1u);
  // Size query, then the whole text.
  std::vector<char> buf(length + 8, '#');
  // Asks for text; the stored tag is returned as stored.
  binary = 0;
  ASSERT_EQ(ZYL_GetPS2ColorSpace(context_, p, buf.data(), &length, &binary), zylOK);
  EXPECT_EQ(std::string(buf.data(), length), kStored);
  EXPECT_EQ(buf[length], '#') << "no terminator";
  // A shorter buffer gets the start of the text, and still success.
  uint32_t ten = 10;
  ASSERT_EQ(ZYL_GetPS2ColorSpace(context_, p, buf.data(), &ten, &binary), zylOK);
  EXPECT_EQ(ten, 10u);
  // Intent arguments run 1 to 4 (0 and 5 are refused below), so 3 reads the psd2 tag.
  length = 64;
  ASSERT_EQ(ZYL_GetPS2ColorRendering(context_, p, 3, buf.data(), &length, &binary), zylOK);
  EXPECT_EQ(std::string(buf.data(), length), "crd for saturation");
  EXPECT_EQ(binary, 0u);
  length = 64;
  // The intent-name query takes a null binary pointer, unlike the two resource queries.
  ASSERT_EQ(ZYL_GetPS2ColorRenderingIntent(context_, p, buf.data(), &length, nullptr), zylOK);
  EXPECT_EQ(std::string(buf.data(), length), "/Saturation ");
  close(p);
}

// A 'link' profile has no stored name, so the name comes from the header intent, 0 to 3.
TEST_F(Queries, IntentNameFromTheHeader) {
  const char* names[] = {"/Perceptual ", "/RelativeColorimetric ", "/Saturation ",
                         "/AbsoluteColorimetric "};
  for (uint32_t intent = 0; intent < 4; ++intent) {
    ProfileShape shape;
    shape.device_class = sig("link");
    zylProfile* p = open(with_intent(shape.build(), intent));
    char buf[64];
    // 9 shows the query writes 0, the text form, for a name.
    uint32_t length = sizeof buf, binary = 9;
    ASSERT_EQ(ZYL_GetPS2ColorRenderingIntent(context_, p, buf, &length, &binary), zylOK);
    EXPECT_EQ(std::string(buf, length), names[intent]);
    EXPECT_EQ(binary, 0u);
    // A null buffer makes a size query; the length counts no terminator.
    length = 0;
    ASSERT_EQ(ZYL_GetPS2ColorRenderingIntent(context_, p, nullptr, &length, nullptr), zylOK);
    EXPECT_EQ(length, std::strlen(names[intent]));
    close(p);
  }
  // Header intent 4 is outside 0 to 3: both the name and the colour-space query fail with
  // zylErrMalformed and leave length at 64.
  ProfileShape bad;
  zylProfile* p = open(with_intent(bad.build(), 4));
  uint32_t length = 64, binary = 0;
  char buf[64];
  EXPECT_EQ(ZYL_GetPS2ColorRenderingIntent(context_, p, buf, &length, &binary), zylErrMalformed);
  EXPECT_EQ(ZYL_GetPS2ColorSpace(context_, p, buf, &length, &binary), zylErrMalformed);
  EXPECT_EQ(length, 64u) << "length untouched on failure";
  close(p);
}

// Tags of 4 and 8 bytes, both shorter than the 12-byte 'data' header; either error is accepted,
// and length must not change.
TEST_F(Queries, ShortStoredTagIsMalformed) {
  for (const std::string& tag : {std::string("data"), std::string("datazzzz")}) {
    ProfileShape shape;
    shape.tag(sig("ps2s"), std::vector<uint8_t>(tag.begin(), tag.end()));
    zylProfile* p = open(shape.build());
    char buf[64];
    uint32_t length = sizeof buf, binary = 0;
    const int rc = ZYL_GetPS2ColorSpace(context_, p, buf, &length, &binary);
    EXPECT_TRUE(rc == zylErrMalformed || rc == zylErrShortTag) << rc;
    EXPECT_EQ(length, sizeof buf);
    close(p);
  }
}

// cs is the result expected from both resource queries and name that of the intent-name query: the
// listed non-device classes refuse resources but still name an intent, and an unknown class
// refuses all three.
TEST_F(Queries, ClassesWithoutAResource) {
  struct Row {
    const char* cls;
    int cs, name;
  } rows[] = {{"nmcl", zylErrNotImplemented, 0}, {"link", zylErrNotImplemented, 0},
              {"abst", zylErrNotImplemented, 0}, {"spac", zylErrNotImplemented, 0},
              {"zzzz", zylErrClassNotUsable, zylErrClassNotUsable}};
  for (const Row& r : rows) {
    ProfileShape shape;
    shape.device_class = tw_test::sig_of(r.cls);
    zylProfile* p = open(shape.build());
    char buf[64];
    uint32_t length = sizeof buf, binary = 0;
    EXPECT_EQ(ZYL_GetPS2ColorSpace(context_, p, buf, &length, &binary), r.cs) << r.cls;
    EXPECT_EQ(ZYL_GetPS2ColorRendering(context_, p, 1, buf, &length, &binary), r.cs) << r.cls;
    EXPECT_EQ(ZYL_GetPS2ColorRenderingIntent(context_, p, buf, &length, &binary), r.name) << r.cls;
    close(p);
  }
}

// First failure of each query, in the order the checks are made.
TEST_F(Queries, ArgumentOrder) {
  ProfileShape shape;
  zylProfile* p = open(shape.build());
  char buf[8];
  uint32_t length = sizeof buf, binary = 0;
  zylContext* c = context_;
  // With a context but no profile, the two builds report different errors.
  const int null_profile = TW_LEGACY ? zylErrMissing : zylErrBadArgument;
  // Each row is called while the array is built, in order; each passes one more valid argument
  // than the row before, so the first error returned shows which check comes first. For example,
  // the non-legacy rows with a null context still give zylErrBadArgument until both pointers are
  // set.
  struct Row {
    int got, want;
    const char* why;
  } rows[] = {
#if TW_LEGACY
      {ZYL_GetPS2ColorSpace(nullptr, nullptr, buf, nullptr, nullptr), zylErrNoContext, "context first"},
      {ZYL_GetPS2ColorRendering(nullptr, nullptr, 0, buf, nullptr, nullptr), zylErrNoContext, "context first"},
#else
      {ZYL_GetPS2ColorSpace(nullptr, nullptr, buf, nullptr, nullptr), zylErrBadArgument, "length first"},
      {ZYL_GetPS2ColorSpace(nullptr, nullptr, buf, &length, nullptr), zylErrBadArgument, "binary second"},
      {ZYL_GetPS2ColorSpace(nullptr, nullptr, buf, &length, &binary), zylErrNoContext, "context third"},
      {ZYL_GetPS2ColorRendering(nullptr, nullptr, 0, buf, nullptr, &binary), zylErrBadArgument, "length first"},
      {ZYL_GetPS2ColorRendering(nullptr, nullptr, 0, buf, &length, &binary), zylErrNoContext, "context third"},
#endif
      {ZYL_GetPS2ColorSpace(c, nullptr, buf, &length, &binary), null_profile, "profile"},
      {ZYL_GetPS2ColorRendering(c, nullptr, 0, buf, &length, &binary), null_profile, "profile before intent"},
      {ZYL_GetPS2ColorRendering(c, p, 0, buf, &length, &binary), zylErrBadArgument, "intent 0"},
      {ZYL_GetPS2ColorRendering(c, p, 5, buf, &length, &binary), zylErrBadArgument, "intent 5"},
      {ZYL_GetPS2ColorRenderingIntent(nullptr, nullptr, buf, nullptr, nullptr), zylErrNoContext, "context first"},
      {ZYL_GetPS2ColorRenderingIntent(c, nullptr, buf, nullptr, nullptr), zylErrBadArgument, "length second"},
      {ZYL_GetPS2ColorRenderingIntent(c, nullptr, buf, &length, nullptr), zylErrMissing, "profile third"},
      {ZYL_GetPS2ColorSpace(c, p, buf, nullptr, &binary), zylErrBadArgument, "null length in both builds"},
      {ZYL_GetPS2ColorRendering(c, p, 1, buf, &length, nullptr), zylErrBadArgument, "null binary in both builds"},
  };
  // No failing call may write length.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.why;
  EXPECT_EQ(length, sizeof buf);
  close(p);
  // Intents 0 and 5 are refused before the profile is looked at, even a
  // write-only one.
  zylProfile* w = open(shape.build(), zylAccessWrite);
  if (w != nullptr) {
    EXPECT_EQ(ZYL_GetPS2ColorRendering(c, w, 5, buf, &length, &binary), zylErrBadArgument);
    EXPECT_EQ(ZYL_GetPS2ColorRendering(c, w, 1, buf, &length, &binary), zylErrOpenMode);
    EXPECT_EQ(ZYL_GetPS2ColorSpace(c, w, buf, &length, &binary), zylErrOpenMode);
    EXPECT_EQ(ZYL_GetPS2ColorRenderingIntent(c, w, buf, &length, &binary), zylErrOpenMode);
    close(w);
  }
}

// Arms failure injection at allocation n, for n = 1, 2, ..., until the query succeeds. Each failed
// run must report zylErrNoMemory, free all it took and leave length alone. For example, if the
// stored road allocates twice, runs 1 and 2 fail and run 3 returns the text. The n < 20 assertion
// ends the loop if the query never succeeds.
TEST_F(Queries, EveryAllocationFailureOnTheStoredRoad) {
  ProfileShape shape;
  shape.tag(sig("ps2s"), data_tag(0, kStored));
  zylProfile* p = open(shape.build());
  char buf[128];
  for (long n = 1;; ++n) {
    uint32_t length = sizeof buf, binary = 0;
    // Live allocations before the call, to show a failed call frees all it took.
    const long live = counting_.live;
    fail_allocation_after(n);
    const int rc = ZYL_GetPS2ColorSpace(context_, p, buf, &length, &binary);
    // Clears failAt so the checks and the next round run without injected failures.
    counting_.failAt = 0;
    EXPECT_EQ(counting_.live, live) << n;
    if (rc == zylOK) {
      EXPECT_EQ(std::string(buf, length), kStored);
      break;
    }
    EXPECT_EQ(rc, zylErrNoMemory) << n;
    EXPECT_EQ(length, sizeof buf) << n;
    ASSERT_LT(n, 20);
  }
  close(p);
}

}  // namespace
