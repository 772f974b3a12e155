// The words the transform builder and the profile readers share about one
// profile: its subclass, the kind of mapping asked of it, the model that
// evaluates the mapping and the override slot of the private information
// that can replace the mapping's tag. The readers' exported functions keep
// their unsigned long arguments (their linked names are the ABI); these
// names say what the numbers in them mean.
#ifndef TW_ENGINE_PROFILE_VOCABULARY_H
#define TW_ENGINE_PROFILE_VOCABULARY_H

#include <cstdint>

#include "frame/four_cc.h"

namespace tw::profile {

// Subclass of a profile, from its device class and data colour space.
enum class SubClass : unsigned long {
  kNone = 0,
  kInputGray = 1,
  kInputRgb = 2,  // 'RGB ' or '3CLR'
  kInputCmyk = 3,
  kDisplayGray = 4,
  kDisplayRgb = 5,
  kOutputGray = 6,
  kOutputColor = 7,  // 'RGB ', 'CMY ', 'CMYK', '3CLR'..'ACLR'
  kColorSpace = 8,
  kDeviceLink = 9,
  kAbstract = 10,
  kNColor = 11,  // input 4..10 colours, display 4 colours
};
inline constexpr unsigned long kLastSubClass = 11;

// The mapping asked of a profile (the direction word of a mapping
// descriptor). kNatural is resolved per subclass.
enum class MappingKind : unsigned long {
  kNatural = 1,
  kDeviceToPcs = 2,
  kPcsToDevice = 3,
  kPreview = 4,  // PCS to PCS
  kGamutCheck = 5,
};

// How the chosen mapping is evaluated.
enum class TableModel : unsigned long {
  kUndecided = 0,
  kRgbMatrix = 1,       // rXYZ, gXYZ, bXYZ with rTRC, gTRC, bTRC
  kLookupTable = 2,     // the chosen A2Bn, B2An, pren or 'gamt' tag
  kGrayTrc = 3,         // 'kTRC'
  kRgbMatrixGamut = 4,  // matrix/TRC for a gamut check
};

// Override words of the private information: one per intent 0..2 of the
// A2B, B2A and preview families, and one for the gamut tag. A non-zero word
// names a private operation sequence that replaces the slot's tag.
enum class OverrideSlot : unsigned {
  kA2B0 = 0,
  kB2A0 = 3,
  kPre0 = 6,
  kGamt = 9,
};
inline constexpr unsigned kOverrideSlots = 10;
inline constexpr unsigned long kIntentsWithOverride = 3;

// The tag family and override slot of a mapping kind: kind 2 'A2B0'.., 3
// 'B2A0'.., 4 'pre0'.., 5 'gamt' (one tag, intent ignored). False for any
// other kind.
struct MappingSlot {
  uint32_t first_tag;
  OverrideSlot first_slot;
  bool per_intent;  // false for the gamut tag

  // The tag of intent index i (the family's first tag for the gamut kind).
  constexpr uint32_t tag(unsigned long i) const {
    return per_intent ? first_tag + static_cast<uint32_t>(i) : first_tag;
  }
  // The override word index of intent index i; only meaningful when
  // has_override(i).
  constexpr unsigned slot(unsigned long i) const {
    return static_cast<unsigned>(first_slot) + (per_intent ? static_cast<unsigned>(i) : 0u);
  }
  constexpr bool has_override(unsigned long i) const {
    return !per_intent || i < kIntentsWithOverride;
  }
};

constexpr bool mapping_slot(MappingKind kind, MappingSlot* out) {
  switch (kind) {
    case MappingKind::kDeviceToPcs: *out = {four_cc("A2B0"), OverrideSlot::kA2B0, true}; return true;
    case MappingKind::kPcsToDevice: *out = {four_cc("B2A0"), OverrideSlot::kB2A0, true}; return true;
    case MappingKind::kPreview: *out = {four_cc("pre0"), OverrideSlot::kPre0, true}; return true;
    case MappingKind::kGamutCheck: *out = {four_cc("gamt"), OverrideSlot::kGamt, false}; return true;
    default: return false;
  }
}

constexpr unsigned long code(SubClass v) { return static_cast<unsigned long>(v); }
constexpr unsigned long code(TableModel v) { return static_cast<unsigned long>(v); }

// The same words as the plain numbers the uint32_t fields of mapping
// records and descriptors hold, for the builder's comparisons; and the
// model word and creation flags of a mapping, which the profile readers
// receive but never interpret. `using namespace tw::profile::words` brings
// them into a builder file.
namespace words {

// Direction of a mapping record (MappingKind). A record made from a
// descriptor still holds the natural direction when a caller passed it.
inline constexpr uint32_t kNaturalDirection = 1;
inline constexpr uint32_t kDeviceToPcs = 2;
inline constexpr uint32_t kPcsToDevice = 3;
inline constexpr uint32_t kPcsToPcs = 4;  // preview
inline constexpr uint32_t kGamutCheck = 5;
static_assert(kPcsToPcs == static_cast<uint32_t>(MappingKind::kPreview), "one direction word");
static_assert(kNaturalDirection == static_cast<uint32_t>(MappingKind::kNatural), "one direction word");

inline constexpr uint32_t kDeviceLinkSubclass = static_cast<uint32_t>(SubClass::kDeviceLink);

// Model word of a mapping record: which builder turns it into items.
inline constexpr uint32_t kModelMatrixTrc = 0;
inline constexpr uint32_t kModelLut = 1;       // one lookup-table tag
inline constexpr uint32_t kModelSequence = 9;  // a private operation sequence
inline constexpr uint32_t kModelGray = 18;
inline constexpr uint32_t kModelMatrixGamut = 22;
// Any model that is not matrix-like, as the connection between two
// mappings sees it; also the "previous model" before the first mapping.
inline constexpr uint32_t kModelTableBased = 31;

// Creation flags of a transform. unsigned long like the flag arguments, so
// that clearing a bit with ~ keeps the upper word of a 64-bit argument.
inline constexpr unsigned long kFlagDraft = 0x1;
inline constexpr unsigned long kFlagCompose = 0x2;
// Both bits that ask for a composed (sampled) transform rather than a list
// of items: compose itself, and draft, which composes on a coarse grid.
inline constexpr unsigned long kFlagsComposeOrDraft = kFlagDraft | kFlagCompose;
inline constexpr unsigned long kFlagFloat = 0x4;
inline constexpr unsigned long kFlagPrivateViewing = 0x8;
inline constexpr unsigned long kFlagHighQuality = 0x10;
inline constexpr unsigned long kFlagLargeGrid = 0x20;

}  // namespace words

}  // namespace tw::profile

#endif
