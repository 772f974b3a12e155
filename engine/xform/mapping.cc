// Profile mappings: one use of one open profile, from the profile's header,
// tags and private information to the mapping record, and its release.
#include <cstring>

#include "profile/readers_internal.h"
#include "profile/vocabulary.h"
#include "xform/items.h"
#include "zyl_private.h"
#include "zyl_xform.h"

namespace {

using tw::four_cc;

using namespace tw::profile::words;
using tw::profile::TableModel;
// Thresholds for the privateVersion of the private information: above kPrivateModeByIntent the
// mode is taken per intent, from kPrivateModeFirst up to and including kPrivateModeByIntent the
// first slot serves every intent, and below that no mode is read.
constexpr uint32_t kPrivateModeByIntent = 0x01040000u;  // newer: one private mode per intent
constexpr uint32_t kPrivateModeFirst = 0x01010000u;     // from here: one mode for all intents

// privMode and privVersion from the profile's private information; both
// stay 0 when it has none.
int read_private_mode(zylContext* context, zylProfile* profile, zylProfileMapping* m) {
  uint32_t length = 0;
  // The first call only asks for the stored length; a profile without private information is not
  // an error, and privMode and privVersion keep the zeros the caller's memset left.
  if (ZYL_GetPrivateInfo(context, profile, nullptr, &length) != zylOK) return zylOK;
  // Clamped to one record so the second read cannot write past the buffer allocated below.
  if (length > sizeof(zylPrivInfoFlagType)) length = sizeof(zylPrivInfoFlagType);
  tw::Owned<zylPrivInfoFlagType> info = tw::ctx_new_array<zylPrivInfoFlagType>(context, 1);
  if (!info) return zylErrNoMemory;
  // Zeroed so that fields past a shorter stored record read as 0.
  std::memset(info.get(), 0, sizeof *info);
  int result = ZYL_GetPrivateInfo(context, profile, info.get(), &length);
  if (result != zylOK) return result;
  // privMode is indexed by intent-1, so only intents 1 to 3 are valid here. The caller has already
  // turned intent 4 into 2. This check runs only when private information exists.
  if (m->intent < 1 || m->intent > 3) return zylErrBadArgument;
  const uint32_t version = info->privateVersion;
  // Example: a version above kPrivateModeByIntent with intent 3 reads privMode[2]. A version equal
  // to kPrivateModeByIntent falls to the branch below and reads privMode[0].
  if (version > kPrivateModeByIntent)
    m->privMode = info->privMode[m->intent - 1];
  else if (version >= kPrivateModeFirst)
    m->privMode = info->privMode[0];
  m->privVersion = version;
  return zylOK;
}

int fill_mapping(zylContext* context, zylProfile* profile, zylProfileMapping* m) {
  unsigned long* words = tw::as_words(context);
  unsigned long in = 0, out = 0;
  int result = MV(getProfileSpace)(words, profile, m->direction, &in, &out);
  if (result != zylOK) return result;
  m->srcSpace = static_cast<uint32_t>(in);
  m->dstSpace = static_cast<uint32_t>(out);

  unsigned long subclass = 0, signature = 0, reverse_signature = 0, table_model = 0;
  long is_private = 0, reverse_private = 0;
  result = MV(getProfileSubClass)(words, profile, &subclass, m->direction, m->intent, &signature,
                                  &is_private, &reverse_signature, &reverse_private, &table_model);
  if (result != zylOK) return result;

  // A failed kTRC probe is kept rather than returned at once, so the remaining fields are still
  // filled. Any later error takes precedence over it.
  int deferred = zylOK;
  if (signature == 0) {
    // Matrix/TRC or gray TRC: without a gray curve the PCS side is XYZ.
    uint32_t size = 0;
    const int gray = ZYL_GetProfileTag(context, profile, nullptr, four_cc("kTRC"), &size);
    // No gray curve means a Matrix/TRC profile, whose PCS side is XYZ: the source for
    // PCS-to-device and gamut check, the destination for device-to-PCS.
    if (gray == zylErrTagNotFound) {
      if (m->direction == kPcsToDevice || m->direction == kGamutCheck)
        m->srcSpace = four_cc("XYZ ");
      if (m->direction == kDeviceToPcs) m->dstSpace = four_cc("XYZ ");
    } else if (gray != zylOK) {
      deferred = gray;
    }
  }

  result = read_private_mode(context, profile, m);
  if (result != zylOK) return result;

  if (is_private != 0) {
    m->model = kModelSequence;
    m->privSeqId = static_cast<uint32_t>(signature);
  } else {
    switch (static_cast<TableModel>(table_model)) {
      case TableModel::kRgbMatrix: m->model = kModelMatrixTrc; break;
      case TableModel::kLookupTable: m->model = kModelLut; break;
      case TableModel::kGrayTrc: m->model = kModelGray; break;
      case TableModel::kRgbMatrixGamut: m->model = kModelMatrixGamut; break;
      // A table model outside the four known forms fails the mapping.
      default: return zylErrMalformed;
    }
  }
  m->tagSignature = static_cast<uint32_t>(signature);
  m->reversePrivate = static_cast<int32_t>(reverse_private);
  m->reverseSignature = static_cast<uint32_t>(reverse_signature);
  m->subClass = static_cast<uint32_t>(subclass);

  // privSeqId is nonzero only for private profiles set above. Outside device links, the sequence's
  // connection space replaces the PCS side(s) chosen for the direction.
  if (m->privSeqId != 0) {
    zylPrivateSequenceEntry entry{};
    result = ZYL_GetPrivateSequenceInfo(context, profile, m->privSeqId, &entry);
    if (result != zylOK) return result;
    if (m->subClass != kDeviceLinkSubclass) {
      if (m->direction == kPcsToDevice || m->direction == kGamutCheck)
        m->srcSpace = entry.connectionSpace;
      if (m->direction == kPcsToPcs) m->srcSpace = m->dstSpace = entry.connectionSpace;
      if (m->direction == kDeviceToPcs) m->dstSpace = entry.connectionSpace;
    }
  }
  // Runs after the connection-space step, so it overrides a source space set there.
  if (m->privSeqId == 1) m->srcSpace = four_cc("RGB ");
  return deferred;
}

}  // namespace

ZYL_API int ZYL_GetMappingFromProfile(zylContext* context, zylProfile* profile, uint32_t direction,
                                      uint16_t intent, void** out) {
  // *out is cleared before any other check, so every failure leaves it null.
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr) return tw::config::kNullMappingProfileResult;
  if constexpr (tw::config::kCheckIntentRange) {
    if (intent < 1 || intent > 4) return zylErrBadArgument;
  }
  // Owned releases the record on every early return until release() hands it to the caller.
  tw::Owned<zylProfileMapping> mapping = tw::ctx_new_array<zylProfileMapping>(context, 1);
  if (!mapping) return zylErrNoMemory;
  // Zeroing leaves privMode, privVersion, privSeqId and requestedIntent at 0 unless they are set
  // later.
  std::memset(mapping.get(), 0, sizeof(zylProfileMapping));
  mapping->direction = direction;
  // Intent 4 is stored as 2; requestedIntent keeps the value the caller asked for.
  mapping->intent = intent == 4 ? 2 : intent;
  mapping->profile = profile;
  if constexpr (tw::config::kAbsoluteIntentConnection) mapping->requestedIntent = intent;
  const int result = fill_mapping(context, profile, mapping.get());
  if (result != zylOK) return result;
  *out = mapping.release();
  return zylOK;
}
ZYL_GLOBAL_FORM(GetMappingFromProfile,
                (zylProfile * profile, uint32_t direction, uint16_t intent, void** out),
                (profile, direction, intent, out))

ZYL_API int ZYL_DisposeMapping(zylContext* context, void* mapping) {
  if (context == nullptr) return zylErrNoContext;
  // The record is returned to the context that allocated it.
  tw::ctx_free(context, mapping);
  return zylOK;
}
ZYL_GLOBAL_FORM(DisposeMapping, (void* mapping), (mapping))
