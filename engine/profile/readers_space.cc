// What the transform builder asks of one profile before building a
// mapping: its spaces and subclass, the tag (or private sequence) and model
// of a mapping, the white it adopts and its viewing conditions. Small tags
// ('wtpt', 'chad', 'view', 'lumi') shorter than the numbers read from them
// are malformed.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/matrix.h"
#include "profile/readers_internal.h"

namespace rd = tw::profile::readers;
using tw::four_cc;
using tw::profile::Bytes;

namespace {

zylProfile* as_profile(void* profile) { return static_cast<zylProfile*>(profile); }

// 2..15 for the n-colour spaces '2CLR'..'FCLR', else 0.
unsigned n_colour(uint32_t space) {
  // Example: '4CLR' keeps 'CLR' in its low three bytes and '4' in its high byte, giving 4. 'GCLR'
  // and '1CLR' give 0.
  if ((space & 0x00FFFFFFu) != 0x00434C52u) return 0;
  const char c = static_cast<char>(space >> 24);
  if (c >= '2' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

// Unknown spaces give 0, which checkInterpModel then compares with the tables' channel counts.
unsigned space_channels(uint32_t space) {
  switch (space) {
    case four_cc("GRAY"): return 1;
    case four_cc("RGB "):
    case four_cc("CMY "):
    case four_cc("Lab "):
    case four_cc("XYZ "):
    case four_cc("Luv "):
    case four_cc("YCbr"):
    case four_cc("Yxy "):
    case four_cc("HSV "):
    case four_cc("HLS "): return 3;
    case four_cc("CMYK"): return 4;
    default: return n_colour(space);
  }
}

// A small tag of at least `need` bytes, whole.
int read_small(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t need,
               tw::Owned<uint8_t>* data) {
  uint32_t size = 0;
  int result = rd::read_whole_tag(context, profile, signature, data, &size);
  if (result != zylOK) return result;
  return size >= need ? zylOK : zylErrMalformed;
}

// Callers have already ensured at+12 bytes through read_small's `need`. The view is sized to
// exactly that, and each value goes through rd::s15.
void xyz_at(const uint8_t* data, uint32_t at, float* xyz) {
  Bytes b(const_cast<uint8_t*>(data), at + 12);
  for (int i = 0; i < 3; ++i) xyz[i] = rd::s15(rd::s32(b, at + 4 * i));
}

// The payload block is always sizeof(zylPrivInfoFlagType) bytes and zero-filled, and the requested
// length is clipped to that size. A longer stored payload is therefore cut short, while a shorter
// one leaves the later fields zero. Callers compare *length with field offsets to tell which
// fields were actually stored.
int read_private_info(zylContext* context, zylProfile* profile, tw::Owned<uint8_t>* payload,
                      uint32_t* length) {
  *length = 0;
  int result = ZYL_GetPrivateInfo(context, profile, nullptr, length);
  if (result != zylOK) return result;
  tw::Owned<uint8_t> block = tw::ctx_new_array<uint8_t>(context, sizeof(zylPrivInfoFlagType));
  if (!block) return zylErrNoMemory;
  std::memset(block.get(), 0, sizeof(zylPrivInfoFlagType));
  if (*length > sizeof(zylPrivInfoFlagType)) *length = sizeof(zylPrivInfoFlagType);
  result = ZYL_GetPrivateInfo(context, profile, block.get(), length);
  if (result != zylOK) return result;
  *payload = std::move(block);
  return zylOK;
}

}  // namespace

// Decides the input and output spaces of the asked mapping kind from the header's device class.
// Links and abstract profiles always map data to PCS, and 'nmcl' is unsupported. 'spac' maps PCS
// to data for every kind except device-to-PCS, preview and gamut check. Other classes map PCS to
// data only for PCS-to-device. Preview maps PCS to PCS, and gamut check maps PCS to kGamutOut.
ZYL_INTERNAL int MV(getProfileSpace)(unsigned long* context, void* profile, unsigned long kind,
                                     unsigned long* inSpace, unsigned long* outSpace) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (inSpace == nullptr || outSpace == nullptr) return zylErrBadArgument;
  icHeader h;
  int result = rd::read_header(ctx, as_profile(profile), &h);
  if (result != zylOK) return result;
  const uint32_t data = h.colorSpace, pcs = h.pcs;
  // Reported as the output space of gamut-check mappings.
  constexpr uint32_t kGamutOut = 0xFF000001u;
  using tw::profile::MappingKind;
  const auto asked = static_cast<MappingKind>(kind);
  uint32_t in = data, out = pcs;
  switch (h.deviceClass) {
    case four_cc("nmcl"): return zylErrNotImplemented;
    case four_cc("abst"):
    case four_cc("link"): break;
    case four_cc("spac"):
      if (asked == MappingKind::kPreview) in = pcs, out = pcs;
      else if (asked == MappingKind::kGamutCheck) in = pcs, out = kGamutOut;
      else if (asked != MappingKind::kDeviceToPcs) in = pcs, out = data;
      break;
    default:
      if (asked == MappingKind::kPcsToDevice) in = pcs, out = data;
      else if (asked == MappingKind::kPreview) in = pcs, out = pcs;
      else if (asked == MappingKind::kGamutCheck) in = pcs, out = kGamutOut;
      break;
  }
  *inSpace = in;
  *outSpace = out;
  return zylOK;
}

// Classifies a header by device class and colour space. n-colour spaces count by their n, and 3 is
// accepted wherever RGB is. Classes that are not listed report zylErrClassNotUsable. A listed
// class whose space no branch accepts reports zylErrNotImplemented when the space carries every
// bit of 'CLR' in its low bytes, and zylErrMalformed otherwise.
ZYL_INTERNAL int MV(getSubClass)(const zylProfileInfo* header, unsigned long* subclass) {
  if (header == nullptr || subclass == nullptr) return zylErrBadArgument;
  const uint32_t cs = header->colorSpace;
  const unsigned n = n_colour(cs);
  using tw::profile::SubClass;
  SubClass sub = SubClass::kNone;
  switch (header->deviceClass) {
    // Input n-colour is accepted for 4..10 channels. Display n-colour is accepted only for 4, and
    // output colour for 3..10.
    case four_cc("scnr"):
      if (cs == four_cc("GRAY"))
        sub = SubClass::kInputGray;
      else if (cs == four_cc("RGB ") || n == 3)
        sub = SubClass::kInputRgb;
      else if (cs == four_cc("CMYK"))
        sub = SubClass::kInputCmyk;
      else if (n >= 4 && n <= 10) sub = SubClass::kNColor;
      break;
    case four_cc("mntr"):
      if (cs == four_cc("GRAY"))
        sub = SubClass::kDisplayGray;
      else if (cs == four_cc("RGB ") || n == 3)
        sub = SubClass::kDisplayRgb;
      else if (n == 4) sub = SubClass::kNColor;
      break;
    case four_cc("prtr"):
      if (cs == four_cc("GRAY"))
        sub = SubClass::kOutputGray;
      else if (cs == four_cc("RGB ") || cs == four_cc("CMY ") || cs == four_cc("CMYK") ||
               (n >= 3 && n <= 10))
        sub = SubClass::kOutputColor;
      break;
    case four_cc("spac"): sub = SubClass::kColorSpace; break;
    case four_cc("link"): sub = SubClass::kDeviceLink; break;
    case four_cc("abst"):
      if (cs == four_cc("Lab ") || cs == four_cc("XYZ ") || header->pcs == four_cc("Lab ") ||
          header->pcs == four_cc("XYZ "))
        sub = SubClass::kAbstract;
      else
        return zylErrMalformed;
      break;
    case four_cc("nmcl"): return zylErrNotImplemented;
    default: return zylErrClassNotUsable;
  }
  if (sub == SubClass::kNone)
    return (cs & 0x00434C52u) == 0x00434C52u ? zylErrNotImplemented : zylErrMalformed;
  *subclass = tw::profile::code(sub);
  return zylOK;
}

// Resolves a mapping's tag in order. First comes the override word for the intent, when
// privateInfo is given, the slot has an override and the word is nonzero; *isOverride is then -1.
// Next the slot's own tag, and then, only for per-intent slots, the family's first tag. The
// override path does not check that the tag exists.
ZYL_INTERNAL int MV(getSignature)(unsigned long* context, void* profile,
                                  const zylPrivInfoFlagType* privateInfo, unsigned long kind,
                                  unsigned long intentIndex, unsigned long* signature,
                                  long* isOverride) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (signature == nullptr || isOverride == nullptr) return zylErrBadArgument;
  tw::profile::MappingSlot slot{};
  if (!tw::profile::mapping_slot(static_cast<tw::profile::MappingKind>(kind), &slot))
    return zylErrBadArgument;
  const uint32_t family = slot.first_tag;
  const bool gamut = !slot.per_intent;
  const uint32_t wanted = slot.tag(intentIndex);
  // Override words exist for intents 0..2 of each family only.
  if (privateInfo != nullptr && slot.has_override(intentIndex)) {
    // A zero word means no override.
    const uint32_t override_word = privateInfo->override[slot.slot(intentIndex)];
    if (override_word != 0) {
      *signature = override_word;
      *isOverride = -1;
      return zylOK;
    }
  }
  *isOverride = 0;
  zylProfile* p = as_profile(profile);
  int result = rd::tag_present(ctx, p, wanted);
  if (result == zylOK) {
    *signature = wanted;
    return zylOK;
  }
  // Failures other than a missing tag, and every miss in a gamut slot, are returned without trying
  // the fall-back.
  if (result != zylErrTagNotFound || gamut) return result;
  result = rd::tag_present(ctx, p, family);
  if (result == zylOK) *signature = family;
  return result;
}

// All six matrix/TRC tags must be present; the first failure is returned.
ZYL_INTERNAL int MV(checkRGBMatrixModel)(unsigned long* context, void* profile) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  for (uint32_t sig : {four_cc("rTRC"), four_cc("gTRC"), four_cc("bTRC"), four_cc("rXYZ"),
                       four_cc("gXYZ"), four_cc("bXYZ")}) {
    int result = rd::tag_present(ctx, as_profile(profile), sig);
    if (result != zylOK) return result;
  }
  return zylOK;
}

// For each present A2B0..2 and B2A0..2 tag, the input count (A2B) or output count (B2A) must equal
// the channel count of the header's colour space. last ends as B2A2's presence result, and a
// missing B2A2 counts as success.
ZYL_INTERNAL int MV(checkInterpModel)(unsigned long* context, void* profile) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  zylProfile* p = as_profile(profile);
  icHeader h;
  int result = rd::read_header(ctx, p, &h);
  if (result != zylOK) return result;
  const unsigned channels = space_channels(h.colorSpace);
  unsigned in = 0, out = 0;
  int last = zylOK;
  const uint32_t sigs[6] = {four_cc("A2B0"), four_cc("A2B1"), four_cc("A2B2"),
                            four_cc("B2A0"), four_cc("B2A1"), four_cc("B2A2")};
  for (int i = 0; i < 6; ++i) {
    last = rd::tag_present(ctx, p, sigs[i]);
    if (last != zylOK) continue;
    tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
    uint32_t size = 0;
    result = rd::read_whole_tag(ctx, p, sigs[i], &data, &size);
    if (result != zylOK) return result;
    Bytes tag(data.get(), size);
    const uint32_t type = tag.host32(0);
    // Counts are read only from the four lookup-table types with at least 10 bytes; otherwise in
    // and out keep their previous values, which are zero before any table.
    if (size >= 10 && (type == rd::kMft1 || type == rd::kMft2 || type == rd::kMAB || type == rd::kMBA)) {
      in = tag.u8(8);
      out = tag.u8(9);
    }
    // Catches a type read past the end of a tag shorter than four bytes.
    if (!tag.ok()) return zylErrMalformed;
    if ((i < 3 ? in : out) != channels) return zylErrMalformed;
  }
  return last == zylErrTagNotFound ? zylOK : last;
}

namespace {

using tw::profile::MappingKind;
using tw::profile::MappingSlot;
using tw::profile::SubClass;
using tw::profile::TableModel;

// One model choice: the profile, its override words (null when the stored
// payload does not reach them), the intent index, and the three outputs.
struct ModelChoice {
  unsigned long* context;
  zylContext* ctx;
  void* profile;
  const zylPrivInfoFlagType* info;
  // intent 1 is index 0.
  unsigned long index;  // intent - 1
  unsigned long* signature;
  long* isOverride;
  // Written only through set_model, and only when a choice succeeds.
  unsigned long* tableModel;

  void set_model(TableModel model) { *tableModel = tw::profile::code(model); }
  int tag_present(uint32_t tag) { return rd::tag_present(ctx, as_profile(profile), tag); }
  // Passes unconditionally unless the build enables kCheckInterpModel.
  int check_lut_channels() {
    if constexpr (tw::config::kCheckInterpModel) return MV(checkInterpModel)(context, profile);
    return zylOK;
  }
  // The slot's tag (or its index-0 fall-back) or override. True when the
  // slot had one, so no model fall-back applies; *result is then the
  // answer, and otherwise the lookup's failure.
  bool lookup_table(MappingKind kind, int* result) {
    *result = MV(getSignature)(context, profile, info, static_cast<unsigned long>(kind), index,
                               signature, isOverride);
    // A failed lookup, meaning no tag and no override or a read error, returns false and leaves
    // the model undecided, so the caller can choose a fall-back by the error.
    if (*result != zylOK) return false;
    *result = check_lut_channels();
    if (*result == zylOK) set_model(TableModel::kLookupTable);
    return true;
  }
  // A fall-back model whose check passed.
  int fall_back(int check, TableModel model) {
    if (check == zylOK) set_model(model);
    return check;
  }
  // The preview kind without its tag: the model the profile would use,
  // and the answer that the preview mapping is absent.
  int preview_absent(TableModel model) {
    set_model(model);
    return zylErrMappingAbsent;
  }
};

// kNatural stands for the subclass's usual direction.
MappingKind resolve(MappingKind kind, MappingKind natural) {
  return kind == MappingKind::kNatural ? natural : kind;
}

// Input, display and output gray: a lookup table, else 'kTRC'.
int choose_gray(ModelChoice& c, MappingKind kind) {
  int result = zylOK;
  if (c.lookup_table(kind, &result)) return result;
  // 'kTRC' stands in only for device-to-PCS and PCS-to-device. The preview kind reports absent but
  // still names the gray model, and any other kind, gamut check among them, returns the lookup's
  // failure.
  if (kind == MappingKind::kDeviceToPcs || kind == MappingKind::kPcsToDevice)
    return c.fall_back(c.tag_present(four_cc("kTRC")), TableModel::kGrayTrc);
  if (kind == MappingKind::kPreview) return c.preview_absent(TableModel::kGrayTrc);
  return result;
}

// Input and display RGB: a lookup table, else the matrix/TRC tags (after
// any failure for the gamut check, only after a missing tag otherwise).
int choose_rgb(ModelChoice& c, MappingKind kind) {
  int result = zylOK;
  if (c.lookup_table(kind, &result)) return result;
  // Gamut check falls back to matrix/TRC after any failure and records the gamut variant of the
  // model.
  if (kind == MappingKind::kGamutCheck)
    return c.fall_back(MV(checkRGBMatrixModel)(c.context, c.profile), TableModel::kRgbMatrixGamut);
  if (kind == MappingKind::kPreview) return c.preview_absent(TableModel::kRgbMatrix);
  // Other failures, such as a read error, are returned rather than being masked by the matrix
  // model.
  if (result != zylErrTagNotFound) return result;
  return c.fall_back(MV(checkRGBMatrixModel)(c.context, c.profile), TableModel::kRgbMatrix);
}

// Input CMYK, colour space and n-colour profiles: a lookup table only.
int choose_table_only(ModelChoice& c, MappingKind kind) {
  int result = zylOK;
  if (c.lookup_table(kind, &result)) return result;
  if (kind == MappingKind::kPreview) return c.preview_absent(TableModel::kLookupTable);
  return result;
}

// Output colour profiles: the slot's override or tag, without the index-0
// fall-back of the input side.
int choose_output_color(ModelChoice& c, MappingKind kind) {
  MappingSlot slot{};
  const bool known = tw::profile::mapping_slot(kind, &slot);
  // The channel check and the model setting both come before the tag is located, so the model is
  // set even when no tag is then found.
  int result = c.check_lut_channels();
  if (result != zylOK) return result;
  c.set_model(TableModel::kLookupTable);
  if (known && c.info != nullptr && slot.has_override(c.index) &&
      c.info->override[slot.slot(c.index)] != 0) {
    *c.signature = c.info->override[slot.slot(c.index)];
    *c.isOverride = -1;
    return zylOK;
  }
  // A kind without a slot has tag 0 and is treated as missing.
  const uint32_t tag = known ? slot.tag(c.index) : 0;
  result = tag == 0 ? zylErrTagNotFound : c.tag_present(tag);
  if (result == zylOK) {
    *c.signature = tag;
    return zylOK;
  }
  // Only the preview kind turns a missing tag into zylErrMappingAbsent.
  if (result == zylErrTagNotFound && kind == MappingKind::kPreview) return zylErrMappingAbsent;
  return result;
}

// Device links and abstract profiles: the A2B override or tag of the
// intent, else of intent 0.
int choose_link_or_abstract(ModelChoice& c, SubClass sub, MappingKind kind) {
  // Device links answer only natural and device-to-PCS. Abstract profiles refuse device-to-PCS,
  // PCS-to-device and gamut check.
  if (sub == SubClass::kDeviceLink && kind != MappingKind::kNatural &&
      kind != MappingKind::kDeviceToPcs)
    return zylErrMappingKind;
  if (sub == SubClass::kAbstract &&
      (kind == MappingKind::kDeviceToPcs || kind == MappingKind::kPcsToDevice ||
       kind == MappingKind::kGamutCheck))
    return zylErrMappingKind;
  const unsigned first = static_cast<unsigned>(tw::profile::OverrideSlot::kA2B0);
  uint32_t over = 0;
  if (c.info != nullptr) {
    // The override for the intent is used when one exists, else the intent-0 word. For example,
    // index 1 with a zero A2B1 word uses the A2B0 word.
    over = c.index < tw::profile::kIntentsWithOverride ? c.info->override[first + c.index] : 0;
    if (over == 0) over = c.info->override[first];
  }
  if (over != 0) {
    *c.signature = over;
    *c.isOverride = -1;
  } else {
    // Example: intent 3 (index 2) gives 'A2B2'.
    const uint32_t wanted = four_cc("A2B0") + uint32_t(c.index);
    int result = c.tag_present(wanted);
    if (result == zylOK) {
      *c.signature = wanted;
    } else {
      // Any failure for the intent's tag, not only a missing tag, falls back to 'A2B0'.
      result = c.tag_present(four_cc("A2B0"));
      if (result != zylOK) return result;
      *c.signature = four_cc("A2B0");
    }
  }
  // *signature is already written when this check runs, so a failed check still leaves it set.
  int result = c.check_lut_channels();
  if (result != zylOK) return result;
  c.set_model(TableModel::kLookupTable);
  return zylOK;
}

}  // namespace

// Resets every output first, so an early failure reports zero signatures and an undecided model.
// It then reads the header and any private payload, classifies the profile, and hands off to the
// chooser for its subclass. The asked kind is resolved to that subclass's natural direction,
// except for links and abstract profiles. reverseSignature and reversePrivate are only reset here.
ZYL_INTERNAL int MV(getProfileSubClass)(unsigned long* context, void* profile,
                                        unsigned long* subclass, unsigned long kind,
                                        unsigned long intent, unsigned long* signature,
                                        long* isOverride, unsigned long* reverseSignature,
                                        long* reversePrivate, unsigned long* tableModel) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (subclass == nullptr || signature == nullptr || isOverride == nullptr ||
      reverseSignature == nullptr || reversePrivate == nullptr || tableModel == nullptr)
    return zylErrBadArgument;
  *reverseSignature = *signature = 0;
  *reversePrivate = *isOverride = 0;
  *tableModel = tw::profile::code(TableModel::kUndecided);
  zylProfile* p = as_profile(profile);
  icHeader h;
  int result = rd::read_header(ctx, p, &h);
  if (result != zylOK) return result;
  tw::Owned<uint8_t> payload(nullptr, tw::ContextDeleter{ctx});
  uint32_t payload_length = 0;
  result = read_private_info(ctx, p, &payload, &payload_length);
  // A profile without private info still classifies, and info then stays null.
  if (result != zylOK && result != zylErrTagNotFound) return result;
  // Override words are read only where the stored payload reaches them.
  const zylPrivInfoFlagType* info =
      payload && payload_length >= offsetof(zylPrivInfoFlagType, mappingFlags)
          ? reinterpret_cast<const zylPrivInfoFlagType*>(payload.get())
          : nullptr;
  result = MV(getSubClass)(&h, subclass);
  if (result != zylOK) return result;
  // A code outside 1..kLastSubClass ends the request as cancelled.
  if (*subclass == 0 || *subclass > tw::profile::kLastSubClass) return zylErrCancelled;
  const auto sub = static_cast<SubClass>(*subclass);
  const auto asked = static_cast<MappingKind>(kind);
  ModelChoice choice{context, ctx, profile, info, intent - 1, signature, isOverride, tableModel};

  switch (sub) {
    case SubClass::kInputGray:
    case SubClass::kDisplayGray:
      return choose_gray(choice, resolve(asked, MappingKind::kDeviceToPcs));
    case SubClass::kOutputGray:
      return choose_gray(choice, resolve(asked, MappingKind::kPcsToDevice));
    case SubClass::kInputRgb:
    case SubClass::kDisplayRgb:
      return choose_rgb(choice, resolve(asked, MappingKind::kDeviceToPcs));
    case SubClass::kInputCmyk:
    case SubClass::kColorSpace:
    case SubClass::kNColor:
      return choose_table_only(choice, resolve(asked, MappingKind::kDeviceToPcs));
    case SubClass::kOutputColor:
      return choose_output_color(choice, resolve(asked, MappingKind::kPcsToDevice));
    case SubClass::kDeviceLink:
    case SubClass::kAbstract:
      return choose_link_or_abstract(choice, sub, asked);
    default:
      return zylErrCancelled;
  }
}

// With source -1, 'wtpt' is read first. Any other source, or a missing 'wtpt', uses the header
// illuminant, while other read failures are returned. The result is scaled so Y sits near 100.
ZYL_INTERNAL int MV(GetMediaWhitePoint)(unsigned long* context, void* profile, float* white,
                                        long source) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (white == nullptr) return zylErrBadArgument;
  zylProfile* p = as_profile(profile);
  float xyz[3];
  bool have = false;
  if (source == -1) {
    tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
    int result = read_small(ctx, p, four_cc("wtpt"), 20, &data);
    if (result == zylOK) {
      xyz_at(data.get(), 8, xyz);
      have = true;
    } else if (result != zylErrTagNotFound) {
      return result;
    }
  }
  if (!have) {
    icHeader h;
    int result = rd::read_header(ctx, p, &h);
    if (result != zylOK) return result;
    for (int i = 0; i < 3; ++i) xyz[i] = rd::s15(h.illuminant[i]);
  }
  // Values whose Y is under 2 are treated as relative and multiplied by 100, so a Y of 1.0 becomes
  // 100; larger values pass unchanged.
  const float scale = xyz[1] < 2.0f ? 100.0f : 1.0f;
  for (int i = 0; i < 3; ++i) white[i] = xyz[i] * scale;
  return zylOK;
}

// 44 bytes hold the 8-byte head and nine four-byte values.
ZYL_INTERNAL int MV(GetChromaticAdaptation)(unsigned long* context, void* profile,
                                            float (*matrix)[3]) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (matrix == nullptr) return zylErrBadArgument;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  int result = read_small(ctx, as_profile(profile), four_cc("chad"), 44, &data);
  if (result != zylOK) return result;
  Bytes b(data.get(), 44);
  // The nine values fill the matrix row by row.
  for (int i = 0; i < 9; ++i) matrix[i / 3][i % 3] = rd::s15(rd::s32(b, 8 + 4 * i));
  return zylOK;
}

// Takes the header illuminant, since source 0 skips 'wtpt', on the scale GetMediaWhitePoint
// returns, and multiplies it by the inverse of the given adaptation matrix.
ZYL_INTERNAL int MV(UpdateWhite)(unsigned long* context, void* profile,
                                 const float (*matrix)[3], float* white) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (matrix == nullptr || white == nullptr) return zylErrBadArgument;
  float illuminant[3];
  int result = MV(GetMediaWhitePoint)(context, profile, illuminant, 0);
  if (result != zylOK) return result;
  float inverse[3][3];
  // Inverting a copy leaves the caller's matrix unchanged.
  MV(copyMtrx)(&inverse[0][0], &matrix[0][0]);
  // A singular adaptation matrix adapts nothing; the illuminant stands.
  if (MV(computeInvMtrx)(inverse) != zylOK) {
    std::memcpy(white, illuminant, sizeof illuminant);
    return zylOK;
  }
  // The product replaces the values in illuminant in place.
  MV(compute3x3M3x1)(&inverse[0][0], illuminant);
  std::memcpy(white, illuminant, sizeof illuminant);
  return zylOK;
}

// 32 bytes hold the 8-byte head, the illuminant's three values at 8 and the surround's three
// values at 20.
ZYL_INTERNAL int MV(GetViewingCondition)(unsigned long* context, void* profile,
                                         float* illuminant, float* surround) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (illuminant == nullptr || surround == nullptr) return zylErrBadArgument;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  int result = read_small(ctx, as_profile(profile), four_cc("view"), 32, &data);
  if (result != zylOK) return result;
  xyz_at(data.get(), 8, illuminant);
  xyz_at(data.get(), 20, surround);
  return zylOK;
}

// Only the Y of the result is used by GetCAMInfo.
ZYL_INTERNAL int MV(GetLuminance)(unsigned long* context, void* profile, float* luminance) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (luminance == nullptr) return zylErrBadArgument;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  int result = read_small(ctx, as_profile(profile), four_cc("lumi"), 20, &data);
  if (result != zylOK) return result;
  xyz_at(data.get(), 8, luminance);
  return zylOK;
}

// Without flag bit 0x8 and outside 'CRGB', returns the header illuminant and a fixed default
// record. Otherwise it first picks the white: the payload's stored media white, then the 'chad' or
// 'wtpt' route, or the header illuminant for a table model. It then fills the viewing parameters
// from the payload or from defaults. When the adapting luminance is still zero, it derives one
// from the 'view' and 'lumi' tags.
ZYL_INTERNAL int MV(GetCAMInfo)(unsigned long* context, unsigned long tableModel, void* profile,
                                unsigned long space, float* white, zylCAMInfo* cam,
                                unsigned long flags) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (white == nullptr || cam == nullptr) return zylErrBadArgument;
  zylProfile* p = as_profile(profile);
  const bool private_viewing = (flags & 0x8) != 0;
  const bool crgb = space == four_cc("CRGB");
  if (!private_viewing && !crgb) {
    int result = MV(GetMediaWhitePoint)(context, profile, white, 0);
    if (result != zylOK) return result;
    *cam = zylCAMInfo{0, 0, 0.0f, 0.0f, 1, 1.0f, 0};
    return zylOK;
  }
  tw::Owned<uint8_t> payload(nullptr, tw::ContextDeleter{ctx});
  uint32_t length = 0;
  int result = read_private_info(ctx, p, &payload, &length);
  if (result == zylErrNoMemory) return result;
  // Eight bytes are enough to read privateVersion; deeper fields are gated by version and length
  // below. Any failure except running out of memory leaves info null.
  const zylPrivInfoFlagType* info =
      payload && length >= 8 ? reinterpret_cast<const zylPrivInfoFlagType*>(payload.get()) : nullptr;
  const uint32_t version = info ? info->privateVersion : 0;

  // Applies the inverse 'chad' to the illuminant when the tag is readable, else reads 'wtpt' and
  // falls back to the header illuminant.
  auto adaptation_route = [&]() -> int {
    float chad[3][3];
    if (MV(GetChromaticAdaptation)(context, profile, chad) == zylOK)
      return MV(UpdateWhite)(context, profile, chad, white);
    return MV(GetMediaWhitePoint)(context, profile, white, -1);
  };
  // A stored white is used only when all three words are nonzero. The words are fixed point scaled
  // by 100, so 65536 gives 100.
  if (info && version > 0x01040000u && length > 244 && info->mediaWhite[0] != 0 &&
      info->mediaWhite[1] != 0 && info->mediaWhite[2] != 0) {
    for (int i = 0; i < 3; ++i) white[i] = static_cast<float>(info->mediaWhite[i] / 65536.0 * 100.0);
  } else if (info && version > 0x01040000u) {
    result = adaptation_route();
  } else if (tableModel != 0) {
    result = MV(GetMediaWhitePoint)(context, profile, white, 0);
  } else {
    result = adaptation_route();
  }
  if (result != zylOK) return result;
  // These fixed values replace whatever white was chosen above.
  if (crgb && info && version <= 0x0107FFFFu) {
    white[0] = 95.05f;
    white[1] = 100.0f;
    white[2] = 108.91f;
  }
  // Only 'CRGB' requests without the 0x8 bit reach this point, and they get a fixed record.
  if (!private_viewing) {
    *cam = zylCAMInfo{3, 0, 0.0f, 0.0f, 1, 1.0f, 1};
    return zylOK;
  }
  cam->options = 0;
  cam->surround = 1;
  cam->modelFlag = 0;
  // Viewing words are read only when the stored payload reaches the end of the viewing array.
  const uint64_t viewing_end = offsetof(zylPrivInfoFlagType, viewing) + sizeof info->viewing;
  if (info && version > 0x0107FFFFu && length >= viewing_end) {
    cam->model = info->viewing[0];
    cam->options = info->viewing[1];
    // Luminance, background and white mix are fixed point over 65536.
    cam->adaptingLuminance = static_cast<float>(info->viewing[2] / 65536.0);
    cam->background = static_cast<float>(info->viewing[3] / 65536.0);
    cam->surround = info->viewing[4];
    cam->whiteMix = static_cast<float>(info->viewing[5] / 65536.0);
    cam->modelFlag = info->viewing[6];
  } else if (info) {
    cam->model = 3;
    cam->adaptingLuminance = 0.0f;
    cam->background = 0.0f;
    cam->whiteMix = 1.0f;
    cam->modelFlag = 1;
  } else {
    cam->model = 0;
    cam->adaptingLuminance = 0.0f;
    cam->background = 0.0f;
    cam->whiteMix = 1.0f;
  }
  // A nonzero adapting luminance from the payload is final; zero asks the profile's 'view' and
  // 'lumi' tags.
  if (cam->adaptingLuminance != 0.0f) return zylOK;
  float illuminant[3], surround[3];
  const bool view = MV(GetViewingCondition)(context, profile, illuminant, surround) == zylOK;
  float lumi[3];
  bool have_lumi = false;
  if constexpr (tw::config::kLuminanceFromProfile)
    have_lumi = MV(GetLuminance)(context, profile, lumi) == zylOK;
  if (view) {
    float ratio;
    if (tableModel != 0) {
      // Example: an illuminant Y of 80 with a surround Y of 16 gives a luminance of 16 and a ratio
      // of 0.2.
      cam->adaptingLuminance = static_cast<float>(0.2 * illuminant[1]);
      ratio = static_cast<float>(double(surround[1]) / illuminant[1]);
    } else {
      if constexpr (tw::config::kLuminanceFromProfile) {
        // Without a 'lumi' tag the luminance is 16, so the ratio divides the surround Y by 80.
        cam->adaptingLuminance = have_lumi ? static_cast<float>(0.2 * lumi[1]) : 16.0f;
        ratio = static_cast<float>(double(surround[1]) / (5.0 * cam->adaptingLuminance));
      } else {
        cam->adaptingLuminance = 16.0f;
        ratio = static_cast<float>(double(surround[1]) / 80.0);
      }
    }
    cam->background = 20.0f;
    // The ratio picks the surround: 0.2 or more gives 1, above 0.06 gives 2, and anything else,
    // 0.06 itself included, gives 3. Example: a ratio of 0.1 gives 2.
    if (ratio >= 0.2f) cam->surround = 1;
    else if (ratio > 0.06f && ratio < 0.2f) cam->surround = 2;
    else cam->surround = 3;
  } else if (tableModel == 0 && have_lumi) {
    // Without 'view', only a matrix-model side with 'lumi' derives a luminance. A table side keeps
    // zero, which GetProfileCAMInfo then fills with defaults.
    cam->adaptingLuminance = static_cast<float>(0.2 * lumi[1]);
    cam->background = 20.0f;
  }
  return zylOK;
}

// Reads the private table under `key` in two calls and requires its first word to equal
// expectedId. Bytes 8 and 10 must be 1, and bytes 9 and 11 give the input and output bit depths.
// The 2^in_bits entries, each (out_bits+7)/8 bytes wide, are copied from offset 16 into a new
// block the caller owns.
ZYL_INTERNAL int MV(GetBgUcrTable)(unsigned long* context, void* profile,
                                   unsigned long expectedId, unsigned long key,
                                   unsigned char** table, unsigned long* entries,
                                   unsigned short* bytesPerEntry) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (table == nullptr || entries == nullptr || bytesPerEntry == nullptr) return zylErrBadArgument;
  *table = nullptr;
  zylProfile* p = as_profile(profile);
  uint32_t length = 0;
  int result = ZYL_GetPITable(ctx, p, static_cast<uint32_t>(key), nullptr, &length);
  if (result != zylOK) return result;
  // Tables of 271 bytes or fewer are refused before the block is allocated.
  if (length <= 271) return zylErrMalformed;
  tw::Owned<uint8_t> pi = tw::ctx_new_array<uint8_t>(ctx, length);
  if (!pi) return zylErrNoMemory;
  result = ZYL_GetPITable(ctx, p, static_cast<uint32_t>(key), pi.get(), &length);
  if (result != zylOK) return result;
  Bytes b(pi.get(), length);
  // A table under the key but with another identifier is reported as a bad argument, not as
  // malformed.
  if (b.host32(0) != expectedId) return zylErrBadArgument;
  if (b.u8(8) != 1 || b.u8(10) != 1) return zylErrMalformed;
  // A one-dimensional table of at most 2^16 entries of at most 2 bytes,
  // all of which must be present after the 16-byte head.
  const unsigned in_bits = b.u8(9), out_bits = b.u8(11);
  if (!b.ok()) return zylErrMalformed;
  if (in_bits < 1 || in_bits > 16 || out_bits < 1 || out_bits > 16) return zylErrMalformed;
  // Example: 8 input bits and 12 output bits give 256 entries of 2 bytes, 512 in all.
  const uint32_t n = 1u << in_bits;
  const uint16_t width = static_cast<uint16_t>((out_bits + 7) / 8);
  const uint64_t bytes = uint64_t(n) * width;
  if (!b.has(16, bytes)) return zylErrMalformed;
  tw::Owned<uint8_t> out = tw::ctx_new_array<uint8_t>(ctx, static_cast<size_t>(bytes));
  if (!out) return zylErrNoMemory;
  std::memcpy(out.get(), pi.get() + 16, static_cast<size_t>(bytes));
  *entries = n;
  *bytesPerEntry = width;
  *table = out.release();
  return zylOK;
}

ZYL_INTERNAL int MV(GetProfileCAMInfo)(unsigned long* context, viewingCondition* record,
                                       void* profile, unsigned long space,
                                       unsigned long tableModel, unsigned long /*reserved*/,
                                       unsigned long flags) {
  // Only null is tested here; GetCAMInfo converts and checks the context itself.
  if (context == nullptr) return zylErrNoContext;
  if (record == nullptr) return zylErrBadArgument;
  float white[3] = {0, 0, 0};
  int result = MV(GetCAMInfo)(context, tableModel, profile, space, white, &record->camInfo, flags);
  if (result != zylOK) return result;
  for (int i = 0; i < 3; ++i) record->white[i] = white[i];
  // Conditions the profile leaves open get the defaults of a table-evaluated
  // (printed) side or of a matrix/TRC (display) side.
  if (record->camInfo.adaptingLuminance == 0.0f) {
    record->camInfo.adaptingLuminance = tableModel != 0 ? 47.746483f : 16.0f;
    record->camInfo.background = 20.0f;
  }
  return zylOK;
}
