// Shared by the transform benchmarks: one engine context with Ghostscript's
// sRGB and CMYK profiles open, the same files Little CMS opens beside it in
// each benchmark. Any failure aborts: a benchmark has nothing to report
// without its profiles.
#ifndef TW_BENCH_BENCH_PROFILES_H
#define TW_BENCH_BENCH_PROFILES_H

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace tw_bench

#endif  // TW_BENCH_BENCH_PROFILES_H
