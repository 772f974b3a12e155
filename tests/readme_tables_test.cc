// The README's tables, cell by cell, on Ghostscript's profiles: which
// creation flags each profile pair and intent takes, the result codes a user
// meets and how to provoke each, the sample widths a pixel map may give, the
// packed-pixel layouts, which pixels a cancelled match has written, and the
// reports a match gives, down to the final 0.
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
#include <type_traits>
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

// What a progress callback was asked and what it answers: refcon points here.
struct ProgressLog {
  long answer = 1;            // the answer at every report,
  bool only_at_zero = false;  // or only at a report of 0, with 0 before it
  std::vector<long> values;
};
long log_progress(long progress, unsigned long refcon) {
  ProgressLog* log = reinterpret_cast<ProgressLog*>(refcon);
  log->values.push_back(progress);
  return log->only_at_zero && progress != 0 ? 0 : log->answer;
}

// A creation whose callback answers `answer` at its reports. Its result code
// when the callback was asked at 95 first and the caller's handle is null
// afterwards; otherwise -1 (the callback was never asked, or first at
// another value), -2 (a transform came back, disposed of here) or -3 (the
// handle kept the value the caller had put in it).
int create_and_cancel(zylContext* context, const std::string& from, const std::string& to,
                      long answer) {
  zylProfileDescriptor a = readme_file_profile(from), b = readme_file_profile(to);
  static char caller_value;
  zylXformOperType* xform = reinterpret_cast<zylXformOperType*>(&caller_value);
  ProgressLog log;
  log.answer = answer;
  const int result = ZYL_CreateColorMatchingXform(context, &a, &b, nullptr, &xform, log_progress,
                                                  reinterpret_cast<unsigned long>(&log), 0, 2);
  if (xform == reinterpret_cast<zylXformOperType*>(&caller_value)) return -3;
  if (xform != nullptr) {
    ZYL_DisposeXform(context, xform);
    return -2;
  }
  if (log.values.empty() || log.values[0] != 95) return -1;
  return result;
}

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
      {zylOK, "a creation cancelled by its progress callback (at 95): 0, and the handle null",
       [](ReadmeTables* t) { return create_and_cancel(t->context_, srgb, cmyk, 1); }},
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

// A source and a destination record, zeroed, with their channel counts and
// one pixel count; the caller lays out the samples.
template <class Pixmap>
void clear_maps(Pixmap* src, Pixmap* dst, uint16_t src_channels, uint16_t dst_channels, uint32_t pixels) {
  std::memset(src, 0, sizeof *src);
  std::memset(dst, 0, sizeof *dst);
  src->channelCount = src_channels, dst->channelCount = dst_channels;
  src->pixelCount = dst->pixelCount = pixels;
}

// A pixel of three samples of the row's width: white, or a colour whose
// channels differ and whose 16-bit samples have low bytes far from their
// high bytes, so that a width read wrongly gives another colour.
void width_samples(int sample_bytes, bool white, uint8_t* in) {
  static const uint8_t kBytes[3] = {0x30, 0x90, 0xD0};
  static const uint16_t kWords[3] = {0x30C8, 0x9018, 0xD060};
  static const float kFloats[3] = {0.19f, 0.56f, 0.82f};
  for (int c = 0; c < 3; ++c) {
    uint8_t* s = in + c * sample_bytes;
    if (sample_bytes == 1) *s = white ? 255 : kBytes[c];
    if (sample_bytes == 2) {
      const uint16_t v = white ? 65535 : kWords[c];
      std::memcpy(s, &v, 2);
    }
    if (sample_bytes == 4) {
      const float v = white ? 1.0f : kFloats[c];
      std::memcpy(s, &v, 4);
    }
  }
}

// The 8-bit value each coloured sample stands for.
int width_sample_8(int sample_bytes, int c) {
  static const int kBytes[3] = {0x30, 0x90, 0xD0};
  static const int kWords[3] = {(0x30C8 + 128) / 257, (0x9018 + 128) / 257, (0xD060 + 128) / 257};
  static const int kFloats[3] = {48, 143, 209};  // 0.19, 0.56, 0.82 x 255, rounded
  return sample_bytes == 1 ? kBytes[c] : sample_bytes == 2 ? kWords[c] : kFloats[c];
}

// White through sRGB to sRGB, relative colorimetric, into an 8-bit map: the
// input's sample width decides how its bytes are read. White survives many
// wrong readings (every byte 0xFF); the coloured pixel, channel by channel,
// does not.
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
    for (const bool white : {true, false}) {
      SCOPED_TRACE(white ? "white" : "a colour");
      uint8_t in[3 * 4] = {};
      width_samples(row.sample_bytes, white, in);
      uint8_t out[3] = {};
      zylPixmap src, dst;
      clear_maps(&src, &dst, 3, 3, 1);
      src.bytesPerPixel = uint16_t(3 * row.sample_bytes);
      dst.bytesPerPixel = 3;
      for (int c = 0; c < 3; ++c) {
        src.channelBase[c] = in + c * row.sample_bytes, src.bitsPerChannel[c] = row.bits;
        dst.channelBase[c] = out + c, dst.bitsPerChannel[c] = 8;
      }
      ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &src, &dst, nullptr, 0), zylOK);
      bool as_given = true;  // every channel within 3 codes of what it was given as
      for (int c = 0; c < 3; ++c) {
        const int want = white ? 255 : width_sample_8(row.sample_bytes, c);
        if (std::abs(int(out[c]) - want) > 3) as_given = false;
      }
      EXPECT_EQ(as_given, !TW_LEGACY || row.legacy_reads_it)
          << "bitsPerChannel " << row.bits << ": out " << int(out[0]) << " " << int(out[1]) << " "
          << int(out[2]);
    }
  }

  // The distance from one pixel to the next is bytesPerPixel / w samples of
  // the width read (w the width in whole bytes): for 24 and 64, read as
  // 16-bit, it is not bytesPerPixel. Three pixels of three 16-bit samples
  // with bytesPerPixel 6; sample i of the buffer is (i + 1) x 0x1000 + 0x80.
  struct StepRow {
    uint16_t bits;
    int step;  // in 16-bit samples
    const char* why;
  };
  const StepRow steps[] = {
      {16, 3, "16: pixel p at p x 6 bytes"},
      {24, 2, "24: 6 / 3 = 2 samples, pixel p at p x 4 bytes"},
      {64, 0, "64: 6 / 8 = 0, every pixel reads pixel 0"},
  };
  for (const StepRow& row : steps) {
    SCOPED_TRACE(row.why);
    uint16_t in[9];
    for (int i = 0; i < 9; ++i) in[i] = uint16_t((i + 1) * 0x1000 + 0x80);
    uint8_t out[9] = {};
    zylPixmap src, dst;
    clear_maps(&src, &dst, 3, 3, 3);
    src.bytesPerPixel = 6;
    dst.bytesPerPixel = 3;
    for (int c = 0; c < 3; ++c) {
      src.channelBase[c] = in + c, src.bitsPerChannel[c] = row.bits;
      dst.channelBase[c] = out + c, dst.bitsPerChannel[c] = 8;
    }
    ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &src, &dst, nullptr, 0), zylOK);
    for (int p = 0; p < 3; ++p)
      for (int c = 0; c < 3; ++c) {
        const int want = (in[p * row.step + c] + 128) / 257;
        EXPECT_NEAR(int(out[3 * p + c]), want, 3) << "pixel " << p << " channel " << c;
      }
  }
  ZYL_DisposeXform(context_, xform);
}

// The packed layouts of the README's "Pixel maps" table: where each channel
// sits in the pixel word, the spare bits, and the bytes each library reads
// and writes. Every channel has its own value, so a swapped channel, a
// field one bit off or the other byte order gives another colour.
enum class Packing { k555, k565, k101010 };

struct PackedRow {
  Packing layout;
  uint16_t v[3];  // channels 0, 1, 2 in their fields' own scale
  uint32_t word;  // the pixel word, spare bits included
  const char* why;
};

struct PackedShape {
  uint16_t bits[3];
  uint16_t bytes;  // bytesPerPixel
  int shift[3];    // of each field's lowest bit
  uint32_t spare;  // mask of the spare bits
};

PackedShape packed_shape(Packing layout) {
  switch (layout) {
    case Packing::k555: return {{5, 5, 5}, 2, {11, 6, 1}, 0x0001};
    case Packing::k565: return {{5, 6, 5}, 2, {11, 5, 0}, 0};
    case Packing::k101010: break;
  }
  return {{10, 10, 10}, 4, {22, 12, 2}, 0x3};
}

// The pixel's bytes in memory as the library reads and writes them: one
// word in host byte order, but libTintwerk's 10:10:10 as four bytes, most
// significant first.
std::vector<uint8_t> packed_bytes(Packing layout, uint32_t word) {
  std::vector<uint8_t> bytes(packed_shape(layout).bytes);
  if (layout == Packing::k101010 && TW_LEGACY) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(word >> (24 - 8 * i));
  } else if (bytes.size() == 4) {
    std::memcpy(bytes.data(), &word, 4);
  } else {
    const uint16_t half = uint16_t(word);
    std::memcpy(bytes.data(), &half, 2);
  }
  return bytes;
}

uint32_t packed_word(Packing layout, const uint8_t* bytes) {
  if (layout == Packing::k101010 && TW_LEGACY)
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  if (packed_shape(layout).bytes == 4) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
  }
  uint16_t half;
  std::memcpy(&half, bytes, 2);
  return half;
}

template <class Pixmap>
int match_packed(zylContext* context, zylXformOperType* xform, Pixmap* src, Pixmap* dst) {
  if constexpr (std::is_same_v<Pixmap, zylPixmap>)
    return ZYL_MatchPixmap(context, xform, src, dst, nullptr, 0);
  else
    return ZYL_MatchPixmapExt(context, xform, src, dst, nullptr, 0);
}

// One packed pixel read (packed source, 16-bit destination) and written
// (16-bit source, packed destination) through srgb.icc to itself at intent
// 1, which gives back what it is given to within a code of 8 bits.
template <class Pixmap>
void packed_row_both_ways(zylContext* context, zylXformOperType* xform, const PackedRow& row) {
  const PackedShape shape = packed_shape(row.layout);
  uint16_t wide[3];  // the channels on the 16-bit scale
  for (int c = 0; c < 3; ++c) {
    const uint32_t max = (1u << shape.bits[c]) - 1;
    wide[c] = uint16_t((row.v[c] * 65535u + max / 2) / max);
  }
  {
    SCOPED_TRACE("reading");
    const std::vector<uint8_t> pixel = packed_bytes(row.layout, row.word);
    uint16_t out[3] = {};
    Pixmap src, dst;
    clear_maps(&src, &dst, 3, 3, 1);
    src.packed = 1;
    src.bytesPerPixel = shape.bytes;
    src.channelBase[0] = const_cast<uint8_t*>(pixel.data());
    dst.bytesPerPixel = 6;
    for (int c = 0; c < 3; ++c) {
      src.bitsPerChannel[c] = shape.bits[c];
      dst.channelBase[c] = out + c, dst.bitsPerChannel[c] = 16;
    }
    ASSERT_EQ(match_packed(context, xform, &src, &dst), zylOK);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(int(out[c]), int(wide[c]), 384)
          << "channel " << c << " of 0x" << std::hex << row.word << std::dec << " (" << row.v[c]
          << ")";
  }
  {
    SCOPED_TRACE("writing");
    uint16_t in[3] = {wide[0], wide[1], wide[2]};
    uint8_t pixel[4];
    std::memset(pixel, 0xFF, sizeof pixel);  // spare bits must be written as 0
    Pixmap src, dst;
    clear_maps(&src, &dst, 3, 3, 1);
    src.bytesPerPixel = 6;
    dst.packed = 1;
    dst.bytesPerPixel = shape.bytes;
    dst.channelBase[0] = pixel;
    for (int c = 0; c < 3; ++c) {
      src.channelBase[c] = in + c, src.bitsPerChannel[c] = 16;
      dst.bitsPerChannel[c] = shape.bits[c];
    }
    ASSERT_EQ(match_packed(context, xform, &src, &dst), zylOK);
    const uint32_t word = packed_word(row.layout, pixel);
    EXPECT_EQ(word & shape.spare, 0u) << "spare bits of 0x" << std::hex << word;
    for (int c = 0; c < 3; ++c) {
      const int field = int(word >> shape.shift[c] & ((1u << shape.bits[c]) - 1));
      EXPECT_NEAR(field, int(row.v[c]), shape.bits[c] == 10 ? 4 : 1)
          << "channel " << c << " of the written 0x" << std::hex << word;
    }
    if (shape.bytes == 2) {
      EXPECT_EQ(pixel[2], 0xFF) << "a 16-bit pixel is two bytes";
    }
  }
}

TEST_F(ReadmeTables, PackedPixelLayouts) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_profiles_present({"srgb.icc"}),
                          "Ghostscript's srgb.icc");
  const PackedRow rows[] = {
      // The README's worked values.
      {Packing::k101010, {1023, 0, 0}, 0xFFC00000, "10:10:10 pure channel 0"},
      {Packing::k101010, {512, 512, 512}, 0x80200800, "10:10:10 gray 512"},
      {Packing::k101010, {1023, 1023, 1023}, 0xFFFFFFFC, "10:10:10 white"},
      {Packing::k555, {31, 0, 0}, 0xF800, "5:5:5 pure channel 0"},
      {Packing::k555, {16, 16, 16}, 0x8420, "5:5:5 gray 16"},
      {Packing::k555, {31, 31, 31}, 0xFFFE, "5:5:5 white"},
      {Packing::k565, {31, 0, 0}, 0xF800, "5:6:5 pure channel 0"},
      {Packing::k565, {16, 32, 16}, 0x8410, "5:6:5 gray 16, 32, 16"},
      {Packing::k565, {31, 63, 31}, 0xFFFF, "5:6:5 white"},
      // Three different channels, spare bits clear and set.
      {Packing::k101010,
       {800, 400, 100},
       800u << 22 | 400u << 12 | 100u << 2,
       "10:10:10 800, 400, 100"},
      {Packing::k101010,
       {800, 400, 100},
       800u << 22 | 400u << 12 | 100u << 2 | 3,
       "the same, spare bits set"},
      {Packing::k101010,
       {100, 800, 400},
       100u << 22 | 800u << 12 | 400u << 2,
       "10:10:10 100, 800, 400"},
      {Packing::k555, {25, 12, 3}, 25u << 11 | 12u << 6 | 3u << 1, "5:5:5 25, 12, 3"},
      {Packing::k555, {25, 12, 3}, 25u << 11 | 12u << 6 | 3u << 1 | 1, "the same, spare bit set"},
      {Packing::k555, {3, 25, 12}, 3u << 11 | 25u << 6 | 12u << 1, "5:5:5 3, 25, 12"},
      {Packing::k565, {25, 40, 3}, 25u << 11 | 40u << 5 | 3u, "5:6:5 25, 40, 3"},
      {Packing::k565, {3, 12, 25}, 3u << 11 | 12u << 5 | 25u, "5:6:5 3, 12, 25"},
  };
  zylProfileDescriptor a = readme_file_profile(kGsIcc + "srgb.icc"),
                       b = readme_file_profile(kGsIcc + "srgb.icc");
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &a, &b, nullptr, &xform, nullptr, 0, 0, 1),
            zylOK);
  for (const PackedRow& row : rows) {
    SCOPED_TRACE(row.why);
    // The row's word is its channels at the documented bit positions.
    const PackedShape shape = packed_shape(row.layout);
    uint32_t word = row.word & shape.spare;
    for (int c = 0; c < 3; ++c) word |= uint32_t(row.v[c]) << shape.shift[c];
    ASSERT_EQ(word, row.word) << "the row's own word";
    {
      SCOPED_TRACE("zylPixmap");
      packed_row_both_ways<zylPixmap>(context_, xform, row);
    }
    {
      SCOPED_TRACE("zylExPixmap");
      packed_row_both_ways<zylExPixmap>(context_, xform, row);
    }
  }
  // The memory of the README's gray 512, byte by byte.
  const std::vector<uint8_t> gray = packed_bytes(Packing::k101010, 0x80200800);
  const std::vector<uint8_t> want = TW_LEGACY ? std::vector<uint8_t>{0x80, 0x20, 0x08, 0x00}
                                              : std::vector<uint8_t>{0x00, 0x08, 0x20, 0x80};
  EXPECT_EQ(gray, want);
  ZYL_DisposeXform(context_, xform);
}

// Which pixels a cancelled match has written: whole chunks of 1024 pixels,
// from pixel 0 forwards, or from the last pixel backwards when the
// destination's bytesPerPixel is larger than the source's and neither map
// uses a region. 600,000 8-bit gray pixels (sgray.icc to default_cmyk.icc,
// intent 1) get one report, at 12, after chunk 513; the callback answers 1
// there, so 513 x 1024 = 525,312 pixels are written and 74,688 untouched.
struct CancelRow {
  uint16_t src_bytes;  // source bytesPerPixel (8-bit gray at the first byte)
  bool interleaved;    // destination CMYK in 4-byte pixels, else in four planes (bytesPerPixel 1)
  bool src_region, dst_region;
  bool from_the_end;
  const char* why;
};

TEST_F(ReadmeTables, CancelledMatchWrites) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_profiles_present({"sgray.icc", "default_cmyk.icc"}),
                          "Ghostscript's sgray.icc and default_cmyk.icc");
  constexpr uint32_t kPixels = 600000, kWritten = 513 * 1024, kWidth = 1000;
  constexpr uint8_t kSentinel = 0xA5;
  const CancelRow rows[] = {
      {1, false, false, false, false, "planar CMYK, bytesPerPixel 1 as the source's: forwards"},
      {1, true, false, false, true,
       "interleaved CMYK, bytesPerPixel 4 > 1, no region: from the end"},
      {2, true, false, false, true, "a gray source of 2 bytes a pixel: 4 > 2, from the end"},
      {4, true, false, false, false, "a gray source of 4 bytes a pixel: 4 = 4, forwards"},
      {1, true, true, true, false, "wider, both maps in a region: forwards"},
      {1, true, true, false, false, "wider, the source in a region: forwards"},
      {1, true, false, true, false, "wider, the destination in a region: forwards"},
  };
  zylProfileDescriptor a = readme_file_profile(kGsIcc + "sgray.icc"),
                       b = readme_file_profile(kGsIcc + "default_cmyk.icc");
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &a, &b, nullptr, &xform, nullptr, 0, 0, 1),
            zylOK);
  // What each gray converts to, from one uncancelled match of the 256 grays.
  uint8_t ramp[256], cmyk[256][4];
  for (int g = 0; g < 256; ++g) ramp[g] = uint8_t(g);
  {
    zylPixmap src, dst;
    clear_maps(&src, &dst, 1, 4, 256);
    src.channelBase[0] = ramp, src.bitsPerChannel[0] = 8, src.bytesPerPixel = 1;
    for (int c = 0; c < 4; ++c) dst.channelBase[c] = &cmyk[0][c], dst.bitsPerChannel[c] = 8;
    dst.bytesPerPixel = 4;
    ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &src, &dst, nullptr, 0), zylOK);
  }
  for (int g = 0; g < 256; ++g) {
    ASSERT_FALSE(cmyk[g][0] == kSentinel && cmyk[g][1] == kSentinel && cmyk[g][2] == kSentinel &&
                 cmyk[g][3] == kSentinel)
        << "the sentinel must differ from every converted pixel";
  }
  for (const CancelRow& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> in(size_t(kPixels) * row.src_bytes);
    for (uint32_t p = 0; p < kPixels; ++p)
      in[size_t(p) * row.src_bytes] = uint8_t(p * 7 + p / 4096);
    zylPixmap src;
    std::memset(&src, 0, sizeof src);
    src.channelCount = 1;
    src.pixelCount = kPixels;
    src.channelBase[0] = in.data();
    src.bitsPerChannel[0] = 8;
    src.bytesPerPixel = row.src_bytes;
    if (row.src_region) {
      src.useRegion = 1;
      src.rowBytes = int32_t(kWidth * row.src_bytes);
      src.region[2] = int32_t(kPixels / kWidth), src.region[3] = int32_t(kWidth);
    }
    // The destination, filled with the sentinel; channel c of pixel p.
    std::vector<uint8_t> out(size_t(kPixels) * 4, kSentinel);
    auto at = [&](uint32_t p, int c) -> uint8_t& {
      return row.interleaved ? out[size_t(p) * 4 + c] : out[size_t(c) * kPixels + p];
    };
    zylPixmap dst;
    std::memset(&dst, 0, sizeof dst);
    dst.channelCount = 4;
    dst.pixelCount = kPixels;
    dst.bytesPerPixel = row.interleaved ? 4 : 1;
    for (int c = 0; c < 4; ++c) dst.channelBase[c] = &at(0, c), dst.bitsPerChannel[c] = 8;
    if (row.dst_region) {
      dst.useRegion = 1;
      dst.rowBytes = int32_t(kWidth * dst.bytesPerPixel);
      dst.region[2] = int32_t(kPixels / kWidth), dst.region[3] = int32_t(kWidth);
    }
    ProgressLog log;
    ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &src, &dst, log_progress,
                              reinterpret_cast<unsigned long>(&log)),
              zylOK);
    EXPECT_EQ(log.values, std::vector<long>{12}) << "one report, at 12, answered 1";

    const uint32_t first = row.from_the_end ? kPixels - kWritten : 0;  // the written run
    const uint32_t last = first + kWritten;
    uint32_t wrong_written = 0, wrong_untouched = 0, first_wrong = kPixels;
    for (uint32_t p = 0; p < kPixels; ++p) {
      const uint8_t* want = cmyk[in[size_t(p) * row.src_bytes]];
      bool converted = true, untouched = true;
      for (int c = 0; c < 4; ++c) {
        if (at(p, c) != want[c]) converted = false;
        if (at(p, c) != kSentinel) untouched = false;
      }
      const bool written_here = p >= first && p < last;
      if (written_here ? !converted : !untouched) {
        ++(written_here ? wrong_written : wrong_untouched);
        if (first_wrong == kPixels) first_wrong = p;
      }
    }
    EXPECT_EQ(wrong_written, 0u) << "pixels " << first << " to " << last - 1
                                 << " should be written; first wrong pixel " << first_wrong;
    EXPECT_EQ(wrong_untouched, 0u) << "pixels outside " << first << " to " << last - 1
                                   << " should be untouched; first wrong pixel " << first_wrong;
  }
  ZYL_DisposeXform(context_, xform);
}

// Every report a match gives at S = 1024 (8-bit gray to interleaved CMYK,
// sgray.icc to default_cmyk.icc, intent 1): one after chunk 513 and every
// 512 more, then the final 0. A caller counting reports counts that one
// too, and a cancel there (or at a report after the last chunk) leaves the
// whole destination written. The gray is one and the same in every pixel, so
// a pixel left unwritten still holds the fill, unlike every written one.
struct ReportRow {
  uint32_t pixels;
  bool cancel_at_zero;  // the callback answers 1 at the first report of 0
  std::vector<long> reports;
  const char* why;
};

TEST_F(ReadmeTables, MatchReportsToTheFinalZero) {
  TW_REQUIRE_OUTSIDE_DATA(tw_test::ghostscript_profiles_present({"sgray.icc", "default_cmyk.icc"}),
                          "Ghostscript's sgray.icc and default_cmyk.icc");
  const ReportRow rows[] = {
      {2000000, false, {73, 47, 21, 0}, "1954 chunks: after 513, 1025 and 1537, then the final 0"},
      {1049600, false, {50, 0, 0}, "1025 chunks: after chunks 513 and 1025, then the final 0"},
      {525312, false, {0, 0}, "513 chunks: after the last chunk, then the final 0"},
      {2000000, true, {73, 47, 21, 0}, "cancelled at the final 0: nothing left to cancel"},
      {525312, true, {0}, "cancelled after the last chunk: no final 0, nothing left to cancel"},
  };
  zylProfileDescriptor a = readme_file_profile(kGsIcc + "sgray.icc"),
                       b = readme_file_profile(kGsIcc + "default_cmyk.icc");
  constexpr uint8_t kGray = 0x40, kFill = 0xA5;
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &a, &b, nullptr, &xform, nullptr, 0, 0, 1),
            zylOK);
  // The gray's CMYK, from a match of one pixel.
  uint8_t gray = kGray;
  std::array<uint8_t, 4> cmyk{};
  zylPixmap src, dst;
  clear_maps(&src, &dst, 1, 4, 1);
  src.channelBase[0] = &gray, src.bitsPerChannel[0] = 8, src.bytesPerPixel = 1;
  dst.bytesPerPixel = 4;
  for (int c = 0; c < 4; ++c) dst.channelBase[c] = &cmyk[c], dst.bitsPerChannel[c] = 8;
  ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &src, &dst, nullptr, 0), zylOK);
  ASSERT_NE(cmyk, (std::array<uint8_t, 4>{kFill, kFill, kFill, kFill}));
  for (const ReportRow& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> in(row.pixels, kGray), out(size_t(row.pixels) * 4, kFill);
    src.channelBase[0] = in.data();
    src.pixelCount = dst.pixelCount = row.pixels;
    for (int c = 0; c < 4; ++c) dst.channelBase[c] = &out[c];
    ProgressLog log;
    log.answer = row.cancel_at_zero ? 1 : 0;
    log.only_at_zero = true;
    ASSERT_EQ(ZYL_MatchPixmap(context_, xform, &src, &dst, log_progress,
                              reinterpret_cast<unsigned long>(&log)),
              zylOK);
    EXPECT_EQ(log.values, row.reports);
    uint32_t unwritten = 0;
    for (uint32_t p = 0; p < row.pixels; ++p)
      if (std::memcmp(&out[size_t(p) * 4], cmyk.data(), 4) != 0) ++unwritten;
    EXPECT_EQ(unwritten, 0u) << "pixels not written as the gray's CMYK";
  }
  ZYL_DisposeXform(context_, xform);
}

}  // namespace
