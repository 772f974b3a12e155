// Validation rules: one table of required-tag lists and one decision per
// device class, read top to bottom. The first missing tag ends the check.
#include "profile/validate.h"

#include "frame/frame.h"
#include "profile/private_access.h"
#include "zyl_profile_info.h"

namespace tw::profile {
namespace {

// Every class needs these two tags, and check asks for them before any rule of the class. Probing
// follows list order in every table here, so the first absent entry is the one that stops the
// check.
constexpr uint32_t kCommonTags[] = {four_cc("desc"), four_cc("cprt")};
// The matrix and TRC set of an RGB or '3CLR' display or input profile. require_or_tables replaces
// it with a table list on profiles new enough.
constexpr uint32_t kMatrixTags[] = {four_cc("bXYZ"), four_cc("gXYZ"), four_cc("rXYZ"),
                                    four_cc("bTRC"), four_cc("gTRC"), four_cc("rTRC")};
// All six lookup tables an output profile in a colour space other than GRAY must carry; 'gamt' is
// probed only after these.
constexpr uint32_t kAllTableTags[] = {four_cc("A2B0"), four_cc("A2B1"), four_cc("A2B2"),
                                      four_cc("B2A0"), four_cc("B2A1"), four_cc("B2A2")};
// The table pair that stands for a display profile's matrix or gray curve. It is also the whole
// requirement of a '4CLR' display and of a 'spac' profile.
constexpr uint32_t kTwoTableTags[] = {four_cc("B2A0"), four_cc("A2B0")};
constexpr uint32_t kLinkTags[] = {four_cc("pseq"), four_cc("A2B0")};
constexpr uint32_t kGrayTags[] = {four_cc("kTRC")};
// The single table of input and abstract profiles, and the replacement for an input profile's
// matrix or gray curve.
constexpr uint32_t kInputTableTags[] = {four_cc("A2B0")};
constexpr uint32_t kGamutTags[] = {four_cc("gamt")};
constexpr uint32_t kNamedTags[] = {four_cc("ncl2")};
constexpr uint32_t kWhiteTags[] = {four_cc("wtpt")};

// check tests both the data colour space and the PCS against this one list, so a PCS such as
// 'CMYK' passes this step.
constexpr uint32_t kAcceptedSpaces[] = {
    four_cc("XYZ "), four_cc("Lab "), four_cc("Luv "), four_cc("YCbr"), four_cc("Yxy "),
    four_cc("RGB "), four_cc("GRAY"), four_cc("HSV "), four_cc("HLS "), four_cc("CMYK"),
    four_cc("CMY "), four_cc("3CLR"), four_cc("4CLR"), four_cc("5CLR"), four_cc("6CLR"),
    four_cc("7CLR"), four_cc("8CLR"), four_cc("9CLR"), four_cc("ACLR")};

// Bits every 'nCLR' code carries: a data space of a channel count the engine
// does not support is told apart from an unknown code.
constexpr uint32_t kColourCountMask = 0x00434C52;
// From version 2.1 on, a display or input profile may carry tables instead
// of its matrix or gray curve.
constexpr uint32_t kTablesAllowedVersion = 0x02100000;

// N is deduced from the array, so any table above is passed without a length. An empty list never
// matches.
template <size_t N>
bool contains(const uint32_t (&list)[N], uint32_t value) {
  for (uint32_t entry : list)
    if (entry == value) return true;
  return false;
}

// header_ is a reference, so the ValidationHeader must outlive the Rules. validate_structure
// builds the Rules as a temporary that lives only for the call to check.
class Rules {
 public:
  Rules(const ValidationHeader& header, TagProbe probe, void* cookie)
      : header_(header), probe_(probe), cookie_(cookie) {}

  // 0, zylErrTagNotFound for the first missing tag, or a probe's error.
  template <size_t N>
  int require(const uint32_t (&list)[N]) const {
    // The loop stops at the first non-zero answer, so later tags are never probed; a zero-length
    // list yields zylOK.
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
    // Only an absent tag leads to the fallback. Any other error of the probe is returned as it is.
    if (result != zylErrTagNotFound) return result;
    // Only the major and minor version are compared. For example, 0x02000000 masks to itself, is
    // below 0x02100000 and gives zylErrMalformed; 0x02100000 or 0x04200000 go on to the tables.
    if ((header_.version & 0xFFFF0000u) < kTablesAllowedVersion) return zylErrMalformed;
    // The table list is probed from its start, so a tag shared with the first list is asked again.
    return require(tables);
  }

  // Runs only after check has found the common tags and, except for 'link', the white point.
  int by_class() const {
    uint32_t cs = header_.color_space;
    switch (header_.device_class) {
      case four_cc("nmcl"): return require(kNamedTags);
      case four_cc("link"): return require(kLinkTags);
      case four_cc("mntr"):
        if (cs == four_cc("4CLR")) return require(kTwoTableTags);
        if (cs == four_cc("RGB ") || cs == four_cc("3CLR"))
          return require_or_tables(kMatrixTags, kTwoTableTags);
        if (cs == four_cc("GRAY")) return require_or_tables(kGrayTags, kTwoTableTags);
        // A display profile in any other data space is rejected, even an accepted one such as 'Lab
        // '.
        return zylErrMalformed;
      case four_cc("scnr"):
        if (cs == four_cc("CMY ") || cs == four_cc("CMYK") || cs == four_cc("4CLR"))
          return require(kInputTableTags);
        if (cs == four_cc("RGB ") || cs == four_cc("3CLR"))
          return require_or_tables(kMatrixTags, kInputTableTags);
        if (cs == four_cc("GRAY")) return require_or_tables(kGrayTags, kInputTableTags);
        // An input profile in any other accepted space, such as 'Lab ', passes with only the
        // common and white-point tags.
        return zylOK;
      case four_cc("prtr"): {
        // A gray printer needs only its curve: no tables and no 'gamt'.
        if (cs == four_cc("GRAY")) return require(kGrayTags);
        constexpr uint32_t kPrinterSpaces[] = {four_cc("CMY "), four_cc("CMYK"), four_cc("RGB "),
                                               four_cc("3CLR"), four_cc("4CLR"), four_cc("5CLR"),
                                               four_cc("6CLR"), four_cc("7CLR"), four_cc("8CLR"),
                                               four_cc("9CLR"), four_cc("ACLR")};
        // Accepted spaces not in this list, such as 'Lab ' or 'XYZ ', make a printer profile
        // malformed.
        if (!contains(kPrinterSpaces, cs)) return zylErrMalformed;
        int result = require(kAllTableTags);
        return result != zylOK ? result : require(kGamutTags);
      }
      case four_cc("abst"):
        // The abstract profile passes this test when either its data space or its PCS is 'Lab ' or
        // 'XYZ '.
        if (cs == four_cc("Lab ") || cs == four_cc("XYZ ") || header_.pcs == four_cc("Lab ") ||
            header_.pcs == four_cc("XYZ "))
          return require(kInputTableTags);
        return zylErrMalformed;
      case four_cc("spac"): return require(kTwoTableTags);
      default:
        return zylErrMalformed;
    }
  }

 private:
  const ValidationHeader& header_;
  TagProbe probe_;
  // Passed unchanged to every probe call; the Rules never read it.
  void* cookie_;
};

// The header is tested in a fixed order: data space, PCS, magic, then tags. An unaccepted data
// space whose code has all the mask bits set gives zylErrNotImplemented; any other gives
// zylErrMalformed.
int check(const ValidationHeader& header, const Rules& rules) {
  if (!contains(kAcceptedSpaces, header.color_space))
    return (header.color_space & kColourCountMask) == kColourCountMask ? zylErrNotImplemented
                                                                       : zylErrMalformed;
  if (!contains(kAcceptedSpaces, header.pcs)) return zylErrMalformed;
  if (header.magic != four_cc("acsp")) return zylErrMalformed;
  int result = rules.require(kCommonTags);
  // A device link is the one class that needs no 'wtpt'.
  if (result == zylOK && header.device_class != four_cc("link")) result = rules.require(kWhiteTags);
  if (result == zylOK) result = rules.by_class();
  return result;
}

// The cookie layout probe_profile expects. ZYL_ValidateProfile builds it on its stack for the
// duration of one validation.
struct ProfileProbe {
  zylContext* context;
  zylProfile* profile;
};

int probe_profile(void* cookie, uint32_t signature) {
  auto* probe = static_cast<ProfileProbe*>(cookie);
  uint32_t size = 0;
  // Presence is whatever tag_size returns and the size is discarded. The fallback in
  // require_or_tables depends on an absent tag coming back as zylErrTagNotFound.
  return tag_size(probe->context, probe->profile, signature, &size);
}

}  // namespace

int validate_structure(const ValidationHeader& header, TagProbe probe, void* cookie) {
  int result = check(header, Rules(header, probe, cookie));
  // A missing tag, including one left over by require_or_tables, becomes zylErrMalformed here, as
  // validate.h promises.
  return result == zylErrTagNotFound ? zylErrMalformed : result;
}

}  // namespace tw::profile

ZYL_API int ZYL_ValidateProfile(zylContext* context, zylProfile* profile) {
  // A null context is reported before a null profile, and a profile opened for writing is refused
  // before its header is read.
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
