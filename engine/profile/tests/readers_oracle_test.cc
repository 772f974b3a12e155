// Tag readers on the corpus against Little CMS and an independent parse of
// the stored tags: the model chooser table, colorant matrices, tone curves
// and lookup-table grids.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

#include "corpus.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "profile/readers_internal.h"
#include "profile_test_util.h"
#include "readers_exercise.h"

namespace tw::profile::test {
namespace {


// Renders a signature as four characters, most significant byte first, so the signature of "A2B0"
// prints as "A2B0"; any byte outside 32..126 becomes '.', which keeps trace and log lines
// printable whatever the tag holds.
std::string four_cc(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) {
    char c = char(v >> (8 * i));
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}

// Little CMS handle for one file, opened read-only; h stays null when the file cannot be parsed,
// so callers test h before use and the destructor closes only a handle that was opened.
struct Lcms {
  cmsHPROFILE h;
  explicit Lcms(const std::string& path) : h(cmsOpenProfileFromFile(path.c_str(), "r")) {}
  ~Lcms() {
    if (h) cmsCloseProfile(h);
  }
};

class ReadersOracle : public EngineTest {
 protected:
  // Builds a mapping request with every other field zeroed; the tests pass direction 2 for the
  // matrix that takes device white to the PCS and 3 for its inverse, and give a tag signature and
  // model only when asking for a lookup table.
  zylMappingDescriptor mapping(uint32_t direction, uint32_t intent, uint32_t sig = 0, uint32_t model = 0) {
    zylMappingDescriptor d{};
    d.direction = direction;
    d.intent = intent;
    d.tagSignature = sig;
    d.model = model;
    return d;
  }
};

// For each corpus profile the engine opens, asks getProfileSubClass for kinds 1..5 and intents
// 1..4 (20 calls per profile), requires each result code to be one of the allowed set, and for
// successes cross-checks the chosen model against what Little CMS finds in the same file.
TEST_F(ReadersOracle, ModelChooserTable) {
  const auto paths = corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no ICC corpus installed");
  std::map<int, int> codes;
  for (const std::string& path : paths) {
    ScopedProfile p(context_, file_descriptor(path), zylAccessRead);
    // Profiles the engine refuses to open are skipped, not counted as failures.
    if (p.result != zylOK) continue;
    Lcms lcms(path);
    for (unsigned long kind = 1; kind <= 5; ++kind) {
      for (unsigned long intent = 1; intent <= 4; ++intent) {
        unsigned long subclass = 0, signature = 0, reverse = 0, model = 0;
        long is_override = 0, reverse_private = 0;
        const int code = MV(getProfileSubClass)(words(), p.profile, &subclass, kind, intent, &signature,
                                                &is_override, &reverse, &reverse_private, &model);
        // Tally of every code returned, printed once all profiles have been tried.
        ++codes[code];
        std::cout << base_name(path) << " kind " << kind << " intent " << intent << " subclass "
                  << subclass << " model " << model << " tag " << four_cc(uint32_t(signature))
                  << " code " << code << "\n";
        SCOPED_TRACE(::testing::Message() << path << " kind " << kind << " intent " << intent);
        const int allowed[] = {zylOK, zylErrTagNotFound, zylErrMappingAbsent, zylErrMappingKind,
                               zylErrNotImplemented, zylErrMalformed, zylErrClassNotUsable};
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), code), std::end(allowed));
        // Only successful calls on a file Little CMS could also open are compared; the code itself
        // was already checked against the allowed list.
        if (code != zylOK || lcms.h == nullptr) continue;
        // With is_override set, the returned signature is not required to be a tag stored in the
        // file.
        if (model == 2 && !is_override) {
          EXPECT_TRUE(cmsIsTag(lcms.h, cmsTagSignature(signature))) << four_cc(uint32_t(signature));
        }
        if (model == 1 || model == 4) {
          EXPECT_TRUE(cmsIsMatrixShaper(lcms.h));
        }
        if (model == 3) {
          EXPECT_TRUE(cmsIsTag(lcms.h, cmsSigGrayTRCTag));
        }
      }
    }
  }
  for (auto& [code, n] : codes) std::cout << "code " << code << ": " << n << "\n";
}

// The colorants as Little CMS reads them, a column per colorant.
bool lcms_colorants(cmsHPROFILE h, double q[3][3]) {
  const cmsTagSignature sigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(h, sigs[c]));
    if (xyz == nullptr) return false;
    q[0][c] = xyz->X, q[1][c] = xyz->Y, q[2][c] = xyz->Z;
  }
  return true;
}

// Inverse of a row-major 3x3 as its adjugate over the determinant: out[r][c] is the cofactor of
// m[c][r] divided by det, so an identity input gives the identity back.
void invert3(const double* m, double out[3][3]) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  out[0][0] = (m[4] * m[8] - m[5] * m[7]) / det;
  out[0][1] = (m[2] * m[7] - m[1] * m[8]) / det;
  out[0][2] = (m[1] * m[5] - m[2] * m[4]) / det;
  out[1][0] = (m[5] * m[6] - m[3] * m[8]) / det;
  out[1][1] = (m[0] * m[8] - m[2] * m[6]) / det;
  out[1][2] = (m[2] * m[3] - m[0] * m[5]) / det;
  out[2][0] = (m[3] * m[7] - m[4] * m[6]) / det;
  out[2][1] = (m[1] * m[6] - m[0] * m[7]) / det;
  out[2][2] = (m[0] * m[4] - m[1] * m[3]) / det;
}

// got is row-major, nine floats; each element is compared on its own so a failure names its row
// and column.
void expect_matrix_near(const float* got, const double want[3][3], double tolerance) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[3 * r + c], want[r][c], tolerance) << r << "," << c;
}

TEST_F(ReadersOracle, ColorantMatricesPlainChadAndBradford) {
  struct Row {
    const char* path;
    unsigned long flags;
    const char* branch;
  } rows[] = {
      {"/usr/share/color/icc/ghostscript/srgb.icc", 0, "plain"},
      {"/usr/share/color/icc/colord/AdobeRGB1998.icc", 0, "plain"},
      {"/usr/share/color/icc/colord/sRGB.icc", 0x8, "chad"},
      {"/usr/share/color/icc/colord/ProPhotoRGB.icc", 0x8, "chad"},
      {"/usr/share/color/icc/sRGB.icc", 0x8, "bradford"},
  };
  // Rows whose file is not installed are skipped; checked counts the rest, and at least one row
  // must have been compared.
  int checked = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    if (!file_exists(row.path)) continue;
    Lcms lcms(row.path);
    double q[3][3];
    ASSERT_TRUE(lcms.h && lcms_colorants(lcms.h, q));
    ScopedProfile p(context_, file_descriptor(row.path), zylAccessRead);
    ASSERT_EQ(p.result, zylOK);
    float m[9], offsets[3];
    ASSERT_EQ(MV(GetMatrix)(words(), p.profile, mapping(2, 1), m, offsets, row.flags), zylOK);
    double want[3][3];
    const std::string branch = row.branch;
    // The branch chosen by the row, together with its flags word, decides how the expected matrix
    // is derived from the Little CMS colorants.
    if (branch == "plain") {
      // Rows scaled to the D50 illuminant: the stored colorants.
      const double d50[3] = {0.9642, 1.0, 0.8249};
      for (int r = 0; r < 3; ++r) {
        double sum = q[r][0] + q[r][1] + q[r][2];
        // Each row is scaled so it sums to its D50 component: a stored Y row summing to 1.0 is
        // left as it is.
        for (int c = 0; c < 3; ++c) want[r][c] = q[r][c] * d50[r] / sum;
      }
    } else if (branch == "chad") {
      // Un-adapted through the inverse of 'chad'.
      auto* chad = static_cast<const double*>(cmsReadTag(lcms.h, cmsSigChromaticAdaptationTag));
      ASSERT_NE(chad, nullptr);
      double inv[3][3];
      invert3(chad, inv);
      // want is inv(chad) times q, undoing the adaptation applied to the stored colorants.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          want[r][c] = 0;
          for (int k = 0; k < 3; ++k) want[r][c] += inv[r][k] * q[k][c];
        }
    } else {
      // Bradford from the colorants' own white to the media white.
      auto* media = static_cast<cmsCIEXYZ*>(cmsReadTag(lcms.h, cmsSigMediaWhitePointTag));
      ASSERT_NE(media, nullptr);
      // The colorants' own white is the sum of the columns, that is q applied to device white (1,
      // 1, 1).
      cmsCIEXYZ source{q[0][0] + q[0][1] + q[0][2], q[1][0] + q[1][1] + q[1][2], q[2][0] + q[2][1] + q[2][2]};
      cmsCIEXYZ white = *media;
      // A media white with Y of 2 or more is taken to be on a 0..100 scale and brought down to the
      // 0..1 scale of the colorants.
      if (white.Y >= 2.0) white.X /= 100, white.Y /= 100, white.Z /= 100;
      for (int c = 0; c < 3; ++c) {
        cmsCIEXYZ in{q[0][c], q[1][c], q[2][c]}, out;
        ASSERT_TRUE(cmsAdaptToIlluminant(&out, &source, &white, &in));
        want[0][c] = out.X, want[1][c] = out.Y, want[2][c] = out.Z;
      }
    }
    // Tolerance 2e-4 applies to every element, whichever branch produced want.
    expect_matrix_near(m, want, 2e-4);
    ++checked;
  }
  TW_REQUIRE_OUTSIDE_DATA(checked > 0, "no matrix profiles installed");
}

// Values are s15Fixed16, 0x10000 being 1.0: the columns sum to white X 0xF400, Y 0xFF00 and Z
// 0x11400, about (0.953, 0.996, 1.078), well away from D50.
TEST_F(ReadersOracle, FarFromTheIlluminantAndInverted) {
  // Colorants summing to a D65-like white: columns scaled so that device
  // white maps to the adopted white (here the header illuminant).
  const int32_t cols[3][3] = {{0x6A00, 0x3600, 0x0300}, {0x5C00, 0xB700, 0x1E00}, {0x2E00, 0x1200, 0xF300}};
  ProfileShape shape;
  const char* names[3] = {"rXYZ", "gXYZ", "bXYZ"};
  for (int c = 0; c < 3; ++c)
    shape.tags.push_back({tw::four_cc(*reinterpret_cast<const char(*)[5]>(names[c])),
                          be32s({tw::four_cc("XYZ "), 0, uint32_t(cols[c][0]), uint32_t(cols[c][1]),
                                 uint32_t(cols[c][2])})});
  ByteVec bytes = build_profile(shape);
  ScopedProfile p(context_, memory_descriptor(bytes.data(), false), zylAccessRead);
  ASSERT_EQ(p.result, zylOK);
  float m[9], inverse[9], offsets[3];
  ASSERT_EQ(MV(GetMatrix)(words(), p.profile, mapping(2, 1), m, offsets, 0), zylOK);
  ASSERT_EQ(MV(GetMatrix)(words(), p.profile, mapping(3, 1), inverse, offsets, 0), zylOK);
  // Device white (1, 1, 1) lands on D50, and the PCS-to-device matrix undoes it.
  const double d50[3] = {0.9642, 1.0, 0.8249};
  // A row sum of m is m applied to device white (1, 1, 1).
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(double(m[3 * r]) + m[3 * r + 1] + m[3 * r + 2], d50[r], 1e-4);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      // inverse times m must come out as the identity within 1e-4.
      for (int k = 0; k < 3; ++k) v += double(inverse[3 * r + k]) * m[3 * k + c];
      EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-4);
    }
  // The columns keep the stored chromaticities.
  for (int c = 0; c < 3; ++c) {
    // Chromaticity x = X / (X + Y + Z) of column c; red stored gives 0x6A00 / 0x9F00, about 0.667,
    // and scaling a column by any factor leaves it unchanged.
    double stored = double(cols[c][0]) / (cols[c][0] + cols[c][1] + cols[c][2]);
    double got = m[c] / (double(m[c]) + m[3 + c] + m[6 + c]);
    EXPECT_NEAR(got, stored, 1e-4);
  }
}

TEST_F(ReadersOracle, ToneCurvesAgreeWithLcms) {
  int checked = 0;
  for (const std::string& path : corpus_paths()) {
    Lcms lcms(path);
    // Only RGB matrix-shaper profiles, as Little CMS judges them, have three TRC tags to compare.
    if (!lcms.h || !cmsIsMatrixShaper(lcms.h) || cmsGetColorSpace(lcms.h) != cmsSigRgbData) continue;
    ScopedProfile p(context_, file_descriptor(path), zylAccessRead);
    if (p.result != zylOK) continue;
    SCOPED_TRACE(path);
    void* table = nullptr;
    float gammas[3], params[18];
    unsigned short entries = 0, bpe = 0, types[3];
    // GetTRCs hands back either a table of entries per channel, or gammas with six parameters per
    // channel; the three branches below follow that choice.
    ASSERT_EQ(MV(GetTRCs)(words(), p.profile, &table, gammas, &entries, &bpe, types, params), zylOK);
    const cmsTagSignature sigs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
      auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(lcms.h, sigs[c]));
      ASSERT_NE(curve, nullptr);
      const int parametric = cmsGetToneCurveParametricType(curve);
      if (table != nullptr) {
        // The stored entries, as Little CMS keeps them, and its evaluation
        // at both ends.
        const uint16_t* t = static_cast<uint16_t*>(table) + size_t(c) * entries;
        ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), entries);
        const uint16_t* lcms_table = cmsGetToneCurveEstimatedTable(curve);
        // Compares 2 * entries bytes of 16-bit values with the table Little CMS estimates for the
        // curve.
        EXPECT_EQ(std::memcmp(t, lcms_table, 2u * entries), 0);
        EXPECT_EQ(cmsEvalToneCurve16(curve, 0), t[0]);
        EXPECT_EQ(cmsEvalToneCurve16(curve, 65535), t[entries - 1]);
      } else if (parametric > 1 || types[c] != 0) {
        const double* want = cmsGetToneCurveParams(curve);
        ASSERT_NE(want, nullptr);
        EXPECT_NEAR(gammas[c], want[0], 1e-6);
        for (int k = 0; k < 6 && want != nullptr; ++k)
          if (params[6 * c + k] != 0.0f) {
            EXPECT_NEAR(params[6 * c + k], want[k + 1], 1e-6);
          }
      } else {
        // Plain gamma: the curve at six inputs must be within 2 of x^gamma on the 0..65535 scale,
        // e.g. gamma 2.2 at 32768 gives about 14263.
        for (int x : {0, 1000, 16384, 32768, 50000, 65535}) {
          const double v = std::pow(x / 65535.0, double(gammas[c])) * 65535.0;
          EXPECT_NEAR(cmsEvalToneCurve16(curve, uint16_t(x)), v, 2.0) << x;
        }
      }
    }
    // The table returned by GetTRCs is released through the context once all three channels are
    // compared.
    tw::ctx_free(context_, table);
    ++checked;
  }
  TW_REQUIRE_OUTSIDE_DATA(checked > 0, "no matrix profiles installed");
}

// The grid of a stored lookup-table tag, parsed from the file's bytes.
bool parse_grid(const ByteVec& file, uint32_t sig, std::vector<uint16_t>* grid, unsigned* precision) {
  // Takes the first table entry with this signature whose offset plus size fits inside the file; a
  // matching entry of another type returns false at once.
  for (const TableEntry& e : file_table(file)) {
    if (e.sig != sig || uint64_t(e.offset) + e.size > file.size()) continue;
    const uint8_t* t = file.data() + e.offset;
    const uint32_t type = get_be32(t);
    const unsigned in = t[8], out = t[9];
    // samples is the output channel count times the grid points of every input, e.g. 3 outputs
    // over 33 points on 3 inputs gives 3 * 33^3 = 107811.
    uint64_t at, samples = out;
    if (type == tw::four_cc("mft1") || type == tw::four_cc("mft2")) {
      for (unsigned i = 0; i < in; ++i) samples *= t[10];
      *precision = type == tw::four_cc("mft1") ? 1 : 2;
      // lut8 grid follows the 48-byte header and 256 input entries per channel; lut16 follows 52
      // bytes and 2-byte input entries, whose count is in bytes 48..49.
      at = type == tw::four_cc("mft1") ? 48 + 256 * in : 52 + 2 * in * ((t[48] << 8) | t[49]);
    } else if (type == tw::four_cc("mAB ") || type == tw::four_cc("mBA ")) {
      // mAB and mBA hold the CLUT offset at byte 24; zero means no grid, and the grid data starts
      // 20 bytes into the CLUT, after 16 grid-point bytes and the precision byte.
      const uint32_t clut = get_be32(t + 24);
      if (clut == 0) return false;
      for (unsigned i = 0; i < in; ++i) samples *= t[clut + i];
      *precision = t[clut + 16];
      at = clut + 20;
    } else {
      return false;
    }
    grid->clear();
    for (uint64_t i = 0; i < samples; ++i)
      grid->push_back(*precision == 1 ? t[at + i] : uint16_t((t[at + 2 * i] << 8) | t[at + 2 * i + 1]));
    return true;
  }
  return false;
}

TEST_F(ReadersOracle, GridsMatchAnIndependentParse) {
  int checked = 0;
  for (const std::string& path : corpus_paths()) {
    const ByteVec file = read_file(path);
    ScopedProfile p(context_, file_descriptor(path), zylAccessRead);
    if (p.result != zylOK) continue;
    for (uint32_t sig : {tw::four_cc("A2B0"), tw::four_cc("A2B1"), tw::four_cc("B2A0"), tw::four_cc("gamt"), tw::four_cc("pre0")}) {
      std::vector<uint16_t> want;
      unsigned precision = 0;
      if (!parse_grid(file, sig, &want, &precision)) continue;
      SCOPED_TRACE(::testing::Message() << path << " " << four_cc(sig));
      void* grid = nullptr;
      void* centre = nullptr;
      unsigned short points[10], in, out, got_precision;
      // Model 2 with the tag signature asks for the grid of that tag for direction 2, intent 1.
      ASSERT_EQ(MV(GetCLUTTables)(words(), p.profile, mapping(2, 1, sig, 2), &grid, &centre, points, &in,
                                  &out, &got_precision),
                zylOK);
      ASSERT_NE(grid, nullptr);
      EXPECT_EQ(got_precision, precision);
      bool same = true;
      // The loop stops at the first mismatch; the engine's grid is read as bytes or 16-bit host
      // values depending on the precision the file gives.
      for (size_t i = 0; i < want.size() && same; ++i)
        same = (precision == 1 ? static_cast<uint8_t*>(grid)[i] : static_cast<uint16_t*>(grid)[i]) == want[i];
      EXPECT_TRUE(same);
      tw::ctx_free(context_, grid);
      ++checked;
    }
  }
  std::cout << checked << " grids compared\n";
  TW_REQUIRE_OUTSIDE_DATA(checked > 0, "no lookup-table profiles installed");
}

// Each profile the engine opens is handed to run_all_readers; profiles that fail to open are
// skipped.
TEST_F(ReadersOracle, EveryReaderOnEveryCorpusProfileEndsBalanced) {
  for (const std::string& path : corpus_paths()) {
    SCOPED_TRACE(path);
    ScopedProfile p(context_, file_descriptor(path), zylAccessRead);
    if (p.result != zylOK) continue;
    tw_test::run_all_readers(context_, p.profile);
  }
}

}  // namespace
}  // namespace tw::profile::test
