// Opening a profile from memory, reading every tag whole and closing it,
// beside Little CMS doing the same (cmsOpenProfileFromMem, cmsReadRawTag of
// every tag, cmsCloseProfile) in the same run. Report the ratio of the two
// per profile.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../engine/profile/tests/private_test_profiles.h"
#include "profile/profile_internal.h"

namespace {

using tw_test::file_bytes;

// Each profile's bytes are kept whole in memory. An empty vector in `itu_lab` or `link17` means
// that file could not be read, and `set_of` then yields an empty set.
struct Corpus {
  std::vector<std::vector<uint8_t>> profiles;
  std::vector<uint8_t> itu_lab, link17;
};

// The corpus is read from disk once, on the first call, by the static local's initialiser. Every
// later call returns the same object, so file reading never falls inside a timing loop.
Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    const char* small[] = {"ghostscript/srgb.icc", "ghostscript/default_gray.icc", "colord/sRGB.icc",
                           "colord/AdobeRGB1998.icc", "ghostscript/default_cmyk.icc", "colord/Crayons.icc",
                           "LCMSLABI.ICM", "Gray.icc", "sRGB.icc", "colord/Rec709.icc"};
    // Names that read back empty are skipped, so `profiles` can hold fewer than ten entries and
    // keeps the list's order.
    for (const char* name : small) {
      auto bytes = file_bytes(std::string("/usr/share/color/icc/") + name);
      if (!bytes.empty()) out.profiles.push_back(std::move(bytes));
    }
    out.itu_lab = file_bytes("/usr/share/color/icc/ITULab.icc");
#ifdef TW_PROFILE_LINKS_DIR
    out.link17 = file_bytes(std::string(TW_PROFILE_LINKS_DIR) + "/link_cmyk_v4.icc");
#endif
    return out;
  }();
  return c;
}

// Opens the profile from memory and reads each tag listed in the header's tag table into `buffer`.
// The buffer is shared across calls and only grows, so once it reaches the largest tag no more
// allocation is timed. A failed open aborts the whole run.
void engine_read_all(zylContext* context, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& buffer) {
  zylProfileDescriptor where{};
  where.version = ZYL_DESCRIPTOR_VERSION;
  where.locationType = zylLocationMemory;
  where.location.memory = bytes.data();
  zylProfile* profile = nullptr;
  if (ZYL_OpenProfile(context, &where, &profile, zylAccessRead) != zylOK) std::abort();
  const icTag* table = tw::profile::tag_table(profile->header);
  for (uint32_t i = 0; i < profile->header->count; ++i) {
    // The size recorded in the tag table is taken as the tag's length, and the buffer is grown to
    // at least that before the read.
    uint32_t length = table[i].size;
    if (buffer.size() < length) buffer.resize(length);
    ZYL_GetProfileTag(context, profile, buffer.data(), table[i].sig, &length);
    benchmark::DoNotOptimize(buffer.data());
  }
  ZYL_CloseProfile(context, profile);
}

// Little CMS's counterpart: the first `cmsReadRawTag` with a null buffer returns the tag's size,
// and the second copies the tag into the grown buffer.
void lcms_read_all(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& buffer) {
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  if (profile == nullptr) std::abort();
  int count = cmsGetTagCount(profile);
  for (int i = 0; i < count; ++i) {
    cmsTagSignature sig = cmsGetTagSignature(profile, cmsUInt32Number(i));
    cmsUInt32Number size = cmsReadRawTag(profile, sig, nullptr, 0);
    if (buffer.size() < size) buffer.resize(size);
    cmsReadRawTag(profile, sig, buffer.data(), size);
    benchmark::DoNotOptimize(buffer.data());
  }
  cmsCloseProfile(profile);
}

enum Set { kCorpus, kITULab, kLink17 };
// Returns a copy of the chosen set: all corpus profiles, or one profile, or none when that file is
// missing. The benchmarks call it before their loops, so the copy is not timed.
const std::vector<std::vector<uint8_t>> set_of(Set set) {
  if (set == kCorpus) return corpus().profiles;
  const auto& one = set == kITULab ? corpus().itu_lab : corpus().link17;
  return one.empty() ? std::vector<std::vector<uint8_t>>{} : std::vector<std::vector<uint8_t>>{one};
}

// One context serves every iteration. The byte count adds each profile's file size once per pass,
// so throughput is measured in profile bytes, not tag bytes.
void BM_Engine(benchmark::State& state) {
  auto profiles = set_of(Set(state.range(0)));
  if (profiles.empty()) {
    state.SkipWithError("profile missing");
    return;
  }
  zylContext* context = nullptr;
  uint32_t version = ZYL_ENGINE_VERSION;
  ZYL_Initialize(&version, nullptr, &context);
  std::vector<uint8_t> buffer;
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& p : profiles) {
      engine_read_all(context, p, buffer);
      bytes += p.size();
    }
  state.SetBytesProcessed(int64_t(bytes));
  ZYL_Terminate(context);
}

// Same profiles and the same byte accounting as BM_Engine, with no context to set up.
void BM_LittleCms(benchmark::State& state) {
  auto profiles = set_of(Set(state.range(0)));
  if (profiles.empty()) {
    state.SkipWithError("profile missing");
    return;
  }
  std::vector<uint8_t> buffer;
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& p : profiles) {
      lcms_read_all(p, buffer);
      bytes += p.size();
    }
  state.SetBytesProcessed(int64_t(bytes));
}

// 0: ten corpus profiles, 1: ITULab.icc, 2: the 17-point CMYK link.
BENCHMARK(BM_Engine)->Arg(kCorpus)->Arg(kITULab)->Arg(kLink17);
BENCHMARK(BM_LittleCms)->Arg(kCorpus)->Arg(kITULab)->Arg(kLink17);

}  // namespace

BENCHMARK_MAIN();
