// Shared by the transform benchmarks: one engine context with Ghostscript's
// sRGB and CMYK profiles open, the same files Little CMS opens beside it in
// each benchmark. Any failure aborts: a benchmark has nothing to report
// without its profiles.
#ifndef TW_BENCH_BENCH_PROFILES_H
#define TW_BENCH_BENCH_PROFILES_H

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zyl_xform.h"

namespace tw_bench {

inline const std::string kSrgb = "/usr/share/color/icc/ghostscript/srgb.icc";
inline const std::string kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr int kPixels = 1 << 20;

struct ProfilePair {
  zylContext* context = nullptr;
  zylProfile* srgb = nullptr;
  zylProfile* cmyk = nullptr;
  ProfilePair() {
    uint32_t version = ZYL_ENGINE_VERSION;
    if (ZYL_Initialize(&version, nullptr, &context) != zylOK) std::abort();
    srgb = open(kSrgb);
    cmyk = open(kCmyk);
  }
  ~ProfilePair() {
    ZYL_CloseProfile(context, srgb);
    ZYL_CloseProfile(context, cmyk);
    ZYL_Terminate(context);
  }
  ProfilePair(const ProfilePair&) = delete;
  ProfilePair& operator=(const ProfilePair&) = delete;
  zylProfile* open(const std::string& path) {
    zylProfileDescriptor d{};
    d.version = ZYL_DESCRIPTOR_VERSION;
    d.locationType = zylLocationFile;
    d.accessMode = 1;
    std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
    zylProfile* p = nullptr;
    if (ZYL_OpenProfile(context, &d, &p, 1) != zylOK) std::abort();
    return p;
  }
};

// The same random RGB8 image for every matching benchmark.
inline std::vector<uint8_t> random_rgb() {
  std::vector<uint8_t> v(size_t(kPixels) * 3);
  std::mt19937 random(3);
  for (uint8_t& b : v) b = uint8_t(random());
  return v;
}

// Matches the random image RGB8 -> CMYK8 through an sRGB -> CMYK transform.
inline void match_rgb_to_cmyk(benchmark::State& state, zylContext* context,
                              zylXformOperType* xform) {
  std::vector<uint8_t> in = random_rgb(), out(size_t(kPixels) * 4);
  zylPixmap s{}, d{};
  s.channelCount = 3;
  d.channelCount = 4;
  for (int c = 0; c < 3; ++c) s.channelBase[c] = in.data() + c, s.bitsPerChannel[c] = 8;
  for (int c = 0; c < 4; ++c) d.channelBase[c] = out.data() + c, d.bitsPerChannel[c] = 8;
  s.pixelCount = d.pixelCount = kPixels;
  s.bytesPerPixel = 3;
  d.bytesPerPixel = 4;
  for (auto _ : state)
    if (ZYL_MatchPixmap(context, xform, &s, &d, nullptr, 0) != zylOK) std::abort();
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// The peer: Little CMS with its default optimisation on the same image.
inline void match_little_cms(benchmark::State& state) {
  cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmyk.c_str(), "r");
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8,
                                       INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<uint8_t> in = random_rgb(), out(size_t(kPixels) * 4);
  for (auto _ : state) cmsDoTransform(t, in.data(), out.data(), kPixels);
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}

}  // namespace tw_bench

#endif  // TW_BENCH_BENCH_PROFILES_H
