// Throughput of the hot colour conversion kernels, and of a whole
// matrix/TRC RGB to Lab chain next to Little CMS's transform for the same
// profile on the same pixels (8-bit RGB in, 8-bit Lab out, packed bytes
// both ways). Items are pixels: Google Benchmark reports them per second.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "convert/convert.h"
#include "tw_counting.h"

namespace {

constexpr int kPixels = 65535;
constexpr const char* kSRGB = "/usr/share/color/icc/ghostscript/srgb.icc";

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
  unsigned long* words() { return reinterpret_cast<unsigned long*>(context); }
};

Engine& engine() {
  static Engine e;
  return e;
}

// Word pixels with random codes below max in slots 1..3: no runs of equal
// colours, so no kernel can reuse a previous pixel.
std::vector<uint16_t> random_pixels(unsigned max) {
  std::mt19937 rng(7);
  std::vector<uint16_t> px(4 * kPixels);
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 0 ? 0 : static_cast<uint16_t>(rng() % (max + 1));
  return px;
}

using Init = int (*)(unsigned long*, const void*, void**);

template <class Record>
void run_kernel(benchmark::State& state, int (*init)(unsigned long*, const Record*, void**), const Record& rec,
                int (*apply)(unsigned long*, uint16_t*, void*, uint16_t), int (*kill)(unsigned long*, void*),
                unsigned max) {
  void* s = nullptr;
  if (init(engine().words(), &rec, &s) != zylOK) {
    state.SkipWithError("Init failed");
    return;
  }
  const std::vector<uint16_t> source = random_pixels(max);
  std::vector<uint16_t> px(source.size());
  for (auto _ : state) {
    px = source;
    apply(engine().words(), px.data(), s, kPixels);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  kill(engine().words(), s);
}

const zylInitXYZ2LabType kWhite{96.42f, 100.0f, 82.49f};
const zylInitLab2XYZType kWhiteBack{96.42f, 100.0f, 82.49f};
const zylInitXYZ2LabHQType kWhiteHQ{96.42f, 100.0f, 82.49f, 11, 11};
const zylInitLab2XYZHQType kWhiteHQBack{96.42f, 100.0f, 82.49f, 11, 11};

void BM_XYZ2Lab(benchmark::State& s) { run_kernel(s, ZYL_InitXYZ2Lab, kWhite, ZYL_XYZ2Lab, ZYL_KillXYZ2Lab, 2047); }
void BM_XYZ2LabHQ(benchmark::State& s) {
  run_kernel(s, ZYL_InitXYZ2LabHQ, kWhiteHQ, ZYL_XYZ2LabHQ, ZYL_KillXYZ2LabHQ, 2047);
}
void BM_Lab2XYZ(benchmark::State& s) { run_kernel(s, ZYL_InitLab2XYZ, kWhiteBack, ZYL_Lab2XYZ, ZYL_KillLab2XYZ, 255); }
void BM_Lab2XYZHQ(benchmark::State& s) {
  run_kernel(s, ZYL_InitLab2XYZHQ, kWhiteHQBack, ZYL_Lab2XYZHQ, ZYL_KillLab2XYZHQ, 2047);
}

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
  auto* table = static_cast<uint16_t*>(ctx->allocHandle(ctx->memoryRefcon, 3 * 256 * 2));
  for (int i = 0; i < 768; ++i) table[i] = static_cast<uint16_t>(255 - i % 256);
  const zylInitUpdtType rec{table, 3, 8};
  run_kernel(state, ZYL_InitUpdt, rec, ZYL_2B3DUpdt, ZYL_KillUpdt, 255);
}

// ---- Whole chain: packed RGB8 -> (curves + matrix) -> XYZ -> Lab8 --------------

std::vector<uint8_t> random_rgb() {
  std::mt19937 rng(11);
  std::vector<uint8_t> rgb(3 * kPixels);
  for (auto& v : rgb) v = static_cast<uint8_t>(rng());
  return rgb;
}

// The profile's colorants and sampled TRCs, as the transform builder would
// hand them to the matrix kernel.
bool srgb_record(zylInitMtrxType* rec, std::vector<uint16_t>* curves) {
  cmsHPROFILE p = cmsOpenProfileFromFile(kSRGB, "r");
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
    rec->matrix[0][j] = static_cast<float>(xyz->X);
    rec->matrix[1][j] = static_cast<float>(xyz->Y);
    rec->matrix[2][j] = static_cast<float>(xyz->Z);
    for (int i = 0; i < 256; ++i) (*curves)[j * 256 + i] = cmsEvalToneCurve16(trc, static_cast<uint16_t>(i * 257));
  }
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
  for (auto _ : state) {
    for (int i = 0; i < kPixels; ++i) {
      px[4 * i + 1] = rgb[3 * i];
      px[4 * i + 2] = rgb[3 * i + 1];
      px[4 * i + 3] = rgb[3 * i + 2];
    }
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
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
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
