// The README's tables, cell by cell, on Ghostscript's profiles: which
// creation flags each profile pair and intent takes, the result codes a user
// meets and how to provoke each, and the sample widths a pixel map may give.
// Built once per engine library; a row says where the two differ. A change
// of behaviour that makes a README cell false fails here first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "outside_data.h"
#include "zyl_profile_info.h"
#include "zyl_xform.h"

namespace {

const std::string kGsIcc = "/usr/share/color/icc/ghostscript/";

zylProfileDescriptor readme_file_profile(const std::string& path) {
  zylProfileDescriptor d;
  std::memset(&d, 0, sizeof d);
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  d.accessMode = zylAccessRead;
  std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
  return d;
}

// A scratch file of the test's own (TW_TEST_TMP, else the system's).
std::string readme_scratch(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("TW_TEST_TMP");
  const std::string folder = dir != nullptr ? dir : ::testing::TempDir();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ADD_FAILURE() << "cannot make " << folder;
  const std::string path = folder + "/" + name + "." + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

std::vector<uint8_t> readme_file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

class ReadmeTables : public EngineTest {
 public:
  // The rows below provoke their codes through these.
  using EngineTest::context_;
  using EngineTest::counting_;
  using EngineTest::fail_allocation_after;

  // Creates and disposes of a transform; its result code.
  int create(const std::string& from, const std::string& to, uint32_t flags, uint16_t intent,
             zylProgressCallback progress = nullptr) {
    zylProfileDescriptor a = readme_file_profile(from), b = readme_file_profile(to);
    zylXformOperType* xform = nullptr;
    const int result =
        ZYL_CreateColorMatchingXform(context_, &a, &b, nullptr, &xform, progress, 0, flags, intent);
    if (result != zylOK) {
      EXPECT_EQ(xform, nullptr) << "a refused creation leaves no transform";
    }
    if (xform != nullptr) ZYL_DisposeXform(context_, xform);
    return result;
  }

  // The same with one side read from a scratch file of the given bytes.
  int create_with_scratch(const char* name, const std::vector<uint8_t>& bytes, const std::string& other,
                          bool scratch_is_source) {
    const std::string path = readme_scratch(name, bytes);
    const int result = scratch_is_source ? create(path, other, 0, 2) : create(other, path, 0, 2);
    std::remove(path.c_str());
    return result;
  }

  // Matches one pixel map from `from` to `to` at intent 2; `shape` fills in
  // the source and destination records on zeroed ones.
  int match_pixmap(const std::string& from, const std::string& to, void (*shape)(zylPixmap*, zylPixmap*)) {
    zylProfileDescriptor a = readme_file_profile(from), b = readme_file_profile(to);
    zylXformOperType* x = nullptr;
    int r = ZYL_CreateColorMatchingXform(context_, &a, &b, nullptr, &x, nullptr, 0, 0, 2);
    if (r != zylOK) return -r;
    zylPixmap src, dst;
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    shape(&src, &dst);
    r = ZYL_MatchPixmap(context_, x, &src, &dst, nullptr, 0);
    ZYL_DisposeXform(context_, x);
    return r;
  }
};

using Codes = std::array<int, 4>;  // intents 1 to 4

struct FlagRow {
  uint32_t flags;
  const char* from;
  const char* to;
  Codes current;  // libTintwerkC
  Codes legacy;   // libTintwerk
  const char* why;
};

constexpr Codes kAll(int code) { return {code, code, code, code}; }
constexpr Codes kPerceptualOnly = {zylOK, zylErrTagNotFound, zylErrTagNotFound, zylErrTagNotFound};

// The flag table: flag x profile pair x intent.
TEST_F(ReadmeTables, CreationFlagsByProfilePairAndIntent) {
  constexpr uint32_t kBlackColors = ZYL_XFORM_BLACK_COLORS, kBlackPixmaps = ZYL_XFORM_BLACK_PIXMAPS;
  constexpr int kNoTable = zylErrTagNotFound, kNo = zylErrUnsupported;
  const FlagRow rows[] = {
      {0, "srgb.icc", "default_cmyk.icc", kAll(zylOK), kAll(zylOK), "no flag: every intent"},
      {0, "srgb.icc", "ps_cmyk.icc", kPerceptualOnly, kPerceptualOnly,
       "an output profile with perceptual tables only takes intent 1 only"},
      {0, "ps_cmyk.icc", "srgb.icc", kPerceptualOnly, kPerceptualOnly, "so does such an input profile"},
      {0, "gray_to_k.icc", "srgb.icc", kPerceptualOnly, kPerceptualOnly, "gray_to_k.icc has perceptual tables only"},

      {ZYL_XFORM_COMPOSE, "srgb.icc", "default_cmyk.icc", kAll(zylOK), kAll(zylOK), "compose: any pair"},
      {ZYL_XFORM_COMPOSE, "srgb.icc", "ps_cmyk.icc", kPerceptualOnly, kPerceptualOnly,
       "compose: what the plain transform refuses stays refused"},
      {ZYL_XFORM_HIGH_QUALITY, "sgray.icc", "default_cmyk.icc", kAll(zylOK), kAll(zylOK), "high quality: any pair"},
      {ZYL_XFORM_LARGE_GRID | ZYL_XFORM_COMPOSE, "default_cmyk.icc", "srgb.icc", kAll(zylOK), kAll(zylOK),
       "large grid: any pair"},

      {kBlackColors, "srgb.icc", "default_cmyk.icc", kAll(zylOK), kAll(zylOK), "black colours: RGB to CMYK"},
      {kBlackPixmaps, "sgray.icc", "default_cmyk.icc", kAll(zylOK), kAll(zylOK), "black pixel maps: gray to CMYK"},
      {kBlackColors, "srgb.icc", "ps_cmyk.icc", kAll(kNoTable), kAll(kNoTable),
       "black split measures the destination's relative tables: 1160 at intent 1 too"},
      {kBlackPixmaps, "srgb.icc", "gray_to_k.icc", kAll(kNoTable), kAll(kNoTable),
       "the same with gray_to_k.icc as destination"},
      {kBlackColors | kBlackPixmaps, "default_cmyk.icc", "ps_cmyk.icc", kAll(kNoTable), kAll(kNoTable),
       "both black flags, CMYK source"},
      {kBlackColors, "ps_cmyk.icc", "srgb.icc", kPerceptualOnly, kPerceptualOnly,
       "an only-perceptual source with an RGB destination: like the plain transform"},
      {kBlackColors, "lab.icc", "ps_cmyk.icc", kPerceptualOnly, kPerceptualOnly,
       "a Lab source: no black split, so intent 1 works"},

      {ZYL_XFORM_DRAFT, "srgb.icc", "default_rgb.icc", kAll(zylOK), kAll(zylOK), "draft: RGB to RGB"},
      {ZYL_XFORM_DRAFT, "srgb.icc", "default_cmyk.icc", kAll(kNo), kAll(kNo), "draft: CMYK destination"},
      {ZYL_XFORM_DRAFT, "sgray.icc", "srgb.icc", kAll(kNo), kAll(kNo), "draft: gray source"},
      {ZYL_XFORM_DRAFT, "srgb.icc", "ps_cmyk.icc", {kNo, kNoTable, kNoTable, kNoTable},
       {kNo, kNoTable, kNoTable, kNoTable}, "draft: the flag is refused before a missing table"},

      {ZYL_XFORM_FLOAT, "default_cmyk.icc", "default_cmyk.icc", {zylOK, zylOK, zylOK, kNo}, kAll(zylOK),
       "float: CMYK to CMYK; the libraries differ at intent 4"},
      {ZYL_XFORM_FLOAT, "lab.icc", "default_cmyk.icc", {zylOK, zylOK, zylOK, kNo}, kAll(zylOK),
       "float: Lab to CMYK, the same"},
      {ZYL_XFORM_FLOAT, "default_cmyk.icc", "lab.icc", {zylOK, zylOK, zylOK, kNo}, kAll(zylOK),
       "float: CMYK to Lab, the same"},
      {ZYL_XFORM_FLOAT, "ps_rgb.icc", "ps_rgb.icc", kAll(zylOK), kAll(zylOK),
       "float: a matrix profile to itself"},
      {ZYL_XFORM_FLOAT, "srgb.icc", "default_cmyk.icc", kAll(kNo), kAll(kNo), "float: RGB to CMYK"},
      {ZYL_XFORM_FLOAT, "default_cmyk.icc", "srgb.icc", kAll(kNo), kAll(kNo), "float: CMYK to RGB"},
      {ZYL_XFORM_FLOAT, "srgb.icc", "srgb.icc", kAll(kNo), kAll(kNo), "float: srgb.icc to itself"},
      {ZYL_XFORM_FLOAT, "default_gray.icc", "srgb.icc", kAll(kNo), kAll(kNo), "float: a gray table curve"},
      {ZYL_XFORM_FLOAT, "sgray.icc", "srgb.icc", kAll(zylErrBadArgument), kAll(zylErrBadArgument),
       "float: a gray gamma curve answers 1100"},
      {ZYL_XFORM_FLOAT, "ps_gray.icc", "default_cmyk.icc", kAll(zylErrBadArgument), kAll(zylErrBadArgument),
       "float: ps_gray.icc answers 1100 too"},
      {ZYL_XFORM_FLOAT, "sgray.icc", "ps_cmyk.icc", {zylErrBadArgument, kNoTable, kNoTable, kNoTable},
       {zylErrBadArgument, kNoTable, kNoTable, kNoTable}, "float: a missing table is found first"},
  };
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(row.why);
    if (!tw_test::outside_file_usable(kGsIcc + row.from) || !tw_test::outside_file_usable(kGsIcc + row.to))
      continue;
    const Codes& want = TW_LEGACY ? row.legacy : row.current;
    for (uint16_t intent = 1; intent <= 4; ++intent) {
      EXPECT_EQ(create(kGsIcc + row.from, kGsIcc + row.to, row.flags, intent), want[intent - 1])
          << row.from << " -> " << row.to << " flags 0x" << std::hex << row.flags << std::dec << " intent "
          << intent;
    }
  }
}

struct KeptRow {
  uint32_t flags;
  const char* from;
  const char* to;
  uint32_t current, legacy;  // the flags ZYL_GetXformInfo reports
  const char* why;
};

// Where a flag is accepted but has nothing to act on, it is dropped quietly;
// the transform's information says what was kept.
TEST_F(ReadmeTables, FlagsKeptByTheTransform) {
  constexpr uint32_t kBlack = ZYL_XFORM_BLACK_COLORS;
  const KeptRow rows[] = {
      {kBlack, "srgb.icc", "default_cmyk.icc", kBlack, kBlack, "black preservation into CMYK"},
      {kBlack, "default_cmyk.icc", "default_cmyk.icc", kBlack, kBlack, "from CMYK too"},
      {kBlack, "default_cmyk.icc", "srgb.icc", kBlack, 0, "into RGB: libTintwerkC only"},
      {kBlack, "srgb.icc", "sgray.icc", 0, 0, "into gray: dropped"},
      {kBlack, "lab.icc", "default_cmyk.icc", 0, 0, "from Lab: dropped"},
      {0x40000, "srgb.icc", "default_cmyk.icc", 0, 0x40000, "a bit outside 0x303F: libTintwerk keeps it"},
  };
  for (const KeptRow& row : rows) {
    SCOPED_TRACE(row.why);
    if (!tw_test::outside_file_usable(kGsIcc + row.from) || !tw_test::outside_file_usable(kGsIcc + row.to))
      continue;
    zylProfileDescriptor a = readme_file_profile(kGsIcc + row.from), b = readme_file_profile(kGsIcc + row.to);
    zylXformOperType* xform = nullptr;
    ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &a, &b, nullptr, &xform, nullptr, 0, row.flags, 2), zylOK);
    zylXformInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(ZYL_GetXformInfo(context_, xform, &info), zylOK);
    EXPECT_EQ(info.flags, TW_LEGACY ? row.legacy : row.current);
    ZYL_DisposeXform(context_, xform);
  }
}

long cancel_at_once(long, unsigned long) { return 1; }

struct CodeRow {
  int code;
  const char* why;
  int (*provoke)(ReadmeTables* t);
  int legacy_code = 0;  // where libTintwerk answers otherwise
};

// The result-code table: each code provoked the way the table says.
TEST_F(ReadmeTables, ResultCodesAUserMeets) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_profiles_present({"srgb.icc", "default_cmyk.icc", "ps_cmyk.icc"}),
                          "Ghostscript's ICC profiles");
  static const std::string srgb = kGsIcc + "srgb.icc", cmyk = kGsIcc + "default_cmyk.icc";
  const CodeRow rows[] = {
      {zylOK, "success", [](ReadmeTables* t) { return t->create(srgb, cmyk, 0, 2); }},
      {zylOK, "a creation cancelled by its progress callback",
       [](ReadmeTables* t) { return t->create(srgb, cmyk, 0, 2, cancel_at_once); }},
      {zylErrMalformed, "not an ICC profile",
       [](ReadmeTables* t) { return t->create_with_scratch("junk.icc", std::vector<uint8_t>(600, 0x5a), cmyk, true); }},
      {zylErrMalformed, "a truncated profile: its tags reach past the end",
       [](ReadmeTables* t) {
         std::vector<uint8_t> bytes = readme_file_bytes(cmyk);
         bytes.resize(bytes.size() / 2);
         return t->create_with_scratch("half.icc", bytes, srgb, false);
       }},
      {zylErrMalformed, "validation: default_cmyk.icc has no gamt tag",
       [](ReadmeTables* t) {
         zylProfileDescriptor d = readme_file_profile(cmyk);
         zylProfile* p = nullptr;
         int r = ZYL_OpenProfile(t->context_, &d, &p, zylAccessRead);
         if (r != zylOK) return -r;
         r = ZYL_ValidateProfile(t->context_, p);
         ZYL_CloseProfile(t->context_, p);
         return r;
       }},
      {zylErrPixmap, "a 3-channel destination for a CMYK transform",
       [](ReadmeTables* t) {
         return t->match_pixmap(srgb, cmyk, [](zylPixmap* src, zylPixmap* dst) {
           static uint8_t in[3] = {255, 255, 255}, out[4];
           src->channelCount = dst->channelCount = 3;
           src->bytesPerPixel = dst->bytesPerPixel = 3;
           src->pixelCount = dst->pixelCount = 1;
           for (int c = 0; c < 3; ++c) {
             src->channelBase[c] = in + c, src->bitsPerChannel[c] = 8;
             dst->channelBase[c] = out + c, dst->bitsPerChannel[c] = 8;
           }
         });
       }},
      {zylErrUnsupported, "channels of unequal sample width",
       [](ReadmeTables* t) {
         return t->match_pixmap(srgb, srgb, [](zylPixmap* src, zylPixmap* dst) {
           static uint16_t in[3], out[3];
           src->channelCount = dst->channelCount = 3;
           src->bytesPerPixel = dst->bytesPerPixel = 6;
           src->pixelCount = dst->pixelCount = 1;
           for (int c = 0; c < 3; ++c) {
             src->channelBase[c] = in + c, src->bitsPerChannel[c] = c == 2 ? 16 : 8;
             dst->channelBase[c] = out + c, dst->bitsPerChannel[c] = 16;
           }
         });
       }},
      {zylErrBadArgument, "intent 0; libTintwerk finds no table for it",
       [](ReadmeTables* t) { return t->create(srgb, cmyk, 0, 0); }, zylErrTagNotFound},
      {zylErrBadArgument, "intent 5; libTintwerk finds no table for it",
       [](ReadmeTables* t) { return t->create(srgb, cmyk, 0, 5); }, zylErrTagNotFound},
      {zylErrNoMemory, "an allocation failed",
       [](ReadmeTables* t) {
         t->fail_allocation_after(1);
         const int r = t->create(srgb, cmyk, 0, 2);
         t->counting_.failAt = 0;
         return r;
       }},
      {zylErrFile, "a missing file", [](ReadmeTables* t) { return t->create(srgb, kGsIcc + "no-such.icc", 0, 2); }},
      {zylErrFile, "an empty file",
       [](ReadmeTables* t) { return t->create_with_scratch("empty.icc", {}, cmyk, true); }},
      {zylErrFile, "a 100-byte file, too short for a header",
       [](ReadmeTables* t) {
         std::vector<uint8_t> bytes = readme_file_bytes(srgb);
         bytes.resize(100);
         return t->create_with_scratch("short.icc", bytes, cmyk, true);
       }},
      {zylErrTagNotFound, "ps_cmyk.icc at intent 2 (output)",
       [](ReadmeTables* t) { return t->create(srgb, kGsIcc + "ps_cmyk.icc", 0, 2); }},
      {zylErrTagNotFound, "ps_cmyk.icc at intent 3 (input)",
       [](ReadmeTables* t) { return t->create(kGsIcc + "ps_cmyk.icc", srgb, 0, 3); }},
      {zylErrUnsupported, "draft from RGB to CMYK",
       [](ReadmeTables* t) { return t->create(srgb, cmyk, ZYL_XFORM_DRAFT, 2); }},
      {zylErrEngineVersion, "a newer engine asked for",
       [](ReadmeTables*) {
         uint32_t version = ZYL_ENGINE_VERSION + 1;
         zylContext* c = nullptr;
         const int r = ZYL_Initialize(&version, nullptr, &c);
         if (c != nullptr) ZYL_Terminate(c);
         return r;
       }},
      {zylErrNoContext, "no context",
       [](ReadmeTables*) {
         zylColor16 colour = {};
         return ZYL_MatchColors(nullptr, nullptr, &colour, &colour, 1);
       }},
      {zylErrNoContext, "ZYLInitialize called twice",
       [](ReadmeTables*) {
         uint32_t version = ZYL_ENGINE_VERSION;
         if (ZYLInitialize(&version) != zylOK) return -1;
         const int r = ZYLInitialize(&version);
         ZYLTerminate();
         return r;
       }},
  };
  for (const CodeRow& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(row.provoke(this), TW_LEGACY && row.legacy_code != 0 ? row.legacy_code : row.code);
  }
}

struct WidthRow {
  uint16_t bits;
  int sample_bytes;  // as the caller lays the samples out
  bool legacy_reads_it;
  const char* why;
};

// White through sRGB to sRGB, relative colorimetric, into an 8-bit map: the
// input's sample width decides how its bytes are read.
TEST_F(ReadmeTables, PixmapSampleWidths) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_profiles_present({"srgb.icc"}), "Ghostscript's srgb.icc");
  const WidthRow rows[] = {
      {8, 1, true, "8-bit samples"},
      {7, 1, true, "7 rounds up to one byte: read as 8-bit"},
      {1, 1, true, "1 likewise"},
      {16, 2, true, "16-bit samples"},
      {9, 2, true, "9 is two bytes: 16-bit"},
      {24, 2, true, "24 is read as 16-bit"},
      {64, 2, true, "64 is read as 16-bit"},
      {32, 4, false, "float samples; the legacy build reads them as 16-bit"},
  };
  zylProfileDescriptor a = readme_file_profile(kGsIcc + "srgb.icc"), b = readme_file_profile(kGsIcc + "srgb.icc");
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &a, &b, nullptr, &xform, nullptr, 0, 0, 2), zylOK);
  for (const WidthRow& row : rows) {
    SCOPED_TRACE(row.why);
    uint8_t in[3 * 4] = {};
    for (int c = 0; c < 3; ++c) {
      uint8_t* s = in + c * row.sample_bytes;
      if (row.sample_bytes == 1) *s = 255;
      if (row.sample_bytes == 2) {
        const uint16_t white = 65535;
        std::memcpy(s, &white, 2);
      }
      if (row.sample_bytes == 4) {
        const float white = 1.0f;
        std::memcpy(s, &white, 4);
      }
    }
    uint8_t out[3] = {};
    zylPixmap src, dst;
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    src.channelCount = dst.channelCount = 3;
    src.pixelCount = dst.pixelCount = 1;
    src.bytesPerPixel = uint16_t(3 * row.sample_bytes);
    dst.bytesPerPixel = 3;
    for (int c = 0; c < 3; ++c) {
      src.channelBase[c] = in + c * row.sample_bytes, src.bitsPerChannel[c] = row.bits;
      dst.channelBase[c] = out + c, dst.bitsPerChannel[c] = 8;
    }
    ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &src, &dst, nullptr, 0), zylOK);
    const bool white = out[0] >= 250 && out[1] >= 250 && out[2] >= 250;
    EXPECT_EQ(white, !TW_LEGACY || row.legacy_reads_it)
        << "out " << int(out[0]) << " " << int(out[1]) << " " << int(out[2]);
  }
  ZYL_DisposeXform(context_, xform);
}

}  // namespace
