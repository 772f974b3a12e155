// Throughput of the hot colour conversion kernels, and of a whole
// matrix/TRC RGB to Lab chain next to Little CMS's transform for the same
// profile on the same pixels (8-bit RGB in, 8-bit Lab out, packed bytes
// both ways). Items are pixels: Google Benchmark reports them per second.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "convert/appearance.h"
#include "convert/convert.h"
#include "interp/states.h"
#include "tw_counting.h"

namespace {

// Kernels take their pixel count as uint16_t (the last parameter of Apply16), so 65535 is the
// largest count that fits. A count of 65536 would wrap to 0.
constexpr int kPixels = 65535;
constexpr const char* kSRGB = "/usr/share/color/icc/ghostscript/srgb.icc";

// The counting record is reset first and then handed to ZYL_Initialize in place of a null system
// record. Since counting and record are declared before context, they are still alive when the
// destructor body calls ZYL_Terminate.
struct Engine {
  twCounting counting{};
  zylSystemRecord record{};
  zylContext* context = nullptr;
  Engine() {
    twCountingReset(&counting);
    record = twCountingRecord(&counting);
    uint32_t version = ZYL_ENGINE_VERSION;
    ZYL_Initialize(&version, &record, &context);
  }
  ~Engine() { ZYL_Terminate(context); }
  // The kernel entry points take the context as an unsigned long pointer.
  unsigned long* words() { return reinterpret_cast<unsigned long*>(context); }
};

// A single Engine, created on first use and torn down at exit, serves every benchmark in the
// process.
Engine& engine() {
  static Engine e;
  return e;
}

// Word pixels with random codes below max in slots 1..3: no runs of equal
// colours, so no kernel can reuse a previous pixel.
std::vector<uint16_t> random_pixels(unsigned max) {
  // The fixed seed gives every run the same pixels.
  std::mt19937 rng(7);
  std::vector<uint16_t> px(4 * kPixels);
  // Each pixel is four words. Slot 0 is always 0, and slots 1 to 3 get rng() % (max + 1), a range
  // that includes max: 0 to 2047 when max is 2047.
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 0 ? 0 : static_cast<uint16_t>(rng() % (max + 1));
  return px;
}

using Apply16 = int (*)(unsigned long*, uint16_t*, void*, uint16_t);
using Kill = int (*)(unsigned long*, void*);

// Times `apply` over a fresh copy of `source` in every iteration (the
// kernels work in place), then kills its state.
void time_in_place(benchmark::State& state, Apply16 apply, void* s, const std::vector<uint16_t>& source,
                   Kill kill) {
  // The buffer is allocated once. The copy at the top of each iteration is inside the timed
  // region, so every kernel figure includes restoring 4 × 65535 words.
  std::vector<uint16_t> px(source.size());
  for (auto _ : state) {
    px = source;
    apply(engine().words(), px.data(), s, kPixels);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  // The kernel state is killed only after timing, and only on this path. run_kernel returns before
  // reaching here when init fails.
  kill(engine().words(), s);
}

using Init = int (*)(unsigned long*, const void*, void**);

template <class Record>
void run_kernel(benchmark::State& state, int (*init)(unsigned long*, const Record*, void**), const Record& rec,
                Apply16 apply, Kill kill, unsigned max) {
  void* s = nullptr;
  // A kernel whose init fails is skipped, and no state is left to kill.
  if (init(engine().words(), &rec, &s) != zylOK) {
    state.SkipWithError("Init failed");
    return;
  }
  time_in_place(state, apply, s, random_pixels(max), kill);
}

// The white point given to each record is D50 with Y scaled to 100.
const zylInitXYZ2LabType kWhite{96.42f, 100.0f, 82.49f};
const zylInitLab2XYZType kWhiteBack{96.42f, 100.0f, 82.49f};
const zylInitXYZ2LabHQType kWhiteHQ{96.42f, 100.0f, 82.49f, 11, 11};
const zylInitLab2XYZHQType kWhiteHQBack{96.42f, 100.0f, 82.49f, 11, 11};

// The max passed with each kernel sets its random input range: 2047 for the XYZ inputs and for
// Lab2XYZHQ, and 255 for Lab2XYZ.
void BM_XYZ2Lab(benchmark::State& s) { run_kernel(s, ZYL_InitXYZ2Lab, kWhite, ZYL_XYZ2Lab, ZYL_KillXYZ2Lab, 2047); }
void BM_XYZ2LabHQ(benchmark::State& s) {
  run_kernel(s, ZYL_InitXYZ2LabHQ, kWhiteHQ, ZYL_XYZ2LabHQ, ZYL_KillXYZ2LabHQ, 2047);
}
void BM_Lab2XYZ(benchmark::State& s) { run_kernel(s, ZYL_InitLab2XYZ, kWhiteBack, ZYL_Lab2XYZ, ZYL_KillLab2XYZ, 255); }
void BM_Lab2XYZHQ(benchmark::State& s) {
  run_kernel(s, ZYL_InitLab2XYZHQ, kWhiteHQBack, ZYL_Lab2XYZHQ, ZYL_KillLab2XYZHQ, 2047);
}

// The matrix holds sRGB's colorants adapted to D50. The curve parameters are the sRGB transfer
// function's constants: exponent 2.4, offsets 1/1.055 and 0.055/1.055, linear slope 1/12.92 and
// break point 0.04045.
zylInitMtrxType srgb_like_matrix() {
  zylInitMtrxType r{};
  r.inBits = 8;
  r.outBits = 11;
  r.scaleType = 1;
  const float m[3][3] = {{0.4361f, 0.3851f, 0.1431f}, {0.2225f, 0.7169f, 0.0606f}, {0.0139f, 0.0971f, 0.7141f}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.matrix[i][j] = m[i][j];
  for (int k = 0; k < 3; ++k) {
    r.gamma[k] = 2.4f;
    r.curveType[k] = 3;
    const float p[6] = {1 / 1.055f, 0.055f / 1.055f, 1 / 12.92f, 0.04045f, 0, 0};
    for (int j = 0; j < 6; ++j) r.params[k][j] = p[j];
  }
  return r;
}

void BM_Mtrx16(benchmark::State& s) {
  run_kernel(s, ZYL_InitMtrx16, srgb_like_matrix(), ZYL_Mtrx16, ZYL_KillMtrx16, 255);
}

void BM_2B3DUpdt8(benchmark::State& state) {
  zylContext* ctx = engine().context;
  // The table is allocated through the context's own allocator: 3 × 256 entries of two bytes each.
  auto* table = static_cast<uint16_t*>(ctx->allocHandle(ctx->memoryRefcon, 3 * 256 * 2));
  // This fills three inverted 256-entry ramps. For example, entry 0 holds 255, and entry 300
  // (channel 1, index 44) holds 255 − 44 = 211.
  for (int i = 0; i < 768; ++i) table[i] = static_cast<uint16_t>(255 - i % 256);
  const zylInitUpdtType rec{table, 3, 8};
  run_kernel(state, ZYL_InitUpdt, rec, ZYL_2B3DUpdt, ZYL_KillUpdt, 255);
}

// ---- Whole chain: packed RGB8 -> (curves + matrix) -> XYZ -> Lab8 --------------

std::vector<uint8_t> random_rgb() {
  // This seed differs from the one random_pixels uses, but it is still fixed, so both chains see
  // the same bytes on every run.
  std::mt19937 rng(11);
  std::vector<uint8_t> rgb(3 * kPixels);
  for (auto& v : rgb) v = static_cast<uint8_t>(rng());
  return rgb;
}

// The profile's colorants and sampled TRCs, as the transform builder would
// hand them to the matrix kernel.
bool srgb_record(zylInitMtrxType* rec, std::vector<uint16_t>* curves) {
  cmsHPROFILE p = cmsOpenProfileFromFile(kSRGB, "r");
  // A missing profile returns false, and the benchmark then skips with an error.
  if (p == nullptr) return false;
  *rec = zylInitMtrxType{};
  rec->inBits = 8;
  rec->outBits = 11;
  rec->scaleType = 1;
  curves->assign(3 * 256, 0);
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int j = 0; j < 3; ++j) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, colorants[j]));
    const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(p, trcs[j]));
    // Colorant j fills column j, so multiplying by the matrix takes a linear RGB column to XYZ.
    rec->matrix[0][j] = static_cast<float>(xyz->X);
    rec->matrix[1][j] = static_cast<float>(xyz->Y);
    rec->matrix[2][j] = static_cast<float>(xyz->Z);
    // Multiplying by 257 widens an 8-bit code to 16 bits (255 × 257 = 65535). Channel j's samples
    // sit at j*256 + i.
    for (int i = 0; i < 256; ++i) (*curves)[j * 256 + i] = cmsEvalToneCurve16(trc, static_cast<uint16_t>(i * 257));
  }
  // The record points into the caller's vector, which BM_ChainRGBToLab_Tintwerk keeps alive until
  // after both kernels are killed.
  rec->curveTable = curves->data();
  rec->curveBits = 16;
  cmsCloseProfile(p);
  return true;
}

void BM_ChainRGBToLab_Tintwerk(benchmark::State& state) {
  zylInitMtrxType rec;
  std::vector<uint16_t> curves;
  if (!srgb_record(&rec, &curves)) {
    state.SkipWithError("srgb.icc not installed");
    return;
  }
  unsigned long* w = engine().words();
  void *mtrx = nullptr, *lab = nullptr;
  ZYL_InitMtrx16(w, &rec, &mtrx);
  ZYL_InitXYZ2Lab(w, &kWhite, &lab);
  const std::vector<uint8_t> rgb = random_rgb();
  std::vector<uint8_t> out(3 * kPixels);
  std::vector<uint16_t> px(4 * kPixels);
  // Unpacking into slots 1 to 3 and repacking the low bytes both happen inside the timed loop.
  // This way both chains are measured from packed RGB8 to packed Lab8, like Little CMS's
  // TYPE_RGB_8 to TYPE_Lab_8. Slot 0 is never written and stays 0.
  for (auto _ : state) {
    for (int i = 0; i < kPixels; ++i) {
      px[4 * i + 1] = rgb[3 * i];
      px[4 * i + 2] = rgb[3 * i + 1];
      px[4 * i + 3] = rgb[3 * i + 2];
    }
    // Both kernels work in place on the same buffer, so the Lab step reads the XYZ codes the
    // matrix step just wrote.
    ZYL_Mtrx16(w, px.data(), mtrx, kPixels);
    ZYL_XYZ2Lab(w, px.data(), lab, kPixels);
    for (int i = 0; i < kPixels; ++i) {
      out[3 * i] = static_cast<uint8_t>(px[4 * i + 1]);
      out[3 * i + 1] = static_cast<uint8_t>(px[4 * i + 2]);
      out[3 * i + 2] = static_cast<uint8_t>(px[4 * i + 3]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  ZYL_KillMtrx16(w, mtrx);
  ZYL_KillXYZ2Lab(w, lab);
}

void BM_ChainRGBToLab_LittleCMS(benchmark::State& state) {
  cmsHPROFILE src = cmsOpenProfileFromFile(kSRGB, "r");
  if (src == nullptr) {
    state.SkipWithError("srgb.icc not installed");
    return;
  }
  // The destination is a Lab v4 profile on D50.
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  // cmsFLAGS_NOCACHE turns off Little CMS's last-pixel cache.
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, lab, TYPE_Lab_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  const std::vector<uint8_t> rgb = random_rgb();
  std::vector<uint8_t> out(3 * kPixels);
  for (auto _ : state) {
    cmsDoTransform(t, rgb.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(src);
}

// ---- Chromatic adaptation and appearance kernels -----------------------------
//
// XYZ codes (11 bits, 2047 = 200 %) of display colours: a smooth
// photo-like image (8-bit RGB with flat and slowly varying areas, so
// neighbouring pixels often repeat) and random 8-bit RGB. Each kernel runs
// beside the same conversion composed into a 33-point grid and run through
// the 8-bit tetrahedral kernel, and the CIECAM02 chain beside Little CMS's
// forward and reverse model per pixel.

enum class Scene { kPhoto, kRandom };

// The photo scene lays pixels out 256 wide (x = i % 256, y = i / 256). Its channels stay within
// 38–218, 40–180 and 30–150. Values are linearised with exponent 2.2, run through the D65 sRGB
// matrix scaled by 100, then coded as v × 10.235 + 0.5. White comes out as Y = 100 → 1024, X =
// 95.05 → 973 and Z = 108.9 → 1115.
std::vector<uint16_t> scene_pixels(Scene scene) {
  // The generator is used only by the random scene, so the photo scene comes out identical on
  // every call.
  std::mt19937 rng(5);
  std::vector<uint16_t> px(4 * kPixels);
  const double m[3][3] = {{41.24, 35.76, 18.05}, {21.26, 71.52, 7.22}, {1.93, 11.92, 95.05}};
  for (int i = 0; i < kPixels; ++i) {
    int rgb[3];
    if (scene == Scene::kPhoto) {
      const double x = i % 256, y = i / 256;
      rgb[0] = static_cast<int>(128 + 90 * std::sin(x / 60.0) * std::cos(y / 50.0));
      rgb[1] = static_cast<int>(110 + 70 * std::sin((x + y) / 90.0));
      rgb[2] = static_cast<int>(90 + 60 * std::cos(x / 45.0 - y / 70.0));
    } else {
      for (int& c : rgb) c = static_cast<int>(rng() % 256);
    }
    double lin[3];
    for (int c = 0; c < 3; ++c) lin[c] = std::pow(rgb[c] / 255.0, 2.2);
    for (int c = 0; c < 3; ++c) {
      const double v = m[c][0] * lin[0] + m[c][1] * lin[1] + m[c][2] * lin[2];
      px[4 * i + 1 + c] = static_cast<uint16_t>(v * 10.235 + 0.5);
    }
  }
  return px;
}

// These are the D65 and D50 white points in XYZ with Y = 100.
constexpr float kBenchD65[3] = {95.047f, 100.0f, 108.883f};
constexpr float kBenchD50[3] = {96.42f, 100.0f, 82.49f};

zylInitCAMType bench_cam_record() {
  zylInitCAMType r{};
  r.source = zylCAMSideType{{kBenchD65[0], kBenchD65[1], kBenchD65[2]}, 1.0f, 200.0f, 20.0f, 1};
  r.destination = zylCAMSideType{{kBenchD50[0], kBenchD50[1], kBenchD50[2]}, 1.0f, 40.0f, 20.0f, 3};
  // Entries 0, 4 and 8 get 2.0 in inMatrix and 0.5 in outMatrix. Every other entry stays zero from
  // the value-initialised record.
  r.inBits = r.outBits = 11;
  for (int i = 0; i < 3; ++i) {
    r.inMatrix[4 * i] = 2.0f;
    r.outMatrix[4 * i] = 0.5f;
  }
  return r;
}

zylInitCATType bench_cat_record() {
  zylInitCATType r{};
  for (int i = 0; i < 3; ++i) {
    r.white1[i] = kBenchD65[i];
    r.white2[i] = kBenchD50[i];
    r.inMatrix[4 * i] = 2.0f;
    r.outMatrix[4 * i] = 0.5f;
  }
  r.adaptingLuminance1 = 200.0f;
  r.adaptingLuminance2 = 40.0f;
  r.background = 20.0f;
  r.inBits = r.outBits = 11;
  return r;
}

zylInitFCAMType bench_side_record() {
  zylInitFCAMType r{};
  // Both whites are D65 here, unlike the CAT and CAM records, which go from D65 to D50.
  for (int i = 0; i < 3; ++i) r.white1[i] = r.white2[i] = kBenchD65[i];
  r.partialAdaptation = 1.0f;
  r.adaptingLuminance = 200.0f;
  r.background = 20.0f;
  r.surround = 1;
  return r;
}

template <class Record>
void run_scene(benchmark::State& state, int (*init)(unsigned long*, const Record*, void**),
               const Record& rec, Apply16 apply, Kill kill, Scene scene,
               Apply16 prepare = nullptr, void* prepare_state = nullptr) {
  void* s = nullptr;
  if (init(engine().words(), &rec, &s) != zylOK) {
    state.SkipWithError("Init failed");
    return;
  }
  std::vector<uint16_t> source = scene_pixels(scene);
  // The optional prepare pass runs once on the source, before timing. BM_ICAM uses it to turn XYZ
  // codes into the forward model's output, so the inverse kernel is timed on correlates.
  if (prepare != nullptr) prepare(engine().words(), source.data(), prepare_state, kPixels);
  time_in_place(state, apply, s, source, kill);
}

template <class Record>
void run_composed(benchmark::State& state, int (*init)(unsigned long*, const Record*, void**),
                  const Record& rec, Apply16 apply, Kill kill,
                  Scene scene) {
  // Sample the conversion at 33^3 nodes over the 11-bit codes and keep 8
  // bits of each result, as a composed transform would.
  constexpr int kGrid = 33;
  void* s = nullptr;
  if (init(engine().words(), &rec, &s) != zylOK) {
    state.SkipWithError("Init failed");
    return;
  }
  std::vector<uint16_t> nodes(4 * kGrid * kGrid * kGrid);
  for (int i = 0, n = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j)
      for (int k = 0; k < kGrid; ++k, ++n) {
        // The nodes step by 64 and are capped at the 11-bit maximum, so node 32 gives 2048, which
        // is clamped to 2047. The count 33³ = 35937 still fits the uint16_t count.
        nodes[4 * n + 1] = static_cast<uint16_t>(std::min(2047, i * 64));
        nodes[4 * n + 2] = static_cast<uint16_t>(std::min(2047, j * 64));
        nodes[4 * n + 3] = static_cast<uint16_t>(std::min(2047, k * 64));
      }
  apply(engine().words(), nodes.data(), s, static_cast<uint16_t>(kGrid * kGrid * kGrid));
  // The exact kernel is used only to fill the nodes and is killed before timing. Only the grid
  // state goes to time_in_place, which kills it afterwards.
  kill(engine().words(), s);
  zylContext* ctx = engine().context;
  auto* table =
      static_cast<uint8_t*>(ctx->allocHandle(ctx->memoryRefcon, 3 * kGrid * kGrid * kGrid));
  for (int n = 0; n < kGrid * kGrid * kGrid; ++n)
    for (int c = 0; c < 3; ++c) table[3 * n + c] = static_cast<uint8_t>(nodes[4 * n + 1 + c] >> 3);
  zylInitTetraIntrpType grid{3, 8, 3, 0, 8, kGrid, table};
  void* g = nullptr;
  if (ZYL_Init3DtoNDTetraIntrp(engine().words(), &grid, &g) != zylOK) {
    state.SkipWithError("grid Init failed");
    return;
  }
  std::vector<uint16_t> source = scene_pixels(scene);
  // The source is shifted by 3 as well, so the 8-bit grid kernel sees the same colours (1024 →
  // 128).
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>(source[i] >> 3);
  time_in_place(state, ZYL_3DtoNDTetraInterp, g, source, ZYL_Kill3DtoNDTetraIntrp);
}

void BM_CAT(benchmark::State& s, Scene scene) {
  run_scene(s, ZYL_InitCAT, bench_cat_record(), ZYL_CAT, ZYL_KillCAT, scene);
}
void BM_CAT_Grid33(benchmark::State& s, Scene scene) {
  run_composed(s, ZYL_InitCAT, bench_cat_record(), ZYL_CAT, ZYL_KillCAT, scene);
}
void BM_FCAM(benchmark::State& s, Scene scene) {
  run_scene(s, ZYL_InitFCAM, bench_side_record(), ZYL_FCAM, ZYL_KillFCAM, scene);
}
// The inverse kernel on the correlates of the same colours.
void BM_ICAM(benchmark::State& s, Scene scene) {
  const zylInitFCAMType side = bench_side_record();
  void* forward = nullptr;
  // The forward state exists only to prepare the source. It is killed after run_scene returns.
  ZYL_InitFCAM(engine().words(), &side, &forward);
  zylInitICAMType inverse;
  std::memcpy(&inverse, &side, sizeof inverse);  // one layout
  run_scene(s, ZYL_InitICAM, inverse, ZYL_ICAM, ZYL_KillICAM, scene, ZYL_FCAM, forward);
  ZYL_KillFCAM(engine().words(), forward);
}
void BM_CAM97Chain(benchmark::State& s, Scene scene) {
  run_scene(s, ZYL_InitCAM, bench_cam_record(), ZYL_CAM, ZYL_KillCAM, scene);
}
void BM_CAM97Chain_Grid33(benchmark::State& s, Scene scene) {
  run_composed(s, ZYL_InitCAM, bench_cam_record(), ZYL_CAM, ZYL_KillCAM, scene);
}
void BM_CAM02Chain(benchmark::State& s, Scene scene) {
  run_scene(s, ZYL_InitCAM02, bench_cam_record(), ZYL_CAM02, ZYL_KillCAM02, scene);
}
void BM_CAM02Chain_Grid33(benchmark::State& s, Scene scene) {
  run_composed(s, ZYL_InitCAM02, bench_cam_record(), ZYL_CAM02, ZYL_KillCAM02, scene);
}

// The peer: the same conditions through Little CMS, forward then reverse
// per pixel (its model computes D itself; the figures are about speed).
void BM_CAM02Chain_LittleCMS(benchmark::State& state, Scene scene) {
  const zylInitCAMType r = bench_cam_record();
  cmsViewingConditions src{}, dst{};
  // The whites, background and adapting luminances are copied from the same CAM record the kernels
  // use. Surround is set to average for the source and dark for the destination.
  src.whitePoint = {r.source.white[0], r.source.white[1], r.source.white[2]};
  src.Yb = r.source.background;
  src.La = r.source.adaptingLuminance;
  src.surround = AVG_SURROUND;
  src.D_value = D_CALCULATE;
  dst = src;
  dst.whitePoint = {r.destination.white[0], r.destination.white[1], r.destination.white[2]};
  dst.La = r.destination.adaptingLuminance;
  dst.surround = DARK_SURROUND;
  cmsHANDLE forward = cmsCIECAM02Init(nullptr, &src), reverse = cmsCIECAM02Init(nullptr, &dst);
  const std::vector<uint16_t> source = scene_pixels(scene);
  std::vector<uint16_t> px(source.size());
  for (auto _ : state) {
    px = source;
    for (int i = 0; i < kPixels; ++i) {
      uint16_t* p = &px[4 * i];
      // Dividing by 10.235 turns the 11-bit codes back into XYZ on a 0–200 scale. The results are
      // re-coded the same way and clamped to 0–2047.
      const cmsCIEXYZ in{p[1] / 10.235, p[2] / 10.235, p[3] / 10.235};
      cmsJCh jch;
      cmsCIEXYZ out;
      cmsCIECAM02Forward(forward, &in, &jch);
      cmsCIECAM02Reverse(reverse, &jch, &out);
      const double v[3] = {out.X, out.Y, out.Z};
      for (int c = 0; c < 3; ++c)
        p[1 + c] = static_cast<uint16_t>(std::clamp(v[c] * 10.235 + 0.5, 0.0, 2047.0));
    }
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsCIECAM02Done(forward);
  cmsCIECAM02Done(reverse);
}

// This registers a photo and a random variant of each function, with the label appended to the
// benchmark name.
#define TW_SCENES(bm)                          \
  BENCHMARK_CAPTURE(bm, photo, Scene::kPhoto); \
  BENCHMARK_CAPTURE(bm, random, Scene::kRandom)
TW_SCENES(BM_CAT);
TW_SCENES(BM_CAT_Grid33);
TW_SCENES(BM_FCAM);
TW_SCENES(BM_ICAM);
TW_SCENES(BM_CAM97Chain);
TW_SCENES(BM_CAM97Chain_Grid33);
TW_SCENES(BM_CAM02Chain);
TW_SCENES(BM_CAM02Chain_Grid33);
TW_SCENES(BM_CAM02Chain_LittleCMS);
#undef TW_SCENES

// These kernels run only on random_pixels, so no result depends on runs of repeated colours.
BENCHMARK(BM_XYZ2Lab);
BENCHMARK(BM_XYZ2LabHQ);
BENCHMARK(BM_Lab2XYZ);
BENCHMARK(BM_Lab2XYZHQ);
BENCHMARK(BM_Mtrx16);
BENCHMARK(BM_2B3DUpdt8);
BENCHMARK(BM_ChainRGBToLab_Tintwerk);
BENCHMARK(BM_ChainRGBToLab_LittleCMS);

}  // namespace

BENCHMARK_MAIN();
