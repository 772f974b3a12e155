// Saved device links opened by Little CMS: its transform through the link
// alone against the engine's source transform, at the link's grid nodes and
// at random colours; against the link the linkicc program makes of the same
// profiles; and links with an XYZ side, whose 16-bit tables hold widened
// 11-bit codes.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "xform/items.h"
#include "zyl_xform.h"

extern char** environ;

#if !TW_LEGACY
namespace {

const std::string kGs = "/usr/share/color/icc/ghostscript/";

using tw::xform::test::file_descriptor;

// The first executable `name` in a folder of PATH, or "".
std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

// Runs `program` with `args` (no shell), its output discarded; true when it
// exits with 0.
bool run_quietly(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct LcmsTransform {
  cmsHTRANSFORM handle = nullptr;
  ~LcmsTransform() {
    if (handle != nullptr) cmsDeleteTransform(handle);
  }
};

// A transform through one device link file alone, unoptimised, so the
// link's own tables are what is evaluated.
cmsHTRANSFORM link_transform(const std::string& path, cmsUInt32Number in_format,
                             cmsUInt32Number out_format) {
  cmsHPROFILE link = cmsOpenProfileFromFile(path.c_str(), "r");
  if (link == nullptr) return nullptr;
  cmsHTRANSFORM t = cmsCreateTransform(link, in_format, nullptr, out_format, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(link);
  return t;
}

int worst_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

class LinkOracle : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(mkdtemp(folder_), nullptr);
  }
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(folder_);
    EngineTest::TearDown();
  }
  // A path in the test's own temporary folder, removed after the test.
  std::string temp_file(const std::string& name) {
    files_.push_back(std::string(folder_) + "/" + name);
    return files_.back();
  }
  zylProfile* open(const std::string& path) {
    zylProfileDescriptor d = file_descriptor(path, 1);
    zylProfile* p = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &p, 1), zylOK) << path;
    return p;
  }
  // The engine's link of two profiles, saved to `path`.
  int save_link(const std::string& first, const std::string& last, uint32_t flags,
                const std::string& path) {
    zylProfile* profiles[2] = {open(first), open(last)};
    int result = zylErrBadArgument;
    if (profiles[0] != nullptr && profiles[1] != nullptr) {
      zylProfileDescriptor out = file_descriptor(path, 2);
      result = ZYL_CreateLinkProfile(context_, profiles, 2, 1, flags, &out);
    }
    for (zylProfile* p : profiles)
      if (p != nullptr) ZYL_CloseProfile(context_, p);
    return result;
  }
  // The engine's own transform the link is sampled from.
  zylXformOperType* source_xform(const std::string& first, const std::string& last,
                                 uint32_t flags) {
    zylProfile* profiles[2] = {open(first), open(last)};
    void* m[2] = {};
    EXPECT_EQ(ZYL_GetMappingFromProfile(context_, profiles[0], 2, 1, &m[0]), zylOK);
    EXPECT_EQ(ZYL_GetMappingFromProfile(context_, profiles[1], 3, 1, &m[1]), zylOK);
    zylXformOperType* x = nullptr;
    EXPECT_EQ(ZYL_CreateXform(context_, m, 2, &x, nullptr, 0, flags), zylOK);
    for (void* mapping : m) ZYL_DisposeMapping(context_, mapping);
    for (zylProfile* p : profiles) ZYL_CloseProfile(context_, p);
    return x;
  }
  // 8-bit interleaved pixels through an engine transform.
  std::vector<uint8_t> run(zylXformOperType* x, const std::vector<uint8_t>& in, int n, int m) {
    std::vector<uint8_t> out;
    EXPECT_EQ(tw::xform::test::match_8bit(context_, x, in, n, m, &out), zylOK);
    return out;
  }

  char folder_[32] = "/tmp/tw_link_oracle_XXXXXX";
  std::vector<std::string> files_;
};

std::vector<uint8_t> random_bytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(count);
  for (uint8_t& b : v) b = uint8_t(random());
  return v;
}

TEST_F(LinkOracle, LittleCmsReadsTheLinkAsTheEngineRunsIt) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_present(kGs + "srgb.icc") &&
                              tw_test::outside_file_present(kGs + "default_cmyk.icc"),
                          "Ghostscript's ICC profiles");
  const std::string path = temp_file("link.icc");
  ASSERT_EQ(save_link(kGs + "srgb.icc", kGs + "default_cmyk.icc", 0x2, path), zylOK);
  zylXformOperType* x = source_xform(kGs + "srgb.icc", kGs + "default_cmyk.icc", 0x2);
  ASSERT_NE(x, nullptr);

  // The engine's nodes lie at the 8-bit inputs 0, 16, ..., 240, 255; an ICC
  // reader puts node k at k/16 of the input range (8-bit 15.94 k). Read
  // with 16-bit inputs at the reader's own node positions, the link gives
  // back the engine's node colours exactly.
  std::vector<uint8_t> node_rgb;
  std::vector<uint16_t> reader_nodes;
  for (int a = 0; a < 17; ++a)
    for (int b = 0; b < 17; ++b)
      for (int c = 0; c < 17; ++c)
        for (int v : {a, b, c}) {
          node_rgb.push_back(uint8_t(std::min(v * 16, 255)));
          reader_nodes.push_back(uint16_t((65535 * v + 8) / 16));
        }
  const std::vector<uint8_t> ours = run(x, node_rgb, 3, 4);
  {
    LcmsTransform t{link_transform(path, TYPE_RGB_16, TYPE_CMYK_8)};
    ASSERT_NE(t.handle, nullptr);
    std::vector<uint8_t> theirs(ours.size());
    cmsDoTransform(t.handle, reader_nodes.data(), theirs.data(), 17 * 17 * 17);
    EXPECT_EQ(theirs, ours) << "at the reader's node positions";
  }

  struct Row {
    const char* why;
    std::vector<uint8_t> rgb;
    int codes;
  } rows[] = {
      // Read at the engine's 8-bit node inputs, a little past the reader's
      // nodes (up to a sixteenth of a cell).
      {"the engine's node inputs", node_rgb, 2},
      {"random colours", random_bytes(3 * 5000, 5), 2},
  };
  LcmsTransform t{link_transform(path, TYPE_RGB_8, TYPE_CMYK_8)};
  ASSERT_NE(t.handle, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const std::vector<uint8_t> engine = run(x, r.rgb, 3, 4);
    std::vector<uint8_t> theirs(engine.size());
    cmsDoTransform(t.handle, r.rgb.data(), theirs.data(), cmsUInt32Number(r.rgb.size() / 3));
    EXPECT_LE(worst_difference(engine, theirs), r.codes);
  }
  ZYL_DisposeXform(context_, x);
}

// The engine's link and linkicc's link of the same two profiles, both read
// by Little CMS at random colours, off the grid nodes of either. The two
// agree within 2 codes for the bulk of the colours, not for all: the links
// sample different chains on different grids. The engine's chain and
// Little CMS's part by up to 10 codes (sRGB to CMYK) where the CMYK
// profile's table clips out-of-gamut blues and limits ink in dark colours,
// where even Little CMS's own transform and linkicc's link of it part by
// up to 7 codes (18 from CMYK to sRGB). The grids: 17 or 33 points with
// 8-bit entries against linkicc's 33 with 16-bit entries, and a grid
// without shaper curves cannot follow a gamma curve's steep start near
// black. A fault in the link itself (channels, grid order, byte order,
// node positions) moves most colours by far more.
TEST_F(LinkOracle, AgreesWithTheLinkiccLinkOffNode) {
  const std::string linkicc = find_on_path("linkicc");
  TW_REQUIRE_OUTSIDE_DATA(!linkicc.empty(), "the linkicc program (liblcms2-utils)");
  struct Row {
    const char* why;
    const char* first;
    const char* last;
    uint32_t flags;
    int in, out;
    double share_over_2;  // of the channel values more than 2 codes apart
    int worst;
  } rows[] = {
      {"sRGB to CMYK, 17 points", "srgb.icc", "default_cmyk.icc", 0x2, 3, 4, 0.09, 20},
      {"sRGB to CMYK, 33 points", "srgb.icc", "default_cmyk.icc", 0x22, 3, 4, 0.06, 14},
      {"sRGB to CMYK, high precision", "srgb.icc", "default_cmyk.icc", 0x10, 3, 4, 0.07, 20},
      {"CMYK to sRGB, 9 points", "default_cmyk.icc", "srgb.icc", 0x2, 4, 3, 0.10, 22},
      {"sRGB to an XYZ-based CMYK", "srgb.icc", "ps_cmyk.icc", 0x2, 3, 4, 0.01, 8},
      {"sRGB to a98 RGB", "srgb.icc", "a98.icc", 0x2, 3, 3, 0.03, 8},
      // One input on 33 points; one output.
      {"gray to CMYK", "default_gray.icc", "default_cmyk.icc", 0x2, 1, 4, 0.10, 10},
      {"sRGB to gray", "srgb.icc", "default_gray.icc", 0x2, 3, 1, 0.03, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const std::string first = kGs + r.first, last = kGs + r.last;
    if (!tw_test::outside_file_usable(first) || !tw_test::outside_file_usable(last)) continue;
    const std::string index = std::to_string(&r - rows);
    const std::string ours = temp_file("ours" + index + ".icc");
    const std::string theirs = temp_file("linkicc" + index + ".icc");
    ASSERT_EQ(save_link(first, last, r.flags, ours), zylOK);
    // Perceptual, as the engine's intent 1; linkicc's own grid, 16 bits.
    ASSERT_TRUE(run_quietly(linkicc, {"-t", "0", "-o", theirs, first, last}));
    auto format = [](int channels) {
      return channels == 1 ? TYPE_GRAY_8 : channels == 3 ? TYPE_RGB_8 : TYPE_CMYK_8;
    };
    const cmsUInt32Number in_format = format(r.in), out_format = format(r.out);
    LcmsTransform a{link_transform(ours, in_format, out_format)};
    LcmsTransform b{link_transform(theirs, in_format, out_format)};
    ASSERT_NE(a.handle, nullptr);
    ASSERT_NE(b.handle, nullptr);
    const std::vector<uint8_t> colours = random_bytes(size_t(r.in) * 4000, 11);
    const cmsUInt32Number pixels = cmsUInt32Number(colours.size() / size_t(r.in));
    std::vector<uint8_t> from_ours(size_t(pixels) * size_t(r.out)), from_theirs(from_ours.size());
    cmsDoTransform(a.handle, colours.data(), from_ours.data(), pixels);
    cmsDoTransform(b.handle, colours.data(), from_theirs.data(), pixels);
    size_t over = 0;
    double sum = 0;
    for (size_t i = 0; i < from_ours.size(); ++i) {
      const int d = std::abs(int(from_ours[i]) - int(from_theirs[i]));
      over += d > 2 ? 1 : 0;
      sum += d;
    }
    EXPECT_LE(double(over) / double(from_ours.size()), r.share_over_2);
    EXPECT_LE(sum / double(from_ours.size()), 1.2) << "mean difference in codes";
    EXPECT_LE(worst_difference(from_ours, from_theirs), r.worst);
  }
}

// An identity colour-space profile of XYZ data, as a version 2 profile
// would carry it: lut16 tables with identity curves and a 2-point CLUT both
// ways, so it can be the first or the last profile of a link.
bool save_xyz_space_profile(const std::string& path) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  if (p == nullptr) return false;
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigColorSpaceClass);
  cmsSetColorSpace(p, cmsSigXYZData);
  cmsSetPCS(p, cmsSigXYZData);
  bool ok = cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) != 0;
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  ok = ok && cmsMLUsetASCII(description, "en", "US", "XYZ identity") &&
       cmsWriteTag(p, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  cmsUInt16Number corners[8 * 3];  // node (i, j, k) holds (i, j, k), last input fastest
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) corners[n * 3 + c] = (n >> (2 - c)) & 1 ? 0xFFFF : 0;
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {identity, identity, identity};
  ok = ok && lut != nullptr && identity != nullptr &&
       cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves)) &&
       cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 3, corners)) &&
       cmsWriteTag(p, cmsSigAToB0Tag, lut) && cmsWriteTag(p, cmsSigBToA0Tag, lut) &&
       cmsSaveProfileToFile(p, path.c_str());
  if (identity != nullptr) cmsFreeToneCurve(identity);
  if (lut != nullptr) cmsPipelineFree(lut);
  cmsCloseProfile(p);
  return ok;
}

// Links with an XYZ side, through an XYZ colour-space profile: the
// high-precision route (lut16) even without 0x10, every CLUT entry a code of
// the side's precision widened to 16 bits (8-bit v as v x 257, 11-bit v as
// v << 5 | v >> 6, so 2047 becomes 65535), and Little CMS reading the link
// as it reads the two profiles.
TEST_F(LinkOracle, XyzSideLinks) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_present(kGs + "srgb.icc"),
                          "Ghostscript's ICC profiles");
  const std::string xyz = temp_file("xyz.icc");
  ASSERT_TRUE(save_xyz_space_profile(xyz));
  const std::string srgb = kGs + "srgb.icc";
  // 11-bit XYZ codes: 1023.5 for 100 %, so a grid over the whole 11-bit
  // range reaches 200 %, where sRGB clips and 2047 comes out.
  constexpr double kXyzCode = 1023.5;
  struct Row {
    const char* why;
    bool xyz_in;
    uint32_t flags;
    int in_bits, out_bits;
    int read_back;             // Little CMS at its own nodes, 16-bit units
    int round_trip;            // the engine through the link, 16-bit units
    double mean_codes, codes;  // against Little CMS at the nodes, output codes
  } rows[] = {
      // Round trips within one 8-bit code (257) or two 11-bit codes (32
      // each), or eight where the XYZ destination is read off its nodes.
      {"an XYZ source", true, 0x2, 11, 8, 16, 257, 0.2, 10},
      {"an XYZ source, high precision", true, 0x10, 11, 11, 16, 2 * 32, 1.0, 80},
      {"an XYZ destination", false, 0x2, 8, 11, 0, 8 * 32, 1.0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    zylProfile* profiles[2] = {open(r.xyz_in ? xyz : srgb), open(r.xyz_in ? srgb : xyz)};
    ASSERT_NE(profiles[0], nullptr);
    ASSERT_NE(profiles[1], nullptr);
    const uint32_t intents[2] = {1, 1};
    zylProfile* link = nullptr;
    const int made =
        ZYL_CreateLinkProfileHandle(context_, profiles, intents, 2, r.flags, 0, &link, nullptr, 0);
    for (zylProfile* p : profiles) ZYL_CloseProfile(context_, p);
    ASSERT_EQ(made, zylOK);
    uint32_t length = 0;
    std::vector<uint8_t> a2b0;
    if (ZYL_GetProfileTag(context_, link, nullptr, tw::four_cc("A2B0"), &length) == zylOK) {
      a2b0.resize(length);
      EXPECT_EQ(ZYL_GetProfileTag(context_, link, a2b0.data(), tw::four_cc("A2B0"), &length),
                zylOK);
    }
    const std::string path = temp_file("xyz_link" + std::to_string(&r - rows) + ".icc");
    zylProfileDescriptor d = file_descriptor(path, 2);
    EXPECT_EQ(ZYL_SaveProfileAs(context_, link, &d), zylOK);
    EXPECT_EQ(ZYL_CloseProfile(context_, link), zylOK);

    constexpr int g = 17;
    constexpr size_t kNodes = size_t(g) * g * g;
    const size_t clut_at = 52 + 512 * 3;
    // The profile store keeps tag data in whole 4-byte words.
    ASSERT_EQ(a2b0.size(), (clut_at + 512 * 3 + 2 * 3 * kNodes + 3) / 4 * 4);
    uint32_t type = 0;
    std::memcpy(&type, a2b0.data(), 4);
    EXPECT_EQ(type, tw::four_cc("mft2"));
    EXPECT_EQ(a2b0[10], g);
    std::vector<uint16_t> clut(3 * kNodes);
    std::memcpy(clut.data(), a2b0.data() + clut_at, 2 * clut.size());
    size_t not_widened = 0, full = 0;
    for (uint16_t e : clut) {
      const uint16_t code = uint16_t(e >> (16 - r.out_bits));
      const uint16_t widened =
          r.out_bits == 8 ? uint16_t(code * 257) : uint16_t(code << 5 | code >> 6);
      not_widened += e != widened ? 1 : 0;
      full += e == 65535 ? 1 : 0;
    }
    EXPECT_EQ(not_widened, 0u);
    // Above 100 % XYZ sRGB clips: the top code, 255 or 2047, widens to 65535.
    if (r.xyz_in) {
      EXPECT_GT(full, 0u);
    }

    // Little CMS reading the link at its own node positions gives back the
    // CLUT as written: exactly from RGB inputs, within a few 16-bit units
    // from XYZ inputs, which it does not take into a table unchanged.
    {
      std::vector<uint16_t> at_nodes;
      for (size_t n = 0; n < kNodes; ++n)
        for (size_t k : {n / (g * g), n / g % g, n % g})
          at_nodes.push_back(uint16_t((65535 * k + 8) / 16));
      LcmsTransform t{link_transform(path, r.xyz_in ? TYPE_XYZ_16 : TYPE_RGB_16,
                                     r.xyz_in ? TYPE_RGB_16 : TYPE_XYZ_16)};
      ASSERT_NE(t.handle, nullptr);
      std::vector<uint16_t> read(clut.size());
      cmsDoTransform(t.handle, at_nodes.data(), read.data(), cmsUInt32Number(kNodes));
      int worst = 0;
      for (size_t i = 0; i < read.size(); ++i)
        worst = std::max(worst, std::abs(int(read[i]) - int(clut[i])));
      EXPECT_LE(worst, r.read_back);
    }

    // The engine's transform from its own link against the chain it was
    // sampled from, at the nodes, 16-bit samples both ways. A device link
    // with an XYZ side always runs on the high-precision path, which puts
    // node k of an 8-bit side at 11-bit 128 k (8-bit 15.94 k) where it was
    // sampled at 16 k: the XYZ destination is read a little off its nodes.
    {
      const int in_top = (1 << r.in_bits) - 1, step = (1 << r.in_bits) / (g - 1);
      std::vector<uint16_t> nodes16;
      for (size_t n = 0; n < kNodes; ++n)
        for (size_t k : {n / (g * g), n / g % g, n % g}) {
          const int c = std::min(int(k) * step, in_top);
          nodes16.push_back(r.in_bits == 8 ? uint16_t(c * 257) : uint16_t(c << 5 | c >> 6));
        }
      auto run16 = [&](zylXformOperType* x) {
        std::vector<uint16_t> src = nodes16, dst(src.size());
        zylExPixmap sm{}, dm{};
        sm.version = dm.version = 1;
        sm.channelCount = dm.channelCount = 3;
        for (int c = 0; c < 3; ++c) {
          sm.channelBase[c] = src.data() + c;
          dm.channelBase[c] = dst.data() + c;
          sm.bitsPerChannel[c] = dm.bitsPerChannel[c] = 16;
        }
        sm.pixelCount = dm.pixelCount = uint32_t(kNodes);
        sm.bytesPerPixel = dm.bytesPerPixel = 6;
        EXPECT_EQ(ZYL_MatchPixmapExt(context_, x, &sm, &dm, nullptr, 0), zylOK);
        return dst;
      };
      zylXformOperType* chain = source_xform(r.xyz_in ? xyz : srgb, r.xyz_in ? srgb : xyz, r.flags);
      ASSERT_NE(chain, nullptr);
      zylProfile* saved = open(path);
      ASSERT_NE(saved, nullptr);
      void* m = nullptr;
      EXPECT_EQ(ZYL_GetMappingFromProfile(context_, saved, 2, 1, &m), zylOK);
      zylXformOperType* from_link = nullptr;
      EXPECT_EQ(ZYL_CreateXform(context_, &m, 1, &from_link, nullptr, 0, r.flags), zylOK);
      ZYL_DisposeMapping(context_, m);
      ZYL_CloseProfile(context_, saved);
      if (from_link != nullptr) {
        const std::vector<uint16_t> want = run16(chain), got = run16(from_link);
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
          worst = std::max(worst, std::abs(int(want[i]) - int(got[i])));
        EXPECT_LE(worst, r.round_trip);
      }
      ZYL_DisposeXform(context_, chain);
      ZYL_DisposeXform(context_, from_link);
    }

    // The node colours against Little CMS's transform of the two profiles
    // at the engine's node inputs. Most XYZ nodes lie outside sRGB; the
    // worst departures are dark channels of such colours, where nearly
    // cancelling matrix terms leave a channel a few steps of the chain's
    // linear stage above 0 and the sRGB curve's slope of 12.92 multiplies
    // each step (about one 8-bit or nine 11-bit codes a step).
    cmsHPROFILE p_xyz = cmsOpenProfileFromFile(xyz.c_str(), "r");
    cmsHPROFILE p_rgb = cmsOpenProfileFromFile(srgb.c_str(), "r");
    LcmsTransform direct{cmsCreateTransform(
        r.xyz_in ? p_xyz : p_rgb, r.xyz_in ? TYPE_XYZ_DBL : TYPE_RGB_DBL, r.xyz_in ? p_rgb : p_xyz,
        r.xyz_in ? TYPE_RGB_DBL : TYPE_XYZ_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE)};
    cmsCloseProfile(p_xyz);
    cmsCloseProfile(p_rgb);
    ASSERT_NE(direct.handle, nullptr);
    const int in_top = (1 << r.in_bits) - 1, step = (1 << r.in_bits) / (g - 1);
    const double in_scale = r.xyz_in ? kXyzCode : double(in_top);
    std::vector<double> in;
    for (size_t n = 0; n < kNodes; ++n)
      for (size_t k : {n / (g * g), n / g % g, n % g})
        in.push_back(std::min(int(k) * step, in_top) / in_scale);
    std::vector<double> want(in.size());
    cmsDoTransform(direct.handle, in.data(), want.data(), cmsUInt32Number(kNodes));
    const double out_top = double((1 << r.out_bits) - 1);
    const double out_scale = r.xyz_in ? out_top : kXyzCode;
    double worst = 0, sum = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const double expected = std::clamp(want[i] * out_scale, 0.0, out_top);
      const double d = std::fabs(double(clut[i] >> (16 - r.out_bits)) - expected);
      worst = std::max(worst, d);
      sum += d;
    }
    EXPECT_LE(sum / double(want.size()), r.mean_codes);
    EXPECT_LE(worst, r.codes);
  }
}

}  // namespace
#endif
