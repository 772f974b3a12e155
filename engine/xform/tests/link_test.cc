// Device-link creation on installed profiles: the tags written for each
// kind of chain, the CLUT exactly equal to the source transform at the grid
// nodes, the self round trip through the returned handle and a saved file,
// progress and cancellation, the refusals, and every allocation failed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "link_test_support.h"
#include "frame/frame.h"
#include "outside_data.h"
#include "xform/items.h"
#include "xform/link.h"
#include "zyl_private.h"
#include "zyl_profile_info.h"
#include "zyl_templates.h"
#include "zyl_xform.h"

namespace {

constexpr uint32_t sig4(const char (&s)[5]) { return tw::four_cc(s); }
const std::string kGs = "/usr/share/color/icc/ghostscript/";

using tw::xform::test::file_descriptor;

bool profiles_present() {
  return tw_test::ghostscript_profiles_present({"srgb.icc", "default_cmyk.icc"});
}

std::vector<long> g_reports;
long record_progress(long progress, unsigned long refcon) {
  g_reports.push_back(progress);
  return refcon != 0 ? -1 : 0;
}

class Link : public LinkFixture {
 protected:
  // An installed profile by name, or "XYZ" for the profile below.
  zylProfile* open(const std::string& name) {
    if (name == "XYZ") return xyz_space_profile();
    zylProfileDescriptor d = file_descriptor(kGs + name);
    zylProfile* p = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &p, 1), zylOK) << name;
    return p;
  }
  // An identity colour-space profile of XYZ data made in memory: lut16
  // tables both ways with 2-entry identity curves and a 2-point CLUT, in
  // host order as the profile store keeps tag data.
  zylProfile* xyz_space_profile() {
    zylProfile* p = nullptr;
    // Templates come as links of any space; the header makes it a
    // colour-space profile.
    EXPECT_EQ(ZYL_CreateTemplateProfile(context_, sig4("link"), sig4("XYZ "), &p), zylOK);
    if (p == nullptr) return nullptr;
    zylProfileInfo info{};
    EXPECT_EQ(ZYL_GetProfileInfo(context_, p, &info), zylOK);
    info.deviceClass = sig4("spac");
    info.pcs = sig4("XYZ ");
    EXPECT_EQ(ZYL_SetProfileInfo(context_, p, &info), zylOK);
    std::vector<uint8_t> lut(52 + 6 * 2 * 2 + 8 * 3 * 2);
    const uint32_t type = sig4("mft2");
    std::memcpy(lut.data(), &type, 4);
    lut[8] = lut[9] = 3;
    lut[10] = 2;
    for (int d = 0; d < 3; ++d) {
      const uint32_t one = 0x00010000;
      std::memcpy(lut.data() + 12 + 16 * d, &one, 4);
    }
    std::vector<uint16_t> words = {2, 2};
    for (int c = 0; c < 3; ++c) words.insert(words.end(), {0, 0xFFFF});  // input curves
    for (int n = 0; n < 8; ++n)  // node (i, j, k) holds (i, j, k), last input fastest
      for (int c = 0; c < 3; ++c) words.push_back((n >> (2 - c)) & 1 ? 0xFFFF : 0);
    for (int c = 0; c < 3; ++c) words.insert(words.end(), {0, 0xFFFF});  // output curves
    std::memcpy(lut.data() + 48, words.data(), 2 * words.size());
    for (uint32_t signature : {sig4("A2B0"), sig4("B2A0")})
      EXPECT_EQ(ZYL_SetProfileTag(context_, p, lut.data(), signature, uint32_t(lut.size())), zylOK);
    return p;
  }
  // The engine's own transform of the two profiles, as the link samples it.
  zylXformOperType* source_xform(zylProfile* a, zylProfile* b, uint32_t flags) {
    void* m[2] = {};
    EXPECT_EQ(ZYL_GetMappingFromProfile(context_, a, 2, 1, &m[0]), zylOK);
    EXPECT_EQ(ZYL_GetMappingFromProfile(context_, b, 3, 1, &m[1]), zylOK);
    zylXformOperType* x = nullptr;
    EXPECT_EQ(ZYL_CreateXform(context_, m, 2, &x, nullptr, 0, flags), zylOK);
    ZYL_DisposeMapping(context_, m[0]);
    ZYL_DisposeMapping(context_, m[1]);
    return x;
  }
};

// The table finders refuse a chain too light to be worth sampling (a
// matrix alone, two curves), an XYZ side on the 8-bit route and two inputs,
// before anything is allocated.
TEST_F(Link, FindersRefuse) {
  struct Row {
    const char* why;
    uint32_t weight;
    const char* src;
    uint16_t in;
    int result, result_hq;
  } rows[] = {
      {"weight 2", 2, "RGB ", 3, zylErrChainTooShort, zylErrChainTooShort},
      {"an XYZ source on the 8-bit route", 5, "XYZ ", 3, zylErrNotImplemented, zylErrUnsupported},
      {"two inputs", 5, "2CLR", 2, zylErrUnsupported, zylErrUnsupported},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    zylXformOperType x{};
    x.weight = r.weight;
    x.srcSpace = sig4(*reinterpret_cast<const char(*)[5]>(r.src));
    x.dstSpace = sig4("RGB ");
    x.inChannels = r.in;
    x.outChannels = 3;
    uint8_t *grid = reinterpret_cast<uint8_t*>(1), *centres = reinterpret_cast<uint8_t*>(1);
    uint16_t *grid16 = reinterpret_cast<uint16_t*>(1), *centres16 = reinterpret_cast<uint16_t*>(1);
    int points = 0;
    uint32_t src = 0, dst = 0;
    const long attempts = counting_.attempts;
    EXPECT_EQ(MV(findComposeTbl)(words(), &x, &grid, &centres, &points, &src, &dst, nullptr),
              r.result);
    EXPECT_EQ(grid, nullptr);
    EXPECT_EQ(centres, nullptr);
    EXPECT_EQ(x.composing, 0u);  // the transform is left as it came
    // With an XYZ side the 16-bit finder goes on to the input count.
    x.srcSpace = r.in == 2 || r.weight == 2 ? x.srcSpace : sig4("XYZ ");
    x.inChannels = r.in == 3 && r.weight != 2 ? 2 : r.in;
    EXPECT_EQ(MV(findComposeTblHQ)(words(), &x, &grid16, &centres16, &points, &src, &dst, nullptr),
              r.result_hq);
    EXPECT_EQ(grid16, nullptr);
    EXPECT_EQ(counting_.attempts, attempts);
  }
}

TEST_F(Link, RefusalsLeaveNoProfile) {
  uint32_t intents[6] = {1, 1, 1, 1, 1, 1};
  const uint32_t intent5[2] = {1, 5}, intent0[2] = {0, 1};
  zylProfile* fake[6] = {};
  zylProfile* out = reinterpret_cast<zylProfile*>(1);
  struct Row {
    const char* why;
    zylProfile** profiles;
    const uint32_t* intents;
    uint32_t count;
    int32_t reserved;
    int result;
  } rows[] = {
      {"reserved -1", fake, intents, 2, -1, zylErrUnsupported},
      {"no profiles", nullptr, intents, 2, 0, zylErrBadArgument},
      {"no intents", fake, nullptr, 2, 0, zylErrBadArgument},
      {"one profile", fake, intents, 1, 0, zylErrBadArgument},
      {"six profiles", fake, intents, 6, 0, zylErrBadArgument},
      // Checked before the arrays are read: no over-read, no wrapped size.
      {"a huge count", fake, intents, 0xFFFFFFFFu, 0, zylErrBadArgument},
      {"an intent of 5", fake, intent5, 2, 0, zylErrBadArgument},
      {"an intent of 0", fake, intent0, 2, 0, zylErrBadArgument},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    out = reinterpret_cast<zylProfile*>(1);
    EXPECT_EQ(ZYL_CreateLinkProfileHandle(context_, r.profiles, r.intents, r.count, 0, r.reserved,
                                          &out, nullptr, 0),
              r.result);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(ZYL_CreateLinkProfileHandle(context_, fake, intents, 2, 0, 0, nullptr, nullptr, 0),
            zylErrBadArgument);
  EXPECT_EQ(ZYL_CreateLinkProfileHandle(nullptr, fake, intents, 2, 0, 0, &out, nullptr, 0),
            zylErrNoContext);
  zylProfileDescriptor d = file_descriptor("/nonexistent/x.icc", 2);
  EXPECT_EQ(ZYL_CreateLinkProfile(context_, fake, 2, 1, 0, nullptr), zylErrBadArgument);
  EXPECT_EQ(ZYL_CreateLinkProfile(context_, fake, 1, 1, 0, &d), zylErrBadArgument);
  EXPECT_EQ(ZYL_CreateLinkProfile(context_, fake, 6, 1, 0, &d), zylErrBadArgument);
  EXPECT_EQ(ZYL_CreateLinkProfile(context_, fake, 2, 5, 0, &d), zylErrBadArgument);
}

// One row per kind of link: the table type and size, the centre tags, the
// private information, and the CLUT equal to the source transform at nodes.
TEST_F(Link, TagsAndTablesPerKind) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    const char* first;
    const char* last;
    uint32_t flags;
    int in, out, points;
    bool wide, centres;
    int out_bits;  // of the codes widened into a 16-bit table
    const char* out_space;
  } rows[] = {
      {"RGB to CMYK, 8-bit", "srgb.icc", "default_cmyk.icc", 0x2, 3, 4, 17, false, true, 8, "CMYK"},
      {"RGB to CMYK, large grid", "srgb.icc", "default_cmyk.icc", 0x22, 3, 4, 33, false, true, 8,
       "CMYK"},
      {"CMYK to CMYK", "default_cmyk.icc", "default_cmyk.icc", 0x2, 4, 4, 9, false, false, 8,
       "CMYK"},
      {"CMYK to CMYK, large grid", "default_cmyk.icc", "default_cmyk.icc", 0x22, 4, 4, 17, false,
       false, 8, "CMYK"},
      {"RGB to CMYK, high precision", "srgb.icc", "default_cmyk.icc", 0x10, 3, 4, 17, true, true,
       11, "CMYK"},
      // An XYZ side takes the 16-bit tables without 0x10: 11-bit XYZ in,
      // sRGB's 8-bit codes out; with 0x10 11-bit codes out, where sRGB
      // clips above 100 % XYZ and 2047 becomes 65535.
      {"XYZ to RGB", "XYZ", "srgb.icc", 0x2, 3, 3, 17, true, true, 8, "RGB "},
      {"XYZ to RGB, high precision", "XYZ", "srgb.icc", 0x10, 3, 3, 17, true, true, 11, "RGB "},
      {"RGB to XYZ", "srgb.icc", "XYZ", 0x2, 3, 3, 17, true, true, 11, "XYZ "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    zylProfile* profiles[2] = {open(r.first), open(r.last)};
    const uint32_t intents[2] = {1, 1};
    zylProfile* link = nullptr;
    ASSERT_EQ(
        ZYL_CreateLinkProfileHandle(context_, profiles, intents, 2, r.flags, 0, &link, nullptr, 0),
        zylOK);
    ASSERT_NE(link, nullptr);
    const std::vector<uint8_t> a2b0 = tag(link, "A2B0");
    size_t clut = size_t(r.out);
    for (int a = 0; a < r.in; ++a) clut *= size_t(r.points);
    const size_t unit = r.wide ? 2 : 1;
    // The profile store keeps tag data in whole 4-byte words.
    const size_t bytes = (r.wide ? 52 : 48) + 256 * unit * size_t(r.in + r.out) + clut * unit;
    ASSERT_EQ(a2b0.size(), (bytes + 3) / 4 * 4);
    uint32_t type = 0;
    std::memcpy(&type, a2b0.data(), 4);
    EXPECT_EQ(type, sig4(r.wide ? "mft2" : "mft1"));
    EXPECT_EQ(a2b0[8], r.in);
    EXPECT_EQ(a2b0[9], r.out);
    EXPECT_EQ(a2b0[10], r.points);

    zylXformOperType* x = source_xform(profiles[0], profiles[1], r.flags);
    ASSERT_NE(x, nullptr);
    if (!r.wide) {
      const std::vector<uint8_t> want = run_nodes(x, r.in, r.out, r.points);
      const size_t at = 48 + 256 * size_t(r.in);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), a2b0.begin() + long(at)));
    } else {
      // Every entry a code widened to 16 bits: 8-bit v as v x 257, 11-bit
      // v as v << 5 | v >> 6.
      size_t not_widened = 0, full = 0;
      for (size_t i = 0; i < clut; ++i) {
        uint16_t e = 0;
        std::memcpy(&e, a2b0.data() + 52 + 512 * size_t(r.in) + 2 * i, 2);
        const uint16_t v = uint16_t(e >> (16 - r.out_bits));
        not_widened += e != (r.out_bits == 8 ? uint16_t(v * 257) : uint16_t(v << 5 | v >> 6));
        full += e == 65535 ? 1 : 0;
      }
      EXPECT_EQ(not_widened, 0u);
      if (std::strcmp(r.first, "XYZ") == 0) {
        EXPECT_GT(full, 0u);
      }
    }
    ZYL_DisposeXform(context_, x);

    std::vector<uint8_t> info(300);
    uint32_t length = uint32_t(info.size());
    ASSERT_EQ(ZYL_GetPrivateInfo(context_, link, info.data(), &length), zylOK);
    zylPrivInfoFlagType pi{};
    std::memcpy(&pi, info.data(), std::min<size_t>(length, sizeof pi));
    EXPECT_EQ(pi.privOption, r.centres ? 2u : 1u);
    EXPECT_EQ(pi.override[0], r.centres ? 51u : 0u);
    EXPECT_EQ(pi.mappingFlags[0], (r.flags & (r.wide ? 0x30u : 0x20u)) | (r.wide ? 0x10u : 0u));
    EXPECT_EQ(std::string(pi.text1), "OSTREL&V");
    const std::vector<uint8_t> zymt = tag(link, "zymT"), zymp = tag(link, "zymP");
    if (r.centres) {
      const size_t cells = size_t(r.points - 1) * (r.points - 1) * (r.points - 1);
      EXPECT_EQ(zymt.size(), 44 + cells * size_t(r.out) * unit);
      EXPECT_EQ(zymp.size(), 60u);
      zylPrivateSequenceEntry seq{};
      ASSERT_EQ(ZYL_GetPrivateSequenceInfo(context_, link, 51, &seq), zylOK);
      EXPECT_EQ(seq.operationCount, 1u);
      EXPECT_EQ(seq.connectionSpace, tw::four_cc(*reinterpret_cast<const char(*)[5]>(r.out_space)));
    } else {
      EXPECT_TRUE(zymt.empty());
      EXPECT_TRUE(zymp.empty());
    }
    EXPECT_FALSE(tag(link, "pseq").empty());
    zylProfileInfo header{};
    ASSERT_EQ(ZYL_GetProfileInfo(context_, link, &header), zylOK);
    EXPECT_EQ(header.deviceClass, sig4("link"));
    EXPECT_EQ(header.pcs, tw::four_cc(*reinterpret_cast<const char(*)[5]>(r.out_space)));
    EXPECT_EQ(ZYL_CloseProfile(context_, link), zylOK);
    ZYL_CloseProfile(context_, profiles[0]);
    ZYL_CloseProfile(context_, profiles[1]);
  }
}

TEST_F(Link, ProgressFallsFrom100To0AndMinusOneCancels) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* profiles[2] = {open("srgb.icc"), open("default_cmyk.icc")};
  const uint32_t intents[2] = {1, 1};
  zylProfile* link = nullptr;
  g_reports.clear();
  ASSERT_EQ(ZYL_CreateLinkProfileHandle(context_, profiles, intents, 2, 0x2, 0, &link,
                                        record_progress, 0),
            zylOK);
  ASSERT_NE(link, nullptr);
  ZYL_CloseProfile(context_, link);
  ASSERT_GE(g_reports.size(), 3u);
  EXPECT_EQ(g_reports.front(), 100);
  EXPECT_EQ(g_reports.back(), 0);
  EXPECT_TRUE(std::is_sorted(g_reports.rbegin(), g_reports.rend()));

  const long live = counting_.live;
  g_reports.clear();
  link = reinterpret_cast<zylProfile*>(1);
  EXPECT_EQ(ZYL_CreateLinkProfileHandle(context_, profiles, intents, 2, 0x2, 0, &link,
                                        record_progress, 1),
            zylOK);
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(counting_.live, live);
  ZYL_CloseProfile(context_, profiles[0]);
  ZYL_CloseProfile(context_, profiles[1]);
}

TEST_F(Link, SavedLinkReopensWithTheSameTags) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* profiles[2] = {open("srgb.icc"), open("default_cmyk.icc")};
  char path[] = "/tmp/tw_link_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  zylProfileDescriptor d = file_descriptor(path, 2);
  ASSERT_EQ(ZYL_CreateLinkProfile(context_, profiles, 2, 1, 0x2, &d), zylOK);
  zylProfileDescriptor r = file_descriptor(path, 1);
  zylProfile* saved = nullptr;
  ASSERT_EQ(ZYL_OpenProfile(context_, &r, &saved, 1), zylOK);
  zylProfile* link = nullptr;
  const uint32_t intents[2] = {1, 1};
  ASSERT_EQ(ZYL_CreateLinkProfileHandle(context_, profiles, intents, 2, 0x2, 0, &link, nullptr, 0),
            zylOK);
  for (const char* s : {"A2B0", "zymT", "zymP"}) {
    SCOPED_TRACE(s);
    char name[5];
    std::memcpy(name, s, 5);
    EXPECT_EQ(tag(saved, reinterpret_cast<const char(&)[5]>(name)),
              tag(link, reinterpret_cast<const char(&)[5]>(name)));
  }
  ZYL_CloseProfile(context_, link);
  ZYL_CloseProfile(context_, saved);
  std::remove(path);
  ZYL_CloseProfile(context_, profiles[0]);
  ZYL_CloseProfile(context_, profiles[1]);
}

TEST_F(Link, EveryAllocationFailureEndsBalanced) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* profiles[2] = {open("default_cmyk.icc"), open("default_cmyk.icc")};
  const uint32_t intents[2] = {1, 1};
  bool succeeded = false;
  for (long k = 1; !succeeded && k < 3000; ++k) {
    SCOPED_TRACE(k);
    const long live = counting_.live;
    fail_allocation_after(k);
    zylProfile* link = reinterpret_cast<zylProfile*>(1);
    const int result =
        ZYL_CreateLinkProfileHandle(context_, profiles, intents, 2, 0, 0, &link, nullptr, 0);
    counting_.failAt = 0;
    if (result == zylOK) {
      succeeded = true;
      ASSERT_NE(link, nullptr);
      ZYL_CloseProfile(context_, link);
    } else {
      EXPECT_EQ(link, nullptr);
    }
    EXPECT_EQ(counting_.live, live);
  }
  EXPECT_TRUE(succeeded);
  ZYL_CloseProfile(context_, profiles[0]);
  ZYL_CloseProfile(context_, profiles[1]);
}

// A transform made from the engine's own link gives the colours of the
// transform the link was sampled from: from the returned handle, from the
// saved file opened read-only and opened read-write.
TEST_F(Link, SelfRoundTrip) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    uint32_t flags;
    int codes;  // against the source transform
  } rows[] = {
      // The source is composed on the link's own 17 points.
      {"8-bit route", 0x2, 2},
      // The source runs its whole chain; the link's 17-point grid with cell
      // centres departs most where the CMYK profile clips.
      {"high-precision route", 0x10, 8},
  };
  zylProfile* profiles[2] = {open("srgb.icc"), open("default_cmyk.icc")};
  const uint32_t intents[2] = {1, 1};
  const std::vector<uint8_t> colours = scattered_rgb();
  auto through = [&](zylProfile* link, uint32_t flags, std::vector<uint8_t>* out) {
    void* m = nullptr;
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, link, 2, 1, &m), zylOK);
    zylXformOperType* x = nullptr;
    ASSERT_EQ(ZYL_CreateXform(context_, &m, 1, &x, nullptr, 0, flags), zylOK);
    ZYL_DisposeMapping(context_, m);
    EXPECT_EQ(tw::xform::test::match_8bit(context_, x, colours, 3, 4, out), zylOK);
    ZYL_DisposeXform(context_, x);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    zylProfile* link = nullptr;
    ASSERT_EQ(
        ZYL_CreateLinkProfileHandle(context_, profiles, intents, 2, r.flags, 0, &link, nullptr, 0),
        zylOK);
    std::vector<uint8_t> from_handle, from_read, from_write;
    through(link, r.flags, &from_handle);
    char path[] = "/tmp/tw_link_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    zylProfileDescriptor d = file_descriptor(path, 2);
    ASSERT_EQ(ZYL_SaveProfileAs(context_, link, &d), zylOK);
    ZYL_CloseProfile(context_, link);
    for (uint32_t mode : {1u, 3u}) {
      SCOPED_TRACE(mode == 1 ? "read-only" : "read-write");
      zylProfileDescriptor rd = file_descriptor(path, mode);
      zylProfile* saved = nullptr;
      ASSERT_EQ(ZYL_OpenProfile(context_, &rd, &saved, mode), zylOK);
      through(saved, r.flags, mode == 1 ? &from_read : &from_write);
      ZYL_CloseProfile(context_, saved);
    }
    std::remove(path);
    EXPECT_EQ(from_read, from_handle);
    EXPECT_EQ(from_write, from_handle);
    zylXformOperType* x = source_xform(profiles[0], profiles[1], r.flags);
    std::vector<uint8_t> want;
    const int matched = tw::xform::test::match_8bit(context_, x, colours, 3, 4, &want);
    ZYL_DisposeXform(context_, x);
    ASSERT_EQ(matched, zylOK);
    EXPECT_LE(worst_difference(want, from_handle), r.codes);
  }
  ZYL_CloseProfile(context_, profiles[0]);
  ZYL_CloseProfile(context_, profiles[1]);
}

// Saving: every allocation failed in turn gives a code and leaves no file.
TEST_F(Link, SaveFailuresLeaveNoFile) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* profiles[2] = {open("default_cmyk.icc"), open("default_cmyk.icc")};
  char folder[] = "/tmp/tw_links_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/link.icc";
  zylProfileDescriptor d = file_descriptor(path, 2);
  bool succeeded = false;
  for (long k = 1; !succeeded && k < 3000; ++k) {
    SCOPED_TRACE(k);
    const long live = counting_.live;
    fail_allocation_after(k);
    const int result = ZYL_CreateLinkProfile(context_, profiles, 2, 1, 0, &d);
    counting_.failAt = 0;
    EXPECT_EQ(counting_.live, live);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (result == zylOK) {
      succeeded = true;
      EXPECT_NE(f, nullptr);
    } else {
      EXPECT_EQ(f, nullptr);
    }
    if (f != nullptr) std::fclose(f);
  }
  EXPECT_TRUE(succeeded);
  std::remove(path.c_str());
  rmdir(folder);
  ZYL_CloseProfile(context_, profiles[0]);
  ZYL_CloseProfile(context_, profiles[1]);
}

// A link of three profiles takes the middle one's two device mappings.
TEST_F(Link, ChainsByWeightAndLength) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  struct Row {
    const char* why;
    std::vector<const char*> names;
    int result;
  } rows[] = {
      {"a middle device profile", {"srgb.icc", "default_cmyk.icc", "srgb.icc"}, zylOK},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::vector<zylProfile*> profiles;
    for (const char* n : r.names) profiles.push_back(open(n));
    const uint32_t intents[5] = {1, 1, 1, 1, 1};
    zylProfile* link = reinterpret_cast<zylProfile*>(1);
    EXPECT_EQ(ZYL_CreateLinkProfileHandle(context_, profiles.data(), intents,
                                          uint32_t(profiles.size()), 0, 0, &link, nullptr, 0),
              r.result);
    EXPECT_EQ(link != nullptr, r.result == zylOK);
    if (link != nullptr) ZYL_CloseProfile(context_, link);
    for (zylProfile* p : profiles) ZYL_CloseProfile(context_, p);
  }
}

// A link saved over one already on disk keeps it whole when the save fails.
TEST_F(Link, FailedSaveKeepsTheLinkAlreadyThere) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* profiles[2] = {open("srgb.icc"), open("default_cmyk.icc")};
  expect_failed_saves_keep_the_link(profiles, "/tmp/tw_links_XXXXXX");
  ZYL_CloseProfile(context_, profiles[0]);
  ZYL_CloseProfile(context_, profiles[1]);
}

}  // namespace
