// CIECAM97s kernels against a small double-precision model written here
// from the published description (no caches, no code scales), and the
// kernels' own behaviour: surround rows, caches, limits and failure paths.
#include <cmath>
#include <cstring>

#include "cam_test_util.h"

namespace {

// ---- Reference model ------------------------------------------------------------

struct RefSurround {
  double F, c, FLL, Nc;
};
// Published rows; the dim row (F 0.99) is not used, the engine's differs.
constexpr RefSurround kRefAverage{1.0, 0.69, 1.0, 1.0};
constexpr RefSurround kRefAverageLarge{1.0, 0.69, 0.0, 1.0};
constexpr RefSurround kRefDark{0.9, 0.525, 1.0, 0.8};
constexpr RefSurround kRefCutSheet{0.9, 0.41, 1.0, 0.8};

void mul(const double m[9], const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

constexpr double kMB[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                           0.0367, 0.0389, -0.0685, 1.0296};
constexpr double kMBInv[9] = {0.9870, -0.1471, 0.1600, 0.4323, 0.5184,
                              0.0493, -0.0085, 0.0400, 0.9685};
constexpr double kMH[9] = {0.38971, 0.68898, -0.07868, -0.22981, 1.18340, 0.04641, 0, 0, 1};

struct RefJCh {
  double J, C, h, Q, M;
};

struct RefModel {
  double D, p, FL, n, Nbb, z, c, Nc, Aw, rgbw[3], yw;

  RefModel(const float white[3], double la, double yb, const RefSurround& s) : c(s.c), Nc(s.Nc) {
    yw = white[1];
    const double v[3] = {white[0] / yw, 1.0, white[2] / yw};
    mul(kMB, v, rgbw);
    D = s.F - s.F / (1 + 2 * std::pow(la, 0.25) + la * la / 300);
    p = std::pow(rgbw[2], 0.0834);
    const double k = 1 / (5 * la + 1);
    FL = 0.2 * std::pow(k, 4) * 5 * la + 0.1 * std::pow(1 - std::pow(k, 4), 2) * std::cbrt(5 * la);
    n = yb / yw;
    Nbb = 0.725 * std::pow(1 / n, 0.2);
    z = 1 + s.FLL * std::sqrt(n);
    double ra[3];
    responses(white, ra);
    Aw = (2 * ra[0] + ra[1] + ra[2] / 20 - 2.05) * Nbb;
  }

  // Cone responses R' above 200 or below 0 lie outside what the engine's
  // response caches cover (it limits them); such colours are skipped.
  bool in_domain(const float xyz[3]) const {
    double ra[3], prime[3];
    responses(xyz, ra, prime);
    for (double v : prime)
      if (v < 0 || v > 200) return false;
    return true;
  }

  void responses(const float xyz[3], double ra[3]) const {
    double prime[3];
    responses(xyz, ra, prime);
  }

  void responses(const float xyz[3], double ra[3], double prime[3]) const {
    const double y = xyz[1];
    const double v[3] = {xyz[0] / y, 1.0, xyz[2] / y};
    double rgb[3];
    mul(kMB, v, rgb);
    const double rc[3] = {(D / rgbw[0] + 1 - D) * rgb[0] * y, (D / rgbw[1] + 1 - D) * rgb[1] * y,
                          (D / std::pow(rgbw[2], p) + 1 - D) *
                              std::copysign(std::pow(std::fabs(rgb[2]), p), rgb[2]) * y};
    double mbinv_rc[3];
    mul(kMBInv, rc, mbinv_rc);
    mul(kMH, mbinv_rc, prime);
    for (int i = 0; i < 3; ++i) {
      const double t = std::pow(FL * std::fabs(prime[i]) / 100, 0.73);
      ra[i] = std::copysign(40 * t / (t + 2), prime[i]) + 1;
    }
  }

  RefJCh forward(const float xyz[3]) const {
    double ra[3];
    responses(xyz, ra);
    const double a = ra[0] - 12 * ra[1] / 11 + ra[2] / 11, b = (ra[0] + ra[1] - 2 * ra[2]) / 9;
    double h = std::atan2(b, a) * 180 / M_PI;
    if (h < 0) h += 360;
    const double hues[] = {20.14, 90, 164.25, 237.53, 380.14}, es[] = {0.8, 0.7, 1.0, 1.2, 0.8};
    const double hh = h < 20.14 ? h + 360 : h;
    int i = 0;
    while (hh >= hues[i + 1]) ++i;
    const double e = es[i] + (es[i + 1] - es[i]) * (hh - hues[i]) / (hues[i + 1] - hues[i]);
    const double A = (2 * ra[0] + ra[1] + ra[2] / 20 - 2.05) * Nbb;
    const double J = 100 * std::pow(A / Aw, c * z);
    const double s = 50 * std::hypot(a, b) * 100 * e * (10.0 / 13) * Nc * Nbb /
                     (ra[0] + ra[1] + 21.0 / 20 * ra[2]);
    const double C =
        2.44 * std::pow(s, 0.69) * std::pow(J / 100, 0.67 * n) * (1.64 - std::pow(0.29, n));
    return {J, C, h, 1.24 / c * std::pow(J / 100, 0.67) * std::pow(Aw + 3, 0.9),
            C * std::pow(FL, 0.15)};
  }
};

zylInitFCAMType one_side(const float white[3], float la, float yb, int32_t surround,
                         int32_t mode = 0) {
  zylInitFCAMType r{};
  r.mode = mode;
  for (int i = 0; i < 3; ++i) r.white1[i] = r.white2[i] = white[i];
  r.partialAdaptation = 1.0f;
  r.adaptingLuminance = la;
  r.background = yb;
  r.surround = surround;
  return r;
}

class CAM97Test : public EngineTest {};

// The inverse kernel's record has the forward record's layout.
zylInitICAMType inverse_record(const zylInitFCAMType& r) {
  zylInitICAMType out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}


// The reference against the worked example published with the model
// (D65 white, LA 318.31 cd/m2, Yb 20, average surround).
TEST_F(CAM97Test, ReferenceReproducesThePublishedExample) {
  const float white[3] = {95.05f, 100.0f, 108.88f};
  const float sample[3] = {19.01f, 20.0f, 21.78f};
  const RefModel m(white, 318.31, 20, kRefAverage);
  EXPECT_NEAR(m.D, 0.997, 5e-4);
  EXPECT_NEAR(m.FL, 1.17, 5e-3);
  const RefJCh r = m.forward(sample);
  EXPECT_NEAR(r.J, 42.44, 5e-3);
  EXPECT_NEAR(r.h, 212.3, 0.05);
}

// Colours of an RGB display (sRGB primaries, D65) on a 6-step grid, as XYZ
// percent.
std::vector<std::array<float, 3>> display_colours() {
  const double m[3][3] = {{41.24, 35.76, 18.05}, {21.26, 71.52, 7.22}, {1.93, 11.92, 95.05}};
  std::vector<std::array<float, 3>> out;
  for (int r = 0; r <= 5; ++r)
    for (int g = 0; g <= 5; ++g)
      for (int b = 0; b <= 5; ++b) {
        if (r + g + b == 0) continue;
        const double rgb[3] = {std::pow(r / 5.0, 2.2), std::pow(g / 5.0, 2.2),
                               std::pow(b / 5.0, 2.2)};
        std::array<float, 3> xyz{};
        for (int i = 0; i < 3; ++i)
          xyz[i] = static_cast<float>(m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2]);
        out.push_back(xyz);
      }
  return out;
}

// The XYZ a code stands for, and the code of a percent value.
std::array<float, 3> on_code_grid(const std::array<float, 3>& xyz) {
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(xyz_code(xyz[i]) * 2 / 20.47);
  return out;
}

struct Conditions {
  const char* why;
  const float* white;
  float la, yb;
  int32_t surround;
  RefSurround ref;
};
const Conditions kConditions[] = {
    {"D65 average, published luminance", kD65, 318.31f, 20, 1, kRefAverage},
    {"D50 average, large samples", kD50Percent, 100, 20, 0, kRefAverageLarge},
    {"illuminant A dark", kIllA, 10, 20, 3, kRefDark},
    {"D65 cut-sheet, low luminance", kD65, 2, 18, 4, kRefCutSheet},
};

// Forward codes of the kernel against the reference, then the inverse
// kernel on the reference's correlates back to the XYZ they came from.
TEST_F(CAM97Test, ForwardAndInverseMatchTheReference) {
  const auto colours = display_colours();
  for (const Conditions& k : kConditions) {
    SCOPED_TRACE(k.why);
    const RefModel ref(k.white, k.la, k.yb, k.ref);
    const zylInitFCAMType rec = one_side(k.white, k.la, k.yb, k.surround);
    State fwd(words(), ZYL_KillFCAM), inv(words(), ZYL_KillICAM);
    ASSERT_EQ(ZYL_InitFCAM(words(), &rec, fwd.out()), zylOK);
    const zylInitICAMType inv_rec = inverse_record(rec);
    ASSERT_EQ(ZYL_InitICAM(words(), &inv_rec, inv.out()), zylOK);
    double worst[6] = {};
    int compared = 0;
    for (const auto& c : colours) {
      const auto xyz = on_code_grid(c);
      if (!ref.in_domain(xyz.data())) continue;
      ++compared;
      const RefJCh r = ref.forward(xyz.data());
      const Slots codes =
          run(words(), ZYL_FCAM, fwd.get(), {0, xyz_code(c[0]), xyz_code(c[1]), xyz_code(c[2])});
      const double want[3] = {std::min(r.J, 100.0) * 655.35, std::min(r.C, 256.0) * 255.99609,
                              r.h * 182.04445};
      for (int i = 0; i < 3; ++i) {
        double d = std::fabs(codes[i + 1] - want[i]);
        // Hue as the chroma-weighted difference C dh (radians), in C codes.
        if (i == 2) d = std::min(d, 65536.0 - d) / 182.04445 * M_PI / 180 * r.C * 255.99609;
        worst[i] = std::max(worst[i], d);
      }
      const Slots back =
          run(words(), ZYL_ICAM, inv.get(),
              {0, static_cast<uint16_t>(want[0] + 0.5), static_cast<uint16_t>(want[1] + 0.5),
               static_cast<uint16_t>(std::fmod(want[2], 65536.0) + 0.5)});
      for (int i = 0; i < 3; ++i)
        worst[3 + i] = std::max(worst[3 + i], std::fabs(back[i + 1] - xyz_code(c[i])));
    }
    // The response caches resolve R' to 1/8191 of 200 and R'a to 21/65535:
    // J within 0.012, C and the hue difference C dh within about 0.2.
    EXPECT_GT(compared, 150);
    EXPECT_LE(worst[0], 8);
    EXPECT_LE(worst[1], 48);
    EXPECT_LE(worst[2], 64);
    for (int i = 3; i < 6; ++i) EXPECT_LE(worst[i], 3) << "inverse channel " << i - 3;
  }
}

// The chain's output, seen under the destination conditions, has the
// appearance of its input under the source conditions.
TEST_F(CAM97Test, ChainKeepsTheAppearance) {
  struct Row {
    const char* why;
    Conditions src, dst;
    int32_t mode;
  } rows[] = {
      {"D65 bright to D50 average", kConditions[0], kConditions[1], 0},
      {"D50 to illuminant A dark", kConditions[1], kConditions[2], 0},
      {"A dark to D65 cut-sheet", kConditions[2], kConditions[3], 0},
      {"D65 to D50, brightness and colourfulness", kConditions[0], kConditions[1], 1},
  };
  const auto colours = display_colours();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const RefModel src(r.src.white, r.src.la, r.src.yb, r.src.ref),
        dst(r.dst.white, r.dst.la, r.dst.yb, r.dst.ref);
    const zylInitCAMType rec =
        cam_record(cam_side(r.src.white, r.src.la, r.src.yb, r.src.surround),
                   cam_side(r.dst.white, r.dst.la, r.dst.yb, r.dst.surround), r.mode);
    State s(words(), ZYL_KillCAM);
    ASSERT_EQ(ZYL_InitCAM(words(), &rec, s.out()), zylOK);
    double worst[3] = {};
    int compared = 0;
    for (const auto& c : colours) {
      const auto xyz = on_code_grid(c);
      if (!src.in_domain(xyz.data())) continue;
      const Slots out =
          run(words(), ZYL_CAM, s.get(), {0, xyz_code(c[0]), xyz_code(c[1]), xyz_code(c[2])});
      const float seen[3] = {static_cast<float>(out[1] / 10.235),
                             static_cast<float>(out[2] / 10.235),
                             static_cast<float>(out[3] / 10.235)};
      // Results limited at 0 or 2047, or so dark that one code is a large
      // step in appearance, say nothing about the model.
      if (!dst.in_domain(seen) || *std::min_element(out.begin() + 1, out.end()) < 100 ||
          *std::max_element(out.begin() + 1, out.end()) == 2047)
        continue;
      ++compared;
      const RefJCh a = src.forward(xyz.data()), b = dst.forward(seen);
      double d[3];
      if (r.mode == 1) {
        d[0] = std::fabs(a.Q - b.Q);
        d[1] = std::fabs(a.M - b.M);
      } else {
        d[0] = std::fabs(a.J - b.J);
        d[1] = std::fabs(a.C - b.C);
      }
      const double dh = std::fmod(std::fabs(a.h - b.h), 360.0);
      d[2] = std::min(dh, 360 - dh) * M_PI / 180 * std::min(a.C, b.C);
      for (int i = 0; i < 3; ++i) worst[i] = std::max(worst[i], d[i]);
    }
    // The model's inverse approximates Y, and the output codes are 0.1 %
    // steps: J within 0.15, C (or M) and C dh within about 1.
    EXPECT_GT(compared, 90);
    EXPECT_LE(worst[0], 0.15);
    EXPECT_LE(worst[1], 1.0);
    EXPECT_LE(worst[2], 1.5);
  }
}

// Initialises one of the three kernels from a one-side record (the chain
// gets the same side twice).
struct Kernel {
  const char* name;
  int (*init)(unsigned long*, const zylInitFCAMType&, void**);
  Apply apply;
  Kill kill;
  int allocations;
};
const Kernel kKernels[] = {
    {"forward",
     [](unsigned long* c, const zylInitFCAMType& r, void** s) { return ZYL_InitFCAM(c, &r, s); },
     ZYL_FCAM, ZYL_KillFCAM, 2},
    {"inverse",
     [](unsigned long* c, const zylInitFCAMType& r, void** s) {
       const zylInitICAMType inv_rec = inverse_record(r);
       return ZYL_InitICAM(c, &inv_rec, s);
     },
     ZYL_ICAM, ZYL_KillICAM, 2},
    {"chain",
     [](unsigned long* c, const zylInitFCAMType& r, void** s) {
       const zylCAMSideType side{{r.white1[0], r.white1[1], r.white1[2]},
                                 r.partialAdaptation,
                                 r.adaptingLuminance,
                                 r.background,
                                 r.surround};
       zylCAMSideType other = side;
       other.partialAdaptation = 1.0f;
       other.surround = 1;
       const zylInitCAMType rec = cam_record(side, other, r.mode);
       return ZYL_InitCAM(c, &rec, s);
     },
     ZYL_CAM, ZYL_KillCAM, 3},
};

TEST_F(CAM97Test, InitsRefuseWhatTheyCannotSetUp) {
  struct Row {
    const char* why;
    void (*edit)(zylInitFCAMType&);
    int rc;
  } rows[] = {
      {"surround 5", [](zylInitFCAMType& r) { r.surround = 5; }, zylErrUnsupported},
      {"surround -1", [](zylInitFCAMType& r) { r.surround = -1; }, zylErrUnsupported},
      {"own white with Y 0", [](zylInitFCAMType& r) { r.white1[1] = 0; }, zylErrBadArgument},
      {"background 0", [](zylInitFCAMType& r) { r.background = 0; }, zylErrBadArgument},
      {"NaN partial adaptation", [](zylInitFCAMType& r) { r.partialAdaptation = NAN; },
       zylErrBadArgument},
      {"infinite luminance", [](zylInitFCAMType& r) { r.adaptingLuminance = INFINITY; },
       zylErrBadArgument},
  };
  for (const Kernel& k : kKernels) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << k.name << ": " << r.why);
      zylInitFCAMType rec = one_side(kD65, 200, 20, 1);
      r.edit(rec);
      void* out = this;
      EXPECT_EQ(k.init(words(), rec, &out), r.rc);
      EXPECT_EQ(out, this);
    }
  }
  // The chain's destination surround is checked too.
  zylInitCAMType rec = cam_record(cam_side(kD65, 200, 20, 1), cam_side(kD65, 200, 20, 7));
  void* out = this;
  EXPECT_EQ(ZYL_InitCAM(words(), &rec, &out), zylErrUnsupported);
  EXPECT_EQ(out, this);
}

// A white with Y 0 contributes nothing to the adopted white; partial
// adaptation factors outside 0..1 give responses beyond the cache's range
// on either side, which are limited (under the address sanitizer a write
// outside the cache fails here).
TEST_F(CAM97Test, AdoptedWhiteEdges) {
  for (const Kernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    zylInitFCAMType rec = one_side(kD65, 200, 20, 1);
    State plain(words(), k.kill), zero_other(words(), k.kill);
    if (k.apply != ZYL_CAM) {
      ASSERT_EQ(k.init(words(), rec, plain.out()), zylOK);
      rec.white2[0] = rec.white2[1] = rec.white2[2] = 0;
      ASSERT_EQ(k.init(words(), rec, zero_other.out()), zylOK);
      for (const Slots& in : {Slots{0, 300, 400, 500}, Slots{0, 1000, 900, 300}})
        EXPECT_EQ(run(words(), k.apply, zero_other.get(), in),
                  run(words(), k.apply, plain.get(), in));
    }
    for (float pa : {-3.0f, 4.0f}) {
      SCOPED_TRACE(pa);
      zylInitFCAMType odd = one_side(kD65, 200, 20, 1);
      for (int i = 0; i < 3; ++i) odd.white2[i] = kIllA[i];  // the chain keeps its own whites
      odd.partialAdaptation = pa;
      void* out = nullptr;
      const int rc = k.init(words(), odd, &out);
      EXPECT_TRUE(rc == zylOK || rc == zylErrBadArgument) << rc;
      if (rc == zylOK) {
        run(words(), k.apply, out, {0, 700, 800, 900});
        EXPECT_EQ(k.kill(words(), out), zylOK);
      }
    }
  }
}

TEST_F(CAM97Test, ForwardCodes) {
  const zylInitFCAMType rec = one_side(kD65, 200, 20, 1);
  State s(words(), ZYL_KillFCAM);
  ASSERT_EQ(ZYL_InitFCAM(words(), &rec, s.out()), zylOK);
  // Black: three equal responses, a = b = 0, chroma and hue code 0, from
  // the first meeting on (the first channel fills the cache entry that the
  // other two fall on, and they must not read it rounded while the first
  // kept the exact value).
  const Slots black = run(words(), ZYL_FCAM, s.get(), {9, 0, 0, 0});
  EXPECT_EQ(black, (Slots{9, black[1], 0, 0}));
  const Slots again = run(words(), ZYL_FCAM, s.get(), {9, 0, 0, 0});
  EXPECT_EQ(again, (Slots{9, again[1], 0, 0}));
  // Twice the white: J beyond 100 is limited to 100, code 65535.
  EXPECT_EQ(run(words(), ZYL_FCAM, s.get(), {0, 1945, 2047, 2047})[1], 65535);
  // Colourfulness of a deep blue at a very high luminance exceeds 256:
  // code 65535.
  const zylInitFCAMType bright = one_side(kD65, 100000, 20, 1, 1);
  State m(words(), ZYL_KillFCAM);
  ASSERT_EQ(ZYL_InitFCAM(words(), &bright, m.out()), zylOK);
  EXPECT_EQ(run(words(), ZYL_FCAM, m.get(), {0, 50, 20, 2047})[2], 65535);
}

// The forward kernel uses the exact response on a cache miss and the
// rounded one on a hit, so a second run may differ by a code; the chain
// always uses the rounded one and repeats itself.
TEST_F(CAM97Test, ResponseCachesOnSecondRuns) {
  const zylInitFCAMType one = one_side(kD65, 200, 20, 1);
  const zylInitCAMType two = cam_record(cam_side(kD65, 200, 20, 1), cam_side(kIllA, 30, 20, 3));
  State f(words(), ZYL_KillFCAM), c(words(), ZYL_KillCAM);
  ASSERT_EQ(ZYL_InitFCAM(words(), &one, f.out()), zylOK);
  ASSERT_EQ(ZYL_InitCAM(words(), &two, c.out()), zylOK);
  std::vector<uint16_t> px;
  for (const auto& col : display_colours())
    px.insert(px.end(), {0, xyz_code(col[0]), xyz_code(col[1]), xyz_code(col[2])});
  const auto f1 = run_many(words(), ZYL_FCAM, f.get(), px),
             f2 = run_many(words(), ZYL_FCAM, f.get(), px);
  const auto c1 = run_many(words(), ZYL_CAM, c.get(), px),
             c2 = run_many(words(), ZYL_CAM, c.get(), px);
  EXPECT_EQ(c1, c2);
  int differing = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    if (i % 4 == 3) continue;                     // hue codes wrap and follow from the other two
    EXPECT_LE(std::abs(f1[i] - f2[i]), 16) << i;  // 0.025 of J or 0.06 of C
    differing += f1[i] != f2[i];
  }
  EXPECT_EQ(run_many(words(), ZYL_FCAM, f.get(), px), f2);
  RecordProperty("forward codes changed by the cache", differing);
}

// At a very low adapting luminance the inverse responses leave the range
// of a 16-bit cache entry; they are limited, so a cached response still
// equals the exact one that filled it.
TEST_F(CAM97Test, InverseCacheAtLowLuminance) {
  const zylInitFCAMType rec = one_side(kD65, 0.0005f, 20, 1);
  State s(words(), ZYL_KillICAM);
  const zylInitICAMType inv_rec = inverse_record(rec);
  ASSERT_EQ(ZYL_InitICAM(words(), &inv_rec, s.out()), zylOK);
  for (const Slots& in :
       {Slots{0, 30000, 20000, 40000}, Slots{0, 65535, 65535, 2000}, Slots{0, 500, 60000, 30000}}) {
    const Slots first = run(words(), ZYL_ICAM, s.get(), in);
    const Slots second = run(words(), ZYL_ICAM, s.get(), in);
    for (int c = 1; c < 4; ++c)
      EXPECT_NEAR(first[c], second[c], 1) << in[1] << " " << in[2] << " " << in[3];
  }
}

// Identical conditions return colours no lighter than the white (mode 0
// limits J to 100).
TEST_F(CAM97Test, ChainIdentityAndNeutralFlag) {
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    zylInitCAMType rec = cam_record(cam_side(kD65, 200, 20, 1), cam_side(kD65, 200, 20, 1), mode);
    State s(words(), ZYL_KillCAM);
    ASSERT_EQ(ZYL_InitCAM(words(), &rec, s.out()), zylOK);
    for (const Slots& in :
         {Slots{0, 973, 1024, 1114}, Slots{0, 400, 250, 120}, Slots{0, 300, 500, 200},
          Slots{0, 200, 180, 900}, Slots{0, 1000, 900, 300}}) {
      const Slots out = run(words(), ZYL_CAM, s.get(), in);
      for (int c = 1; c < 4; ++c)
        EXPECT_NEAR(out[c], in[c], 4) << in[1] << " " << in[2] << " " << in[3];
    }
  }
  zylInitCAMType rec = cam_record(cam_side(kD65, 200, 20, 1), cam_side(kD50Percent, 40, 20, 1));
  State plain(words(), ZYL_KillCAM), neutral(words(), ZYL_KillCAM);
  ASSERT_EQ(ZYL_InitCAM(words(), &rec, plain.out()), zylOK);
  rec.neutralFlag = 1;
  ASSERT_EQ(ZYL_InitCAM(words(), &rec, neutral.out()), zylOK);
  const Slots computed = run(words(), ZYL_CAM, plain.get(), {0, 1000, 1011, 1000});
  const Slots n = run(words(), ZYL_CAM, neutral.get(), {0, 1000, 1011, 1000});
  EXPECT_NE(computed[1], computed[3]);
  EXPECT_EQ(n[1], n[2]);
  EXPECT_EQ(n[2], n[3]);
  EXPECT_NEAR(n[1], (computed[1] + computed[2] + computed[3]) / 3.0, 1.0);
  EXPECT_EQ(run(words(), ZYL_CAM, neutral.get(), {0, 1000, 1012, 1000}),
            run(words(), ZYL_CAM, plain.get(), {0, 1000, 1012, 1000}));
}

TEST_F(CAM97Test, EveryAllocationFailureLeavesNothing) {
  const zylInitFCAMType rec = one_side(kD65, 200, 20, 1);
  for (const Kernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    const long failures = walk_allocation_failures([&] {
      void* state = this;
      const int rc = k.init(words(), rec, &state);
      if (rc == zylOK)
        EXPECT_EQ(k.kill(words(), state), zylOK);
      else
        EXPECT_EQ(state, this);
      return rc;
    });
    EXPECT_EQ(failures, k.allocations);
  }
}

TEST_F(CAM97Test, NullContextAndNullState) {
  for (const Kernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    Slots px{1, 2, 3, 4};
    EXPECT_EQ(k.apply(nullptr, px.data(), nullptr, 1), zylErrNoContext);
    EXPECT_EQ(k.apply(words(), px.data(), nullptr, 1), zylErrMissing);
    EXPECT_EQ(px, (Slots{1, 2, 3, 4}));
    EXPECT_EQ(k.kill(nullptr, nullptr), zylErrNoContext);
    EXPECT_EQ(k.kill(words(), nullptr), zylErrMissing);
    void* out = this;
    EXPECT_EQ(k.init(nullptr, one_side(kD65, 200, 20, 1), &out), zylErrNoContext);
    EXPECT_EQ(out, this);
  }
}

}  // namespace
