// Generation of colour-space arrays and rendering dictionaries: the
// construction list of the profile's mapping, the road (analytic items, or
// a sampled table of the bound transform), and the assembly of header,
// fragments and closing words into one block.
#include <cmath>
#include <cstring>

#include "frame/frame.h"
#include "postscript/ps_append.h"
#include "postscript/ps_generate.h"
#include "postscript/ps_owners.h"
#include "postscript/ps_sampled.h"
#include "profile/readers_internal.h"

#include "profile/vocabulary.h"
#include "xform/connection.h"
#include "xform/list_passes.h"

namespace {

using tw::four_cc;
using tw::postscript::ListOwner;
using tw::postscript::MappingOwner;

using namespace tw::profile::words;

// Side selectors: 1 asks for the device-to-PCS mapping of a colour-space array, and 2 for the
// PCS-to-device mapping of a rendering dictionary.
constexpr uint32_t kSideColorSpace = 1;
constexpr uint32_t kSideRendering = 2;

// The D50 white scaled to Y = 100. createPS2XformList uses it as the white of the PCS end.
const float kD50[3] = {96.42f, 100.0f, 82.49f};

// The private information payload: 300 bytes at most, its version in word 1
// and the flag words of A2B0..A2B2 and B2A0..B2A2 in words 15..20.
constexpr uint32_t kPrivateInfoBytes = 300;
// The flag words are read only when payload word 1 is strictly greater than this value.
constexpr uint32_t kPrivateFlagsVersion = 0x0104ffff;
// Intents 1..3 select words 15..17 on the colour-space side and 18..20 on the rendering side.
constexpr uint32_t kWordA2B0 = 15;
constexpr uint32_t kWordB2A0 = 18;

// One fragment block per list item or table operation, plus the fixed
// stages; more than this can never be produced, and a full table is
// refused rather than overrun.
constexpr int kMaxFragments = ZYL_MAX_OPERATIONS + 4;

// Each slot holds one fragment text allocated from the context. The destructor frees slots
// 0..count-1. The entries counter is shared and accumulated by every writer, then handed to the
// header writer.
struct Fragments {
  zylContext* context;
  char* text[kMaxFragments] = {};
  uint32_t length[kMaxFragments] = {};
  int count = 0;
  uint32_t entries = 0;
  explicit Fragments(zylContext* c) : context(c) {}
  ~Fragments() {
    for (int k = 0; k < count; ++k) tw::ctx_free(context, text[k]);
  }
  Fragments(const Fragments&) = delete;
  Fragments& operator=(const Fragments&) = delete;
  // Runs a fragment writer into the next slot.
  template <class Write>
  int add(Write write) {
    if (count == kMaxFragments) return zylErrListFull;
    // count advances only after the writer succeeds, so assemble and the destructor see only
    // completed slots.
    int rc = write(&text[count], &length[count], &entries);
    if (rc != zylOK) return rc;
    ++count;
    return zylOK;
  }
};

// memcpy allows a word at any byte offset; the value is taken in host byte order.
uint32_t payload_word(const uint8_t* payload, uint32_t word) {
  uint32_t v;
  std::memcpy(&v, payload + 4 * word, 4);
  return v;
}

// Flags 0x10 and 0x20 from the private flag word of the mapping's intent.
// A profile without private information (or with an older format) changes
// nothing; running out of memory on the way is an error, not a profile
// without flags: carrying on would quietly give a smaller table.
int read_private_flags(zylContext* context, zylProfile* profile, uint32_t side, uint32_t intent,
                       uint32_t* flags) {
  // Zeroed so that any bytes the reader does not fill read as zero.
  auto payload = tw::ctx_new_array<uint8_t>(context, kPrivateInfoBytes);
  if (!payload) return zylErrNoMemory;
  std::memset(payload.get(), 0, kPrivateInfoBytes);
  uint32_t got = kPrivateInfoBytes;
  const int rc = ZYL_GetPrivateInfo(context, profile, payload.get(), &got);
  // Only running out of memory is passed on. Any other failure, such as a missing tag, leaves the
  // flags as they were and counts as success.
  if (rc == zylErrNoMemory) return rc;
  if (rc != zylOK) return zylOK;
  if (intent < 1 || intent > 3) return zylOK;
  // For example, the rendering side with intent 2 reads word 19, which needs got to be at least 80
  // bytes.
  const uint32_t word = (side == kSideColorSpace ? kWordA2B0 : kWordB2A0) + intent - 1;
  // A short payload has no flag words: they are read only where written.
  if (got > kPrivateInfoBytes || got < 4 * (word + 1)) return zylOK;
  if (payload_word(payload.get(), 1) <= kPrivateFlagsVersion) return zylOK;
  const uint32_t w = payload_word(payload.get(), word);
  // Only these two bits are copied, and only ever set: flags the caller already holds are never
  // cleared here.
  if (w & kFlagLargeGrid) *flags |= kFlagLargeGrid;
  if (w & kFlagHighQuality) *flags |= kFlagHighQuality;
  return zylOK;
}

// Whether a matrix/TRC profile's adaptation needs the sampled road.
int matrix_needs_table(unsigned long* context, zylProfile* profile, uint32_t* flags,
                       int32_t* table_flag) {
  // A profile without the private information tag forces the private viewing flag on. Without that
  // flag the analytic road stands.
  uint32_t size = 0;
  if (ZYL_GetPrivateInfo(tw::as_context(context), profile, nullptr, &size) == zylErrTagNotFound)
    *flags |= kFlagPrivateViewing;
  if (!(*flags & kFlagPrivateViewing)) return zylOK;
  float white[3];
  zylCAMInfo cam{};
  int rc = MV(GetCAMInfo)(context, 0, profile, four_cc("XYZ "), white, &cam, *flags);
  if (rc != zylOK) return rc;
  // L1 distance from the D50 white. A white of 95.05, 100, 108.88 gives about 1.37 + 0 + 26.39 =
  // 27.76, which is at least 3, so the table road is chosen unless the CAM model is 1 or 2.
  const double d = std::fabs(white[0] - 96.42) + std::fabs(white[1] - 100.0) +
                   std::fabs(white[2] - 82.49);
  if (d >= 3.0) {
    // table_flag is only ever set to -1 here; the caller must clear it beforehand.
    if (cam.model != 1 && cam.model != 2) *table_flag = -1;
  } else if (cam.model == 4 || cam.model == 5 || (cam.model == 3 && cam.options == 1)) {
    *table_flag = -1;
  }
  return zylOK;
}

}  // namespace

// Walks the mappings in order. Before each mapping whose direction is not device-to-PCS, while the
// current space is known, it inserts the conversion from the current space. It then appends the
// mapping's own items and carries that mapping's destination space, white and CAM info on to the
// next one. An optional final conversion reaches destinationSpace. The list goes to the caller
// only on success; otherwise the owner disposes of it.
int MV(buildPS2XformList)(unsigned long* context, zylXformListType** list,
                          zylProfileMapping** mappings, uint32_t count, uint32_t flags,
                          float* sourceWhite, float* destinationWhite, uint32_t sourceSpace,
                          uint32_t destinationSpace) {
  if (context == nullptr) return zylErrNoContext;
  if (list == nullptr || mappings == nullptr || count == 0 || sourceWhite == nullptr ||
      destinationWhite == nullptr)
    return zylErrBadArgument;
  *list = nullptr;
  ListOwner owner{context};
  if (!tw::xform::allocate_list(owner)) return zylErrNoMemory;
  zylXformListType* l = owner.list;
  // A source space of 0 falls back to the first mapping's own source space.
  l->firstSrcSpace = sourceSpace != 0 ? sourceSpace : mappings[0]->srcSpace;
  l->privMode = (flags & kFlagPrivateViewing) ? 2 : 1;
  int index = 0;
  // A current space of 0 suppresses the conversion in front of the first mapping.
  uint32_t current = sourceSpace;
  // A Lab end is the sampled road's: the list is bound into a transform
  // rather than written item by item.
  const bool sampled = sourceSpace == four_cc("Lab ") || destinationSpace == four_cc("Lab ");
  zylCAMInfo previous{};
  uint32_t previous_model = 0;
  float white[3];
  // The running white starts at the source white, and GetCAMInfo overwrites it after each mapping.
  std::memcpy(white, sourceWhite, sizeof white);
  for (uint32_t m = 0; m < count; ++m) {
    zylProfileMapping* map = mappings[m];
    if (map == nullptr) return zylErrBadArgument;
    const uint32_t model = map->model;
    // Returning here leaves items already added in the list, and the owner frees them along with
    // it.
    if (model != kModelMatrixTrc && model != kModelLut && model != kModelSequence &&
        model != kModelGray)
      return zylErrUnsupported;
    const zylMappingDescriptor desc = tw::xform::descriptor_of(*map);
    // LUT and sequence mappings query their CAM info in table form (1); the others use 0.
    const unsigned long table_model = (model == kModelLut || model == kModelSequence) ? 1 : 0;
    const int first = index;
    int rc = zylOK;
    if (map->direction != kDeviceToPcs && current != 0) {
      float side_white[3];
      zylCAMInfo side_cam{};
      rc = MV(GetCAMInfo)(context, table_model, map->profile, map->srcSpace, side_white,
                          &side_cam, flags);
      if (rc != zylOK) return rc;
      rc = MV(mappingColorSpace)(l->items, &index, current, map->srcSpace, white, side_white,
                                 &previous, &side_cam, previous_model, model, flags, nullptr);
      if (rc != zylOK) return rc;
    }
    switch (model) {
      case kModelMatrixTrc:
        // The analytic writers read the tone curves as 256 entries of 8
        // bits. Bound into a transform, that form carries linear light in 8
        // bits between curve and matrix, and everything below a few percent
        // of the white falls on a handful of codes (sRGB 16, 32, 16 lost
        // half its lightness and all its chroma). A list that is sampled is
        // built as a transform's own matrix/TRC side.
        if (sampled)
          rc = MV(mappingMtrxModel)(context, l->items, &index, map->profile, desc, flags, nullptr,
                                    nullptr, 0, nullptr, 0);
        else
          rc = MV(mappingPS2MtrxModel)(context, l->items, &index, map->profile, desc, flags);
        break;
      case kModelLut:
        // The two booleans report whether the destination and the source of the mapping are XYZ.
        rc = MV(mappingIntrpModel)(context, l->items, &index, map->profile, desc, nullptr,
                                   map->dstSpace == four_cc("XYZ "),
                                   map->srcSpace == four_cc("XYZ "));
        break;
      case kModelSequence:
        rc = MV(mappingSequenceModel)(context, l->items, &index, map->profile, desc, nullptr,
                                      map->privSeqId);
        break;
      default:
        rc = MV(mappingGrayModel)(context, l->items, &index, map->profile, desc, flags,
                                  map->srcSpace, map->dstSpace);
        break;
    }
    if (rc != zylOK) return rc;
    // Only items added for this mapping, from first up to index, are marked alive.
    for (int k = first; k < index; ++k) l->alive[k] = -1;
    l->count = static_cast<uint16_t>(index);
    current = map->dstSpace;
    // Fills previous and the running white from the CAM info of this mapping's destination side,
    // for the next conversion.
    rc = MV(GetCAMInfo)(context, table_model, map->profile, current, white, &previous, flags);
    if (rc != zylOK) return rc;
    previous_model = model;
  }
  if (destinationSpace != 0) {
    zylCAMInfo next{};
    const int first = index;
    int rc = MV(mappingColorSpace)(l->items, &index, current, destinationSpace, white,
                                   destinationWhite, &previous, &next, previous_model, 0, flags,
                                   nullptr);
    if (rc != zylOK) return rc;
    for (int k = first; k < index; ++k) l->alive[k] = -1;
    l->count = static_cast<uint16_t>(index);
  }
  // The list's final space is destinationSpace when given, otherwise the last mapping's
  // destination.
  l->curSpace = destinationSpace != 0 ? destinationSpace : mappings[count - 1]->dstSpace;
  l->lastDirection = mappings[count - 1]->direction;
  *list = owner.release();
  return zylOK;
}

// Fetches the profile mapping for the side and reads the private flags. It then chooses between
// the analytic road (XYZ connection) and the sampled road (Lab connection), builds a one-mapping
// list and runs the three list passes in order. *flags is written back only when all three passes
// succeed.
int MV(createPS2XformList)(unsigned long* context, zylProfile* profile, uint32_t intent,
                           zylXformListType** list, uint32_t side, int32_t* sequenceFlag,
                           int32_t* tableFlag, uint32_t* flags) {
  if (context == nullptr) return zylErrNoContext;
  if (list == nullptr || sequenceFlag == nullptr || tableFlag == nullptr || flags == nullptr ||
      (side != kSideColorSpace && side != kSideRendering))
    return zylErrBadArgument;
  zylContext* ctx = tw::as_context(context);
  *list = nullptr;
  MappingOwner mapping{ctx};
  int rc = ZYL_GetMappingFromProfile(ctx, profile,
                                     side == kSideColorSpace ? kDeviceToPcs : kPcsToDevice,
                                     static_cast<uint16_t>(intent), &mapping.mapping);
  if (rc != zylOK) return rc;
  auto* map = static_cast<zylProfileMapping*>(mapping.mapping);
  // The flag word is chosen by the mapping's own intent, not by the requested one.
  rc = read_private_flags(ctx, profile, side, map->intent, flags);
  if (rc != zylOK) return rc;
  // A gray mapping's privMode is ignored; for the others, 2 forces private viewing on and 1 forces
  // it off.
  if (map->model != kModelGray) {
    if (map->privMode == 2) *flags |= kFlagPrivateViewing;
    if (map->privMode == 1) *flags &= ~kFlagPrivateViewing;
  }
  const uint32_t pcs = side == kSideColorSpace ? map->dstSpace : map->srcSpace;
  switch (map->model) {
    case kModelLut:
      *tableFlag = -1;
      break;
    case kModelMatrixTrc:
      if (pcs != four_cc("XYZ ")) {
        *tableFlag = -1;
      } else {
        rc = matrix_needs_table(context, profile, flags, tableFlag);
        if (rc != zylOK) return rc;
      }
      break;
    case kModelSequence:
      *sequenceFlag = -1;
      break;
    case kModelGray:
      // Gray is supported only with an XYZ connection, and high quality is always dropped for it.
      if (pcs != four_cc("XYZ ")) return zylErrNotImplemented;
      *flags &= ~kFlagHighQuality;
      break;
    default:
      return zylErrMappingKind;
  }
  // The analytic writers read 256-entry 8-bit tables: high-quality tables
  // are a sampled-road matter.
  const bool sampled = *sequenceFlag != 0 || *tableFlag != 0;
  if (!sampled) *flags &= ~kFlagHighQuality;
  const uint32_t connection = sampled ? four_cc("Lab ") : four_cc("XYZ ");
  // Negative components stand for the device end's white, next to the D50 PCS end.
  float none[3] = {-1.0f, -1.0f, -1.0f};
  float d50[3] = {kD50[0], kD50[1], kD50[2]};
  zylXformListType* built = nullptr;
  // The colour-space side converts from the device to the connection; the rendering side converts
  // from the connection to the device.
  if (side == kSideColorSpace)
    rc = MV(buildPS2XformList)(context, &built, &map, 1, *flags, none, d50, 0, connection);
  else
    rc = MV(buildPS2XformList)(context, &built, &map, 1, *flags, d50, none, connection, 0);
  if (rc != zylOK) return rc;
  ListOwner owner{context};
  owner.list = built;
  // The passes work on an unsigned long copy, which is narrowed back to 32 bits only after all of
  // them succeed.
  unsigned long pass_flags = *flags;
  rc = MV(adjustHQXformList)(context, built, &pass_flags);
  // Each pass runs only if the previous one succeeded: adjust high quality, then optimize, then
  // adjust precision.
  if (rc == zylOK) rc = MV(optimizeXformList)(context, built, pass_flags);
  if (rc == zylOK) rc = MV(adjustPrecXformList)(context, built);
  if (rc != zylOK) return rc;
  *flags = static_cast<uint32_t>(pass_flags);
  *list = owner.release();
  return zylOK;
}

namespace {

// Joins header, fragments and closing words into one block.
int assemble(zylContext* context, const char* header, uint32_t header_length,
             const Fragments& fragments, const char* closing, char** text, uint32_t* length) {
  // The sum is kept in 64 bits, so very long fragments cannot wrap it before the limit check. No
  // terminating NUL is counted.
  uint64_t total = header_length + std::strlen(closing);
  for (int k = 0; k < fragments.count; ++k) {
    if (fragments.text[k] == nullptr) return zylErrMissing;
    total += fragments.length[k];
  }
  if (total > UINT32_MAX - 1) return zylErrNoMemory;
  auto block = tw::ctx_new_array<char>(context, static_cast<size_t>(total));
  if (!block) return zylErrNoMemory;
  // The capacity is exactly the computed total, so any refused piece or any shortfall is reported
  // as malformed. The owner then frees the block.
  tw::postscript::TextAppender out(block.get(), static_cast<uint32_t>(total));
  out.put(header, header_length);
  for (int k = 0; k < fragments.count; ++k) out.put(fragments.text[k], fragments.length[k]);
  out.put(closing);
  if (out.failed() || out.length() != total) return zylErrMalformed;
  *text = block.release();
  *length = static_cast<uint32_t>(total);
  return zylOK;
}

// A header text from the context's memory and its length.
struct TextSlot {
  using Handle = char;
  // release_handle frees the header through the same context that allocated it.
  char* text = nullptr;
  uint32_t length = 0;
  Handle*& handle() { return text; }
  void release_handle(zylContext* context) { tw::ctx_free(context, text); }
};
using TextOwner = tw::Owner<TextSlot>;

}  // namespace

int MV(genPS2ColorSpace)(unsigned long* context, zylProfile* profile, char** text,
                         uint32_t* length, uint32_t* binary) {
  if (context == nullptr) return zylErrNoContext;
  if (text == nullptr || length == nullptr) return zylErrBadArgument;
  *text = nullptr;
  *length = 0;
  zylContext* ctx = tw::as_context(context);
  zylProfileInfo info;
  int rc = ZYL_GetProfileInfo(ctx, profile, &info);
  if (rc != zylOK) return rc;
  // The header's intent 0..3 is passed on as 1..4; anything above 3 is refused.
  if (info.renderingIntent > 3) return zylErrMalformed;
  int32_t sequence = 0, table = 0;
  uint32_t flags = 0;
  ListOwner list{context};
  rc = MV(createPS2XformList)(context, profile, info.renderingIntent + 1, &list.list,
                              kSideColorSpace, &sequence, &table, &flags);
  if (rc != zylOK) return rc;
  Fragments fragments(ctx);
  uint32_t channels = 3;
  // Analytic road: no binary data, one channel for a gray source and three otherwise. Each alive
  // item becomes one fragment, written with mode 1.
  if (sequence == 0 && table == 0) {
    if (binary != nullptr) *binary = 0;
    if (list.list == nullptr) return zylErrMissing;
    channels = list.list->firstSrcSpace == four_cc("GRAY") ? 1 : 3;
    // The loop is bounded by both the list count and the item array size.
    for (int k = 0; k < list.list->count && k < tw::xform::kMaxItems; ++k) {
      if (list.list->alive[k] == 0) continue;
      zylXfromItemType* item = &list.list->items[k];
      rc = fragments.add([&](char** t, uint32_t* n, uint32_t* e) {
        return MV(genPS2FromXformList)(context, item, t, n, e, 1);
      });
      if (rc != zylOK) return rc;
    }
  } else {
    if (list.list == nullptr) return zylErrMissing;
    auto add = [&](tw::postscript::FragmentWriter write) { return fragments.add(write); };
    // Sampled road: the table writer decides the channel count and adds its own fragments through
    // the add lambda.
    rc = tw::postscript::sampled_colour_space(context, list.list, flags, binary, add, &channels,
                                              &list.from);
    if (rc != zylOK) return rc;
  }
  TextOwner header{ctx};
  rc = MV(genPS2ColorSpaceHeader)(context, profile, &header.text, &header.length,
                                  &fragments.entries, (sequence | table) != 0 ? -1 : 0, channels);
  if (rc != zylOK) return rc;
  return assemble(ctx, header.text, header.length, fragments, "end ] ", text, length);
}

// Unlike the colour-space form, the intent is passed to createPS2XformList unchanged.
int MV(genPS2CRD)(unsigned long* context, zylProfile* profile, uint32_t intent, char** text,
                  uint32_t* length, uint32_t* binary) {
  if (context == nullptr) return zylErrNoContext;
  if (text == nullptr || length == nullptr) return zylErrBadArgument;
  *text = nullptr;
  *length = 0;
  zylContext* ctx = tw::as_context(context);
  int32_t sequence = 0, table = 0;
  uint32_t flags = 0;
  ListOwner list{context};
  int rc = MV(createPS2XformList)(context, profile, intent, &list.list, kSideRendering,
                                  &sequence, &table, &flags);
  if (rc != zylOK) return rc;
  Fragments fragments(ctx);
  uint32_t outputs = 0;
  if (sequence == 0 && table == 0) {
    if (binary != nullptr) *binary = 0;
    if (list.list == nullptr) return zylErrMissing;
    // Each alive item is written with mode 0, the rendering form of genPS2FromXformList.
    for (int k = 0; k < list.list->count && k < tw::xform::kMaxItems; ++k) {
      if (list.list->alive[k] == 0) continue;
      zylXfromItemType* item = &list.list->items[k];
      rc = fragments.add([&](char** t, uint32_t* n, uint32_t* e) {
        return MV(genPS2FromXformList)(context, item, t, n, e, 0);
      });
      if (rc != zylOK) return rc;
    }
  } else {
    if (list.list == nullptr) return zylErrMissing;
    auto add = [&](tw::postscript::FragmentWriter write) { return fragments.add(write); };
    // outputs reports the device channel count; a value of 1 selects the gray closing below.
    rc = tw::postscript::sampled_rendering(context, profile, intent, list.list, flags, binary, add,
                                           &outputs, &list.from);
    if (rc != zylOK) return rc;
  }
  TextOwner header{ctx};
  rc = MV(genPS2CRDHeader)(context, profile, &header.text, &header.length, &fragments.entries,
                           (sequence | table) != 0 ? -1 : 0);
  if (rc != zylOK) return rc;
  // A gray device's three procedures fill the encode array its Lab stage
  // opened.
  return assemble(ctx, header.text, header.length, fragments,
                  outputs == 1 ? "] def \rend " : "end ", text, length);
}

// Checks only the context; the text is freed through it. It should be a block that
// genPS2ColorSpace returned.
int MV(disposePS2ColorSpace)(unsigned long* context, char* text) {
  if (context == nullptr) return zylErrNoContext;
  tw::ctx_free(tw::as_context(context), text);
  return zylOK;
}

// Frees a block returned by genPS2CRD through the context.
int MV(disposePS2CRD)(unsigned long* context, char* text) {
  if (context == nullptr) return zylErrNoContext;
  tw::ctx_free(tw::as_context(context), text);
  return zylOK;
}
