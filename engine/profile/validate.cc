// Validation rules: one table of required-tag lists and one decision per
// device class, read top to bottom. The first missing tag ends the check.
#include "profile/validate.h"

#include "frame/frame.h"
#include "profile/private_access.h"
#include "zyl_profile_info.h"

namespace tw::profile {
namespace {

constexpr uint32_t kCommonTags[] = {sig("desc"), sig("cprt")};
constexpr uint32_t kMatrixTags[] = {sig("bXYZ"), sig("gXYZ"), sig("rXYZ"),
                                    sig("bTRC"), sig("gTRC"), sig("rTRC")};
constexpr uint32_t kAllTableTags[] = {sig("A2B0"), sig("A2B1"), sig("A2B2"),
                                      sig("B2A0"), sig("B2A1"), sig("B2A2")};
constexpr uint32_t kTwoTableTags[] = {sig("B2A0"), sig("A2B0")};
constexpr uint32_t kLinkTags[] = {sig("pseq"), sig("A2B0")};
constexpr uint32_t kGrayTags[] = {sig("kTRC")};
constexpr uint32_t kInputTableTags[] = {sig("A2B0")};
constexpr uint32_t kGamutTags[] = {sig("gamt")};
constexpr uint32_t kNamedTags[] = {sig("ncl2")};
constexpr uint32_t kWhiteTags[] = {sig("wtpt")};

constexpr uint32_t kAcceptedSpaces[] = {
    sig("XYZ "), sig("Lab "), sig("Luv "), sig("YCbr"), sig("Yxy "), sig("RGB "), sig("GRAY"),
    sig("HSV "), sig("HLS "), sig("CMYK"), sig("CMY "), sig("3CLR"), sig("4CLR"), sig("5CLR"),
    sig("6CLR"), sig("7CLR"), sig("8CLR"), sig("9CLR"), sig("ACLR")};

// Bits every 'nCLR' code carries: a data space of a channel count the engine
// does not support is told apart from an unknown code.
constexpr uint32_t kColourCountMask = 0x00434C52;
// From version 2.1 on, a display or input profile may carry tables instead
// of its matrix or gray curve.
constexpr uint32_t kTablesAllowedVersion = 0x02100000;

template <size_t N>
bool contains(const uint32_t (&list)[N], uint32_t value) {
  for (uint32_t entry : list)
    if (entry == value) return true;
  return false;
}

class Rules {
 public:
  Rules(const ValidationHeader& header, TagProbe probe, void* cookie)
      : header_(header), probe_(probe), cookie_(cookie) {}

  // 0, zylErrTagNotFound for the first missing tag, or a probe's error.
  template <size_t N>
  int require(const uint32_t (&list)[N]) const {
    for (uint32_t tag : list) {
      int result = probe_(cookie_, tag);
      if (result != zylOK) return result;
    }
    return zylOK;
  }

  // The first list, or for profiles new enough the second in its place.
  template <size_t N, size_t M>
  int require_or_tables(const uint32_t (&list)[N], const uint32_t (&tables)[M]) const {
    int result = require(list);
    if (result != zylErrTagNotFound) return result;
    if ((header_.version & 0xFFFF0000u) < kTablesAllowedVersion) return zylErrMalformed;
    return require(tables);
  }

  int by_class() const {
    uint32_t cs = header_.color_space;
    switch (header_.device_class) {
      case sig("nmcl"):
        return require(kNamedTags);
      case sig("link"):
        return require(kLinkTags);
      case sig("mntr"):
        if (cs == sig("4CLR")) return require(kTwoTableTags);
        if (cs == sig("RGB ") || cs == sig("3CLR")) return require_or_tables(kMatrixTags, kTwoTableTags);
        if (cs == sig("GRAY")) return require_or_tables(kGrayTags, kTwoTableTags);
        return zylErrMalformed;
      case sig("scnr"):
        if (cs == sig("CMY ") || cs == sig("CMYK") || cs == sig("4CLR")) return require(kInputTableTags);
        if (cs == sig("RGB ") || cs == sig("3CLR")) return require_or_tables(kMatrixTags, kInputTableTags);
        if (cs == sig("GRAY")) return require_or_tables(kGrayTags, kInputTableTags);
        return zylOK;
      case sig("prtr"): {
        if (cs == sig("GRAY")) return require(kGrayTags);
        constexpr uint32_t kPrinterSpaces[] = {
            sig("CMY "), sig("CMYK"), sig("RGB "), sig("3CLR"), sig("4CLR"), sig("5CLR"),
            sig("6CLR"), sig("7CLR"), sig("8CLR"), sig("9CLR"), sig("ACLR")};
        if (!contains(kPrinterSpaces, cs)) return zylErrMalformed;
        int result = require(kAllTableTags);
        return result != zylOK ? result : require(kGamutTags);
      }
      case sig("abst"):
        if (cs == sig("Lab ") || cs == sig("XYZ ") || header_.pcs == sig("Lab ") ||
            header_.pcs == sig("XYZ "))
          return require(kInputTableTags);
        return zylErrMalformed;
      case sig("spac"):
        return require(kTwoTableTags);
      default:
        return zylErrMalformed;
    }
  }

 private:
  const ValidationHeader& header_;
  TagProbe probe_;
  void* cookie_;
};

int check(const ValidationHeader& header, const Rules& rules) {
  if (!contains(kAcceptedSpaces, header.color_space))
    return (header.color_space & kColourCountMask) == kColourCountMask ? zylErrNotImplemented
                                                                       : zylErrMalformed;
  if (!contains(kAcceptedSpaces, header.pcs)) return zylErrMalformed;
  if (header.magic != sig("acsp")) return zylErrMalformed;
  int result = rules.require(kCommonTags);
  if (result == zylOK && header.device_class != sig("link")) result = rules.require(kWhiteTags);
  if (result == zylOK) result = rules.by_class();
  return result;
}

struct ProfileProbe {
  zylContext* context;
  zylProfile* profile;
};

int probe_profile(void* cookie, uint32_t signature) {
  auto* probe = static_cast<ProfileProbe*>(cookie);
  uint32_t size = 0;
  return tag_size(probe->context, probe->profile, signature, &size);
}

}  // namespace

int validate_structure(const ValidationHeader& header, TagProbe probe, void* cookie) {
  int result = check(header, Rules(header, probe, cookie));
  return result == zylErrTagNotFound ? zylErrMalformed : result;
}

}  // namespace tw::profile

ZYL_API int ZYL_ValidateProfile(zylContext* context, zylProfile* profile) {
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return tw::config::kNullProfileResult;
  if (tw::profile::access_mode(profile) == tw::profile::kModeWrite) return zylErrOpenMode;
  zylProfileInfo info;
  int result = tw::profile::get_header(context, profile, &info);
  if (result != zylOK) return result;
  tw::profile::ValidationHeader header;
  header.version = info.version;
  header.device_class = info.deviceClass;
  header.color_space = info.colorSpace;
  header.pcs = info.pcs;
  header.magic = info.magic;
  tw::profile::ProfileProbe probe{context, profile};
  return tw::profile::validate_structure(header, tw::profile::probe_profile, &probe);
}

ZYL_GLOBAL_FORM(ValidateProfile, (zylProfile * profile), (profile))
