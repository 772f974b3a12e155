// Transform and device-link creation as the legacy build does them: the
// caller's callback called directly at 95 and 50 (composition reports
// nothing), the twenty-entry lists, and the one-call link writer that saves
// the link to a file itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "legacy/legacy.h"
#include "outside_data.h"
#include "xform/items.h"
#include "xform/list_build.h"
#include "xform/list_passes.h"
#include "xform/tests/builder_test_support.h"
#include "xform/tests/link_test_support.h"
#include "zyl_private.h"
#include "zyl_profile.h"
#include "zyl_profile_info.h"
#include "zyl_xform.h"

namespace {

constexpr uint32_t sig4(const char (&s)[5]) { return tw::four_cc(s); }
const std::string kGs = "/usr/share/color/icc/ghostscript/";

using tw::xform::test::file_descriptor;

bool profiles_present() {
  return tw_test::ghostscript_profiles_present({"srgb.icc", "default_cmyk.icc", "lab.icc"});
}

std::vector<long> g_reports;
// Answers non-zero to the report equal to refcon, 0 to every other.
long record_progress(long progress, unsigned long refcon) {
  g_reports.push_back(progress);
  return refcon == static_cast<unsigned long>(progress) ? 1 : 0;
}

// A file name in the temporary folder, removed with the object.
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/tw_legacy_link_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

class LegacyXform : public LinkFixture {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!profiles_present()) return;
    for (const char* name : {"srgb.icc", "default_cmyk.icc", "lab.icc"}) {
      zylProfileDescriptor d = file_descriptor(kGs + name);
      zylProfile* p = nullptr;
      ASSERT_EQ(ZYL_OpenProfile(context_, &d, &p, 1), zylOK) << name;
      profiles_.push_back(p);
    }
  }
  void TearDown() override {
    for (zylProfile* p : profiles_) ZYL_CloseProfile(context_, p);
    EngineTest::TearDown();
  }
  zylProfile* profile(char which) { return profiles_[std::string("skl").find(which)]; }
  // Mappings from a chain written as pairs of profile letter (s sRGB, k
  // default CMYK, l Lab) and direction digit: "s2k3" is sRGB to PCS, PCS
  // to CMYK, relative intent.
  std::vector<void*> mappings(const char* chain) {
    std::vector<void*> m;
    for (const char* c = chain; c[0] != 0 && c[1] != 0; c += 2) {
      void* v = nullptr;
      EXPECT_EQ(ZYL_GetMappingFromProfile(context_, profile(c[0]), uint32_t(c[1] - '0'), 2, &v),
                zylOK);
      m.push_back(v);
    }
    return m;
  }
  void dispose(const std::vector<void*>& m) {
    for (void* v : m) ZYL_DisposeMapping(context_, v);
  }

  std::vector<zylProfile*> profiles_;
};

// The callback is called directly, at 95 before the list is built and at 50
// before binding; composition (0x2) and the black-preservation list add no
// report of their own, so nothing but those two can cancel.
TEST_F(LegacyXform, ProgressIsCalledDirectlyAt95Then50AndEitherCancels) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    uint32_t flags;
    unsigned long cancel_at;
    std::vector<long> reports;
    bool made;
  } rows[] = {
      {"answering 0: 95 then 50", 0, 0, {95, 50}, true},
      {"composed and black-preserving: still only 95 then 50", 0x2 | 0x1000, 0, {95, 50}, true},
      {"cancelled at 95", 0x2, 95, {95}, false},
      {"cancelled at 50 with the black-preservation list built", 0x2 | 0x1000, 50, {95, 50},
       false},
  };
  const std::vector<void*> m = mappings("s2k3");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    g_reports.clear();
    const long live = counting_.live;
    zylXformOperType* xform = reinterpret_cast<zylXformOperType*>(1);
    EXPECT_EQ(ZYL_CreateXform(context_, const_cast<void**>(m.data()), 2, &xform, record_progress,
                              row.cancel_at, row.flags),
              zylOK);
    EXPECT_EQ(g_reports, row.reports);
    EXPECT_EQ(xform != nullptr, row.made);
    if (xform != nullptr) {
      // The composed row became one grid operation; the black-preserving
      // rows carry their sub-transform.
      if (row.flags & 0x2) {
        EXPECT_EQ(xform->flags & 0x2, 0x2u);
        EXPECT_EQ(xform->opCount, 1);
      }
      EXPECT_EQ(xform->blackXform != nullptr, (row.flags & 0x1000) != 0);
    }
    ZYL_DisposeXform(context_, xform);
    EXPECT_EQ(counting_.live, live) << "nothing built survives a cancelled call";
  }
  dispose(m);
}

// The legacy pipeline takes the caller's flags as they come (no mask, 0x20
// kept without 0x2) and keeps black preservation for a CMYK destination
// only.
TEST_F(LegacyXform, FlagsAreNotNormalised) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    const char* chain;
    uint32_t flags, expect_set, expect_clear;
    bool black_transform;
  } rows[] = {
      {"0x20 without 0x2 is kept", "s2s3", 0x20, 0x20, 0, false},
      {"bits outside 0x303F are kept", "s2s3", 0x40000, 0x40000, 0, false},
      {"black preservation dropped for an RGB destination", "s2s3", 0x1000, 0, 0x1000, false},
      {"black preservation kept for a CMYK destination", "s2k3", 0x1000, 0x1000, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<void*> m = mappings(row.chain);
    zylXformOperType* xform = nullptr;
    ASSERT_EQ(ZYL_CreateXform(context_, const_cast<void**>(m.data()), uint16_t(m.size()), &xform,
                              nullptr, 0, row.flags),
              zylOK);
    EXPECT_EQ(xform->flags & row.expect_set, row.expect_set);
    EXPECT_EQ(xform->flags & row.expect_clear, 0u);
    EXPECT_EQ(xform->blackXform != nullptr, row.black_transform);
    ZYL_DisposeXform(context_, xform);
    dispose(m);
  }
}

// The legacy lists hold twenty entries: chains of 19 and 20 list entries
// build, the same chain from an RGB source needs a 21st and answers 1240
// with no transform and nothing left behind.
TEST_F(LegacyXform, ChainNeedingA21stEntryAnswers1240) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    const char* chain;
    int entries;  // -1: does not fit
    int result;
  } rows[] = {
      {"Lab source: 19 entries", "l2k3k2k3s2s3", 19, zylOK},
      {"CMYK source: 20 entries, the list full", "k2k3k2k3s2s3", 20, zylOK},
      {"RGB source: one entry more", "s2k3k2k3s2s3", -1, zylErrListFull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<void*> m = mappings(row.chain);
    zylXformListType* list = nullptr;
    EXPECT_EQ(MV(buildXformList)(words(), &list,
                                 reinterpret_cast<zylProfileMapping**>(const_cast<void**>(m.data())),
                                 uint16_t(m.size()), 0),
              row.entries < 0 ? zylErrListFull : zylOK);
    if (list != nullptr) {
      EXPECT_EQ(tw::xform::list_count(*list), row.entries);
      MV(disposeXformList)(words(), list, 0);
      tw::ctx_free(context_, list);
    } else {
      EXPECT_LT(row.entries, 0);
    }
    const long live = counting_.live;
    zylXformOperType* xform = reinterpret_cast<zylXformOperType*>(1);
    EXPECT_EQ(ZYL_CreateXform(context_, const_cast<void**>(m.data()), uint16_t(m.size()), &xform,
                              nullptr, 0, 0),
              row.result);
    EXPECT_EQ(xform != nullptr, row.result == zylOK);
    if (xform != nullptr) {
      EXPECT_LE(xform->opCount, 20);
    }
    ZYL_DisposeXform(context_, xform);
    EXPECT_EQ(counting_.live, live);
    dispose(m);
  }
}

TEST_F(LegacyXform, LinkRefusals) {
  zylProfile* fake[2] = {reinterpret_cast<zylProfile*>(8), reinterpret_cast<zylProfile*>(8)};
  zylProfile* with_null[2] = {reinterpret_cast<zylProfile*>(8), nullptr};
  zylProfileDescriptor file = file_descriptor("/nonexistent/x.icc", 2);
  zylProfileDescriptor memory = file;
  memory.locationType = zylLocationMemory;
  struct Row {
    const char* why;
    zylContext* context;
    zylProfile** profiles;
    uint32_t count, intent;
    const zylProfileDescriptor* destination;
    int result;
  } rows[] = {
      {"no destination", context_, fake, 2, 1, nullptr, zylErrBadArgument},
      {"no context", nullptr, fake, 2, 1, &file, zylErrNoContext},
      {"no profiles", context_, nullptr, 2, 1, &file, zylErrBadArgument},
      {"one profile", context_, fake, 1, 1, &file, zylErrBadArgument},
      {"intent 0", context_, fake, 2, 0, &file, zylErrBadArgument},
      {"intent 5", context_, fake, 2, 5, &file, zylErrBadArgument},
      {"a memory destination", context_, fake, 2, 1, &memory, zylErrNotImplemented},
      {"a null profile in the array", context_, with_null, 2, 1, &file, zylErrBadArgument},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(ZYL_CreateLinkProfile(row.context, row.profiles, row.count, row.intent, 0,
                                    row.destination),
              row.result);
  }
  EXPECT_EQ(MV(saveLinkProfile)(words(), fake, 2, nullptr, nullptr, nullptr, 17, 0, 0, 0),
            zylErrMissing);
  EXPECT_EQ(MV(saveLinkProfileHQ)(nullptr, fake, 2, &file, nullptr, nullptr, 17, 0, 0, 0),
            zylErrNoContext);
}

// No upper bound of its own: six profiles (the current library's refusal)
// link as long as the transform takes the mappings; eleven need more than
// its ten and answer 1230 before any file is written.
TEST_F(LegacyXform, LinkCountIsBoundedOnlyByTheTransform) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  TempFile file;
  std::remove(file.path.c_str());
  zylProfileDescriptor d = file_descriptor(file.path, 2);
  std::vector<zylProfile*> chain(11, profile('s'));
  const long live = counting_.live;
  EXPECT_EQ(ZYL_CreateLinkProfile(context_, chain.data(), 11, 2, 0, &d), zylErrMappingCount);
  EXPECT_EQ(counting_.live, live);
  EXPECT_FALSE(tw_test::outside_file_present(file.path));
  // sRGB, four sRGB round trips (two mappings each), sRGB: ten mappings of
  // twenty list entries.
  ASSERT_EQ(ZYL_CreateLinkProfile(context_, chain.data(), 6, 2, 0, &d), zylOK);
  EXPECT_EQ(counting_.live, live);
  zylProfileDescriptor rd = file_descriptor(file.path, 1);
  zylProfile* link = nullptr;
  ASSERT_EQ(ZYL_OpenProfile(context_, &rd, &link, 1), zylOK);
  const std::vector<uint8_t> a2b0 = tag(link, "A2B0");
  ASSERT_GE(a2b0.size(), 12u);
  EXPECT_EQ(a2b0[8], 3);
  EXPECT_EQ(a2b0[9], 3);
  ZYL_CloseProfile(context_, link);
}

// One row per kind of link, saved and reopened: the table type and size,
// the centre tags, the private information, and the CLUT equal to the
// legacy transform's own output at the grid nodes.
TEST_F(LegacyXform, SavedLinkTagsPerKind) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    char first, last;
    uint32_t flags;
    int in, out, points;
    bool wide, centres;
  } rows[] = {
      {"RGB to CMYK, 8-bit", 's', 'k', 0x2, 3, 4, 17, false, true},
      {"CMYK to CMYK", 'k', 'k', 0x2, 4, 4, 9, false, false},
      {"RGB to CMYK, high precision", 's', 'k', 0x10, 3, 4, 17, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    TempFile file;
    zylProfile* chain[2] = {profile(r.first), profile(r.last)};
    zylProfileDescriptor d = file_descriptor(file.path, 2);
    d.locationType = r.wide ? zylLocationFileAlt : zylLocationFile;
    ASSERT_EQ(ZYL_CreateLinkProfile(context_, chain, 2, 1, r.flags, &d), zylOK);
    zylProfileDescriptor rd = file_descriptor(file.path, 1);
    zylProfile* link = nullptr;
    ASSERT_EQ(ZYL_OpenProfile(context_, &rd, &link, 1), zylOK);

    const std::vector<uint8_t> a2b0 = tag(link, "A2B0");
    size_t clut = size_t(r.out);
    for (int a = 0; a < r.in; ++a) clut *= size_t(r.points);
    const size_t unit = r.wide ? 2 : 1;
    ASSERT_EQ(a2b0.size(), (r.wide ? 52 : 48) + 256 * unit * size_t(r.in + r.out) + clut * unit);
    uint32_t type = 0;
    std::memcpy(&type, a2b0.data(), 4);
    EXPECT_EQ(type, sig4(r.wide ? "mft2" : "mft1"));
    EXPECT_EQ(a2b0[10], r.points);
    if (!r.wide) {
      void* m[2] = {};
      ASSERT_EQ(ZYL_GetMappingFromProfile(context_, chain[0], 2, 1, &m[0]), zylOK);
      ASSERT_EQ(ZYL_GetMappingFromProfile(context_, chain[1], 3, 1, &m[1]), zylOK);
      zylXformOperType* x = nullptr;
      ASSERT_EQ(ZYL_CreateXform(context_, m, 2, &x, nullptr, 0, r.flags), zylOK);
      const std::vector<uint8_t> want = run_nodes(x, r.in, r.out, r.points);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), a2b0.begin() + long(48 + 256 * r.in)));
      ZYL_DisposeXform(context_, x);
      ZYL_DisposeMapping(context_, m[0]);
      ZYL_DisposeMapping(context_, m[1]);
    }

    std::vector<uint8_t> info(300);
    uint32_t length = uint32_t(info.size());
    ASSERT_EQ(ZYL_GetPrivateInfo(context_, link, info.data(), &length), zylOK);
    zylPrivInfoFlagType pi{};
    std::memcpy(&pi, info.data(), std::min<size_t>(length, sizeof pi));
    EXPECT_EQ(pi.privOption, r.centres ? 2u : 1u);
    EXPECT_EQ(pi.override[0], r.centres ? 51u : 0u);
    EXPECT_EQ(std::string(pi.text1), "OSTREL&V");
    const size_t cells = size_t(r.points - 1) * size_t(r.points - 1) * size_t(r.points - 1);
    EXPECT_EQ(tag(link, "zymT").size(), r.centres ? 44 + cells * size_t(r.out) * unit : 0u);
    EXPECT_EQ(tag(link, "zymP").size(), r.centres ? 60u : 0u);
    EXPECT_FALSE(tag(link, "pseq").empty());
    zylProfileInfo header{};
    ASSERT_EQ(ZYL_GetProfileInfo(context_, link, &header), zylOK);
    EXPECT_EQ(header.deviceClass, sig4("link"));
    EXPECT_EQ(header.pcs, sig4("CMYK"));
    EXPECT_EQ(header.cmmId, sig4("OTVR"));
    EXPECT_EQ(ZYL_CloseProfile(context_, link), zylOK);
  }
}

// A transform made from the saved link (its cell centres reached through
// the private sequence) gives the colours of the legacy transform it was
// sampled from.
TEST_F(LegacyXform, SavedLinkRoundTrip) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    uint32_t flags;
    int codes;  // against the source transform
  } rows[] = {
      // The source is composed on the link's own 17 points.
      {"8-bit route", 0x2, 2},
      // The source runs its whole chain; the link's grid departs most
      // where the CMYK profile clips.
      {"high-precision route", 0x10, 8},
  };
  const std::vector<uint8_t> colours = scattered_rgb();
  auto through = [&](zylXformOperType* x) {
    std::vector<uint8_t> out;
    EXPECT_EQ(tw::xform::test::match_8bit(context_, x, colours, 3, 4, &out), zylOK);
    return out;
  };
  zylProfile* chain[2] = {profile('s'), profile('k')};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    TempFile file;
    zylProfileDescriptor d = file_descriptor(file.path, 2);
    ASSERT_EQ(ZYL_CreateLinkProfile(context_, chain, 2, 1, r.flags, &d), zylOK);
    zylProfileDescriptor rd = file_descriptor(file.path, 1);
    zylProfile* link = nullptr;
    ASSERT_EQ(ZYL_OpenProfile(context_, &rd, &link, 1), zylOK);
    void* m = nullptr;
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, link, 2, 1, &m), zylOK);
    zylXformOperType* from_link = nullptr;
    ASSERT_EQ(ZYL_CreateXform(context_, &m, 1, &from_link, nullptr, 0, r.flags), zylOK);
    ZYL_DisposeMapping(context_, m);
    const std::vector<uint8_t> got = through(from_link);
    ZYL_DisposeXform(context_, from_link);
    ZYL_CloseProfile(context_, link);

    void* pair[2] = {};
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, chain[0], 2, 1, &pair[0]), zylOK);
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, chain[1], 3, 1, &pair[1]), zylOK);
    zylXformOperType* source = nullptr;
    ASSERT_EQ(ZYL_CreateXform(context_, pair, 2, &source, nullptr, 0, r.flags), zylOK);
    ZYL_DisposeMapping(context_, pair[0]);
    ZYL_DisposeMapping(context_, pair[1]);
    const std::vector<uint8_t> want = through(source);
    ZYL_DisposeXform(context_, source);
    const int worst = worst_difference(want, got);
    std::printf("[ figures ] legacy link round trip, %s: worst %d codes\n", r.why, worst);
    EXPECT_LE(worst, r.codes);
  }
}

TEST_F(LegacyXform, EveryLinkAllocationFailureEndsBalanced) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  TempFile file;
  zylProfile* chain[2] = {profile('k'), profile('k')};
  zylProfileDescriptor d = file_descriptor(file.path, 2);
  bool succeeded = false;
  for (long k = 1; !succeeded && k < 3000; ++k) {
    SCOPED_TRACE(k);
    const long live = counting_.live;
    fail_allocation_after(k);
    std::remove(file.path.c_str());
    const int result = ZYL_CreateLinkProfile(context_, chain, 2, 1, 0, &d);
    counting_.failAt = 0;
    succeeded = result == zylOK;
    EXPECT_EQ(counting_.live, live);
    if (!succeeded) {
      EXPECT_FALSE(tw_test::outside_file_present(file.path)) << result;
    }
  }
  EXPECT_TRUE(succeeded);
}

// A write that fails while the link is saved is the call's failure: the
// file store's code comes back, and nothing is left open or allocated.
TEST_F(LegacyXform, FailedSaveIsReported) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  TempFile file;
  zylProfile* chain[2] = {profile('k'), profile('k')};
  zylProfileDescriptor d = file_descriptor(file.path, 2);
  // The save writes the header and then the rest.
  for (long at : {1L, 2L}) {
    SCOPED_TRACE(at);
    const long live = counting_.live;
    std::remove(file.path.c_str());
    file_faults_.writes = 0;
    file_faults_.failWriteAt = at;
    const int result = ZYL_CreateLinkProfile(context_, chain, 2, 1, 0, &d);
    file_faults_.failWriteAt = 0;
    EXPECT_EQ(result, zylErrFile);
    EXPECT_EQ(counting_.live, live);
  }
}

// A link written over one already on disk keeps it whole when the save
// fails.
TEST_F(LegacyXform, FailedSaveKeepsTheLinkAlreadyThere) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* chain[2] = {profile('s'), profile('k')};
  expect_failed_saves_keep_the_link(chain, "/tmp/tw_legacy_links_XXXXXX");
}

}  // namespace
