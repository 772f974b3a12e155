// Special-colour split for black preservation. A transform made with black
// preservation carries a sub-transform for the colours whose black must
// survive matching (pure K in CMYK, neutral greys in RGB, every gray); the
// drivers send those pixels through it and the others through the main
// chain, then merge both result sets back into input order.
//
// The split runs over 4-slot pixels, in the word layout (four u16) or, for
// compact transforms, the compact layout (four bytes). The drivers pass a
// flags word that names the layout they use themselves, so the split and the
// movers never disagree on it.
#include <cstring>

#include "frame/match_cache.h"

namespace tw::black {
namespace {

constexpr uint32_t kCompact = ZYL_XFORM_COMPOSE;
constexpr uint32_t kHighQuality = ZYL_XFORM_HIGH_QUALITY;

constexpr uint8_t kNormal = 1;
constexpr uint8_t kSpecial = 2;

bool compact_layout(uint32_t xform_flags) {
  return (xform_flags & kCompact) != 0 && (xform_flags & kHighQuality) == 0;
}

// The three sources differ only in which pixels are special and in which
// slots they keep; the walk is shared for both layouts.
enum class Source { kCmyk, kRgb, kGray };

template <class Slot>
void lookup(const Slot* pixels, uint32_t n, Source source, uint8_t* flags, Slot* normal,
            Slot* special, uint16_t* normal_count, uint16_t* special_count) {
  uint32_t normals = 0;
  uint32_t specials = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Slot* p = pixels + size_t(i) * 4;
    bool is_special;
    Slot out[4];
    switch (source) {
      case Source::kCmyk:
        is_special = p[0] == 0 && p[1] == 0 && p[2] == 0;
        if (is_special) {
          out[0] = out[1] = out[2] = 0;
          out[3] = p[3];
        } else {
          std::memcpy(out, p, sizeof out);
        }
        break;
      case Source::kRgb:
        is_special = p[1] == p[2] && p[2] == p[3];
        out[0] = 0;
        out[1] = p[1];
        out[2] = p[2];
        out[3] = p[3];
        break;
      case Source::kGray:
      default:
        is_special = true;
        out[0] = out[1] = out[2] = 0;
        out[3] = p[3];
        break;
    }
    Slot* target = is_special ? special + size_t(specials++) * 4 : normal + size_t(normals++) * 4;
    std::memcpy(target, out, sizeof out);
    flags[i] = is_special ? kSpecial : kNormal;
  }
  *normal_count = static_cast<uint16_t>(normals);
  *special_count = static_cast<uint16_t>(specials);
}

template <class Slot>
void merge(Slot* pixels, uint32_t n, const uint8_t* flags, const Slot* normal,
           const Slot* special) {
  for (uint32_t i = 0; i < n; ++i) {
    const Slot* from;
    if (flags[i] == kNormal) {
      from = normal;
      normal += 4;
    } else {
      from = special;
      special += 4;
    }
    std::memcpy(pixels + size_t(i) * 4, from, sizeof(Slot) * 4);
  }
}

uint16_t* run_lookup(Source source, uint16_t* pixels, uint8_t* flags, uint16_t* normal,
                     uint16_t* special, uint16_t* normal_count, uint16_t* special_count,
                     uint32_t xform_flags) {
  const uint32_t n = *normal_count;
  if (compact_layout(xform_flags)) {
    lookup(reinterpret_cast<const uint8_t*>(pixels), n, source, flags,
           reinterpret_cast<uint8_t*>(normal), reinterpret_cast<uint8_t*>(special),
           normal_count, special_count);
  } else {
    lookup<uint16_t>(pixels, n, source, flags, normal, special, normal_count, special_count);
  }
  return normal;
}

int run_merge(uint16_t* pixels, uint8_t* flags, uint16_t* normal, uint16_t* special,
              const uint16_t* normal_count, const uint16_t* special_count,
              uint32_t xform_flags) {
  const uint32_t n = uint32_t(*normal_count) + *special_count;
  if (compact_layout(xform_flags)) {
    merge(reinterpret_cast<uint8_t*>(pixels), n, flags, reinterpret_cast<const uint8_t*>(normal),
          reinterpret_cast<const uint8_t*>(special));
  } else {
    merge<uint16_t>(pixels, n, flags, normal, special);
  }
  return zylOK;
}

}  // namespace
}  // namespace tw::black

using tw::black::Source;

ZYL_INTERNAL uint16_t* MV(DoCMYKLookUps)(uint16_t* pixels, uint16_t /*count*/, uint8_t* flags,
                                         uint16_t* normal, uint16_t* special,
                                         uint16_t* normalCount, uint16_t* specialCount,
                                         uint32_t xformFlags) {
  return tw::black::run_lookup(Source::kCmyk, pixels, flags, normal, special, normalCount,
                               specialCount, xformFlags);
}

ZYL_INTERNAL uint16_t* MV(DoRGBLookUps)(uint16_t* pixels, uint16_t /*count*/, uint8_t* flags,
                                        uint16_t* normal, uint16_t* special,
                                        uint16_t* normalCount, uint16_t* specialCount,
                                        uint32_t xformFlags) {
  return tw::black::run_lookup(Source::kRgb, pixels, flags, normal, special, normalCount,
                               specialCount, xformFlags);
}

ZYL_INTERNAL uint16_t* MV(DoGRAYLookUps)(uint16_t* pixels, uint16_t /*count*/, uint8_t* flags,
                                         uint16_t* normal, uint16_t* special,
                                         uint16_t* normalCount, uint16_t* specialCount,
                                         uint32_t xformFlags) {
  return tw::black::run_lookup(Source::kGray, pixels, flags, normal, special, normalCount,
                               specialCount, xformFlags);
}

ZYL_INTERNAL int MV(UpdateCMYKK)(uint16_t* pixels, uint16_t /*count*/, uint8_t* flags,
                                 uint16_t* normal, uint16_t* special, uint16_t* normalCount,
                                 uint16_t* specialCount, uint32_t xformFlags) {
  return tw::black::run_merge(pixels, flags, normal, special, normalCount, specialCount,
                              xformFlags);
}

ZYL_INTERNAL int MV(UpdateRGBK)(uint16_t* pixels, uint16_t /*count*/, uint8_t* flags,
                                uint16_t* normal, uint16_t* special, uint16_t* normalCount,
                                uint16_t* specialCount, uint32_t xformFlags) {
  return tw::black::run_merge(pixels, flags, normal, special, normalCount, specialCount,
                              xformFlags);
}

ZYL_INTERNAL int MV(UpdateGRAYK)(uint16_t* pixels, uint16_t /*count*/, uint8_t* flags,
                                 uint16_t* normal, uint16_t* special, uint16_t* normalCount,
                                 uint16_t* specialCount, uint32_t xformFlags) {
  return tw::black::run_merge(pixels, flags, normal, special, normalCount, specialCount,
                              xformFlags);
}

// Float entries: three values (type 3, special when all equal) or four
// (type 4, special when the first three are 0). The special array receives
// the three result values of each special entry.
ZYL_INTERNAL float* MV(DoXYZLookUps)(float* values, uint16_t type, float* results,
                                     uint32_t count, uint8_t* flags, float* special,
                                     uint32_t* specialCount) {
  if (type != 3 && type != 4) {
    *specialCount = 0;
    return special;
  }
  uint32_t specials = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const float* v = values + size_t(i) * type;
    const bool is_special =
        type == 3 ? (v[0] == v[1] && v[1] == v[2]) : (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f);
    flags[i] = is_special ? 2 : 1;
    if (is_special) {
      std::memcpy(special + size_t(specials) * 3, results + size_t(i) * 3, sizeof(float) * 3);
      ++specials;
    }
  }
  *specialCount = specials;
  return special;
}

ZYL_INTERNAL int MV(UpdateXYZ)(float* dst, uint32_t count, uint8_t* flags, float* special,
                               uint32_t* /*ignored*/, uint16_t type) {
  const size_t stride = type == 3 ? 3 : 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (flags[i] == 1) continue;
    float* d = dst + size_t(i) * stride;
    if (type == 3) {
      d[0] = d[1] = d[2] = static_cast<float>(static_cast<double>(special[0]) / 255.0);
    } else {
      for (int k = 0; k < 3; ++k) d[k] = static_cast<float>(static_cast<double>(special[k]) / 255.0);
    }
    special += 3;
  }
  return zylOK;
}
