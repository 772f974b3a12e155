// Device-link creation: the link writers and the two entry points.
//
// The tables go into a template 'link' profile as they are: the lut8/lut16
// A2B0 table with identity matrix and curves, so the CLUT alone carries the
// transform; for three inputs the cell centres go into the PI table of
// 'zymT', reached through the one-operation sequence 51 of 'zymP', which
// 'zymI' names as the override of A2B0. Tag data is handed to the profile
// store in host order, except the PI-table data, which it stores untouched
// (the finders deliver its 16-bit entries most significant byte first).
#include "xform/link.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/frame.h"
#include "profile/template_profiles.h"
#include "xform/items.h"
#include "zyl_private.h"
#include "zyl_profile_info.h"
#include "zyl_templates.h"
#include "zyl_xform.h"

namespace {

using tw::four_cc;

// Builds a device-link profile from a chain of profiles. ZYL_CreateLinkProfile checks the request,
// gives every profile the same intent and calls the handle form; it then validates, saves and
// closes whatever link comes back. The handle form gets a mapping for each profile along the chain
// and composes them into one xform. It then takes the 16-bit or 8-bit route to find the grid and
// centre tables, and write_link_profile writes those into a template link profile. LinkWork owns
// the mappings, xform, progress wrapper and tables in between and releases them on every return.
constexpr uint32_t kSequenceId = 51;
constexpr uint32_t kPITableId = 1;
constexpr uint32_t kPITableKind = 7;  // three-dimensional table held in a PI table
constexpr uint32_t kVersion = 0x01070000;
// Copied with its terminating NUL into both text fields of 'zymI'.
constexpr char kLinkText[] = "OSTREL&V";
constexpr uint16_t kMinProfiles = 2;  // a link joins two profiles at the least

// A block from the context, freed on every return.
struct Block {
  zylContext* ctx;
  uint8_t* data;
  // The block is zeroed, so every byte the writers leave unset reads as zero, such as the
  // off-diagonal matrix entries and the reserved word after the signature.
  Block(zylContext* c, size_t bytes) : ctx(c), data(static_cast<uint8_t*>(tw::ctx_alloc(c, bytes))) {
    if (data != nullptr) std::memset(data, 0, bytes);
  }
  ~Block() { tw::ctx_free(ctx, data); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};

// memcpy stores the value in host byte order and needs no alignment, so odd tag offsets are fine.
void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }

// The lut8 or lut16 A2B0 tag in host order: identity matrix, identity
// input and output curves, and the CLUT copied from the grid table.
template <class Sample>
int write_lut(zylContext* ctx, zylProfile* profile, const Sample* grid, int g, int in, int out) {
  constexpr bool kWide = sizeof(Sample) == 2;
  // The CLUT holds out * g^in samples; for g = 17, in = 3, out = 4 that is 4913 * 4 = 19652.
  uint64_t clut = uint64_t(out);
  for (int a = 0; a < in; ++a) clut *= uint64_t(g);
  // The lut8 header is 48 bytes: signature and reserved word (8), three counts and a pad byte (4),
  // and nine matrix entries (36). lut16 adds two 16-bit table-entry counts, for 52.
  const uint64_t head = kWide ? 52 : 48;
  // Each input and output channel gets a 256-entry curve.
  const uint64_t curves = uint64_t(256) * sizeof(Sample) * uint64_t(in + out);
  const uint64_t total = head + curves + clut * sizeof(Sample);
  // The profile store takes the size as uint32_t, so a larger tag is refused as a memory error
  // before anything is allocated.
  if (total > UINT32_MAX) return zylErrNoMemory;
  Block block(ctx, static_cast<size_t>(total));
  if (block.data == nullptr) return zylErrNoMemory;
  uint8_t* p = block.data;
  put32(p, four_cc(kWide ? "mft2" : "mft1"));
  p[8] = uint8_t(in);
  p[9] = uint8_t(out);
  p[10] = uint8_t(g);
  // Byte offsets 12, 28 and 44 are matrix entries 0, 4 and 8, the diagonal, each set to 1.0 in
  // s15.16 fixed point.
  for (int r = 0; r < 3; ++r) put32(p + 12 + 4 * (4 * r), 0x00010000);  // diagonal
  if (kWide) {
    // The input and output table entry counts, which lut16 carries and lut8 fixes at 256.
    put16(p + 48, 256);
    put16(p + 50, 256);
  }
  uint8_t* at = p + head;
  // Writes one identity curve at the shared cursor and advances it. In 16 bits k * 257 spreads
  // 0..255 over 0..65535, since 255 * 257 = 65535.
  auto curve = [&] {
    for (uint32_t k = 0; k < 256; ++k, at += sizeof(Sample)) {
      if (kWide)
        put16(at, uint16_t(k * 257));
      else
        *at = uint8_t(k);
    }
  };
  // The lut layout is input curves, then the CLUT, then output curves. The grid must hold exactly
  // the clut samples counted above, in CLUT order.
  for (int c = 0; c < in; ++c) curve();
  std::memcpy(at, grid, static_cast<size_t>(clut * sizeof(Sample)));
  at += clut * sizeof(Sample);
  for (int c = 0; c < out; ++c) curve();
  return ZYL_SetProfileTag(ctx, profile, block.data, four_cc("A2B0"), uint32_t(total));
}

int write_private_info(zylContext* ctx, zylProfile* profile, bool with_centres,
                       uint32_t mapping_flags) {
  constexpr uint32_t kPayload = 268;  // up to and including bypassManufacturer
  // The tag is a 12-byte prefix (signature, reserved word, payload length) followed by the info
  // record, of which only the first kPayload bytes are stored.
  uint8_t tag[12 + sizeof(zylPrivInfoFlagType)] = {};
  put32(tag, four_cc("zymI"));
  put32(tag + 8, kPayload);
  zylPrivInfoFlagType info{};
  info.engineVersion = kVersion;
  info.privateVersion = kVersion;
  info.reserved0 = 0x01000000;
  info.reserved1 = 1;
  // With centres, option 2 and override[0] = kSequenceId point A2B0 at the 'zymP' sequence.
  // Without centres, option 1 and a zero override leave A2B0 alone.
  info.privOption = with_centres ? 2 : 1;
  info.override[0] = with_centres ? kSequenceId : 0;
  // Every mapping-flag slot gets the same masked flags.
  for (uint32_t& f : info.mappingFlags) f = mapping_flags;
  std::memcpy(info.text1, kLinkText, sizeof kLinkText);
  std::memcpy(info.text2, kLinkText, sizeof kLinkText);
  std::memcpy(tag + 12, &info, kPayload);
  return ZYL_SetProfileTag(ctx, profile, tag, four_cc("zymI"), 12 + kPayload);
}

// 'zymT' with the cell-centre table, and the 'zymP' sequence naming it.
int write_centres(zylContext* ctx, zylProfile* profile, const void* centres, size_t centre_bytes,
                  int g, int in, int out, bool wide, uint32_t connection_space) {
  // The table ends at offset 44 + centre_bytes, and the entry length is 16 + centre_bytes, so both
  // must fit in 32 bits.
  if (centre_bytes > UINT32_MAX - 44) return zylErrNoMemory;
  uint8_t directory[28] = {};
  put32(directory, four_cc("zymT"));
  put32(directory + 8, 1);
  // One directory entry: id, length (16-byte header plus table) and offset 28, just past the
  // directory.
  const zylPrivateDataEntry entry{kPITableId, uint32_t(16 + centre_bytes), 28};
  std::memcpy(directory + 16, &entry, sizeof entry);
  // The whole directory is set first; the partial writes that follow place the header at 28 and
  // the table at 44 within this same tag.
  int result = ZYL_SetProfileTag(ctx, profile, directory, four_cc("zymT"), sizeof directory);
  if (result != zylOK) return result;
  zylPITableHeader header{};
  header.id = kPITableId;
  header.parentTag = four_cc("A2B0");
  header.inChannels = uint8_t(in);
  header.inBits = wide ? 16 : 8;
  header.outChannels = uint8_t(out);
  header.outBits = wide ? 16 : 8;
  // For 8-bit samples gridPoints3 is always g and gridPointsOther 0. For 16-bit, g goes into
  // gridPoints3 only for three inputs and into gridPointsOther only for four; for example, wide
  // with in = 4 gives 0 and g.
  header.gridPoints3 = wide && in != 3 ? 0 : uint8_t(g);
  header.gridPointsOther = wide && in == 4 ? uint8_t(g) : 0;
  result = ZYL_SetPartialProfileTag(ctx, profile, &header, four_cc("zymT"), 28, sizeof header);
  if (result != zylOK) return result;
  result =
      ZYL_SetPartialProfileTag(ctx, profile, centres, four_cc("zymT"), 44, uint32_t(centre_bytes));
  if (result != zylOK) return result;

  // A 16-byte prefix, a 24-byte sequence entry at 16, and a 20-byte operation at 40. The entry's
  // last two values match that operation's size and offset.
  uint8_t sequence[40] = {};
  put32(sequence, four_cc("zymP"));
  put32(sequence + 8, 1);
  const zylPrivateSequenceEntry seq{kSequenceId, 0, 1, connection_space, 20, 40};
  std::memcpy(sequence + 16, &seq, sizeof seq);
  result = ZYL_SetProfileTag(ctx, profile, sequence, four_cc("zymP"), sizeof sequence);
  if (result != zylOK) return result;
  uint8_t operation[20] = {};
  // The operation kind marks a PI-table lookup. The id written at byte 16 ties it to the 'zymT'
  // entry with the same id.
  const zylOperationTag op{kPITableKind, 0, 4, 0};
  std::memcpy(operation, &op, sizeof op);
  put32(operation + 16, kPITableId);
  return ZYL_SetPartialProfileTag(ctx, profile, operation, four_cc("zymP"), 40, sizeof operation);
}

}  // namespace

// grid must hold out * g^in samples. centres, if given, must hold (g-1)^3 * out samples. On any
// failure *profile_out is left null and the partly built link is closed.
template <class Sample>
int tw::xform::write_link_profile(unsigned long* context, zylProfile** profiles, uint16_t count,
                                  zylProfile** profile_out, const Sample* grid,
                                  const Sample* centres, int g, uint32_t src_space,
                                  uint32_t dst_space, unsigned long flags) {
  constexpr bool kWide = sizeof(Sample) == 2;
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (profile_out == nullptr || grid == nullptr) return zylErrMissing;
  *profile_out = nullptr;
  const int in = tw::xform::link_channels(src_space);
  const int out = tw::xform::link_channels(dst_space);
  // g must fit the one-byte grid count, and at least 2 points give at least one cell.
  if (g < 2 || g > 255) return zylErrUnsupported;

  zylProfile* link = nullptr;
  // The template starts in the source space; setting its PCS to dst_space makes the link map
  // source to destination.
  int result = ZYL_CreateTemplateProfile(ctx, four_cc("link"), src_space, &link);
  if (result != zylOK) return result;
  auto fail = [&](int code) {
    ZYL_CloseProfile(ctx, link);
    return code;
  };
  zylProfileInfo info{};
  result = ZYL_GetProfileInfo(ctx, link, &info);
  if (result != zylOK) return fail(result);
  info.pcs = dst_space;
  result = ZYL_SetProfileInfo(ctx, link, &info);
  if (result != zylOK) return fail(result);

  result = write_lut(ctx, link, grid, g, in, out);
  if (result != zylOK) return fail(result);
  // The 8-bit route passes only the large-grid bit into 'zymI'; the 16-bit route also keeps high
  // quality.
  const uint32_t mask = kWide ? (ZYL_XFORM_HIGH_QUALITY | ZYL_XFORM_LARGE_GRID)
                              : ZYL_XFORM_LARGE_GRID;
  const bool with_centres = centres != nullptr;
  result = write_private_info(ctx, link, with_centres, static_cast<uint32_t>(flags) & mask);
  if (result != zylOK) return fail(result);
  if (with_centres) {
    // The cell count is (g-1)^3 whatever the input count. For g = 33, out = 4 and 16-bit samples
    // that is 32768 cells * 4 * 2 = 262144 bytes.
    const size_t cells = size_t(g - 1) * size_t(g - 1) * size_t(g - 1);
    result = write_centres(ctx, link, centres, cells * size_t(out) * sizeof(Sample), g, in, out,
                           kWide, dst_space);
    if (result != zylOK) return fail(result);
  }

  void* pseq = nullptr;
  uint32_t pseq_size = 0;
  // The sequence description comes from the original profiles, not the link, and its buffer is
  // freed on the failure path too.
  result = MV(createProfileSequenceDescTag)(context, profiles, count, &pseq, &pseq_size);
  if (result != zylOK) {
    tw::ctx_free(ctx, pseq);
    return fail(result);
  }
  // A success that returns no buffer is still treated as missing data.
  if (pseq == nullptr) return fail(zylErrMissing);
  result = ZYL_SetProfileTag(ctx, link, pseq, four_cc("pseq"), pseq_size);
  tw::ctx_free(ctx, pseq);
  if (result != zylOK) return fail(result);
  *profile_out = link;
  return zylOK;
}

template int tw::xform::write_link_profile(unsigned long*, zylProfile**, uint16_t, zylProfile**,
                                           const uint8_t*, const uint8_t*, int, uint32_t,
                                           uint32_t, unsigned long);
template int tw::xform::write_link_profile(unsigned long*, zylProfile**, uint16_t, zylProfile**,
                                           const uint16_t*, const uint16_t*, int, uint32_t,
                                           uint32_t, unsigned long);

namespace {

#if !TW_LEGACY

constexpr uint32_t kFlagMask = ZYL_XFORM_FLAG_MASK;
// Bounds the intents copy and the mapping slots; for five profiles the slots are 1 + 1 + 2 * 3 =
// 8.
constexpr uint16_t kMaxProfiles = 5;

// Owners of what the entry point makes, released in its documented order.
struct LinkWork {
  zylContext* ctx;
  unsigned long* words;
  // At most one mapping for each end and two for each middle profile.
  void* mappings[2 * (kMaxProfiles - 1)] = {};
  uint16_t mapping_count = 0;
  zylXformOperType* xform = nullptr;
  morvane__GridProgressCallbackWrapper* wrapper = nullptr;
  void* grid = nullptr;
  void* centres = nullptr;

  explicit LinkWork(zylContext* c) : ctx(c), words(tw::as_words(c)) {}
  ~LinkWork() {
    if (wrapper != nullptr) {
      // The wrapper was placement-constructed in the context words, so it is destroyed explicitly
      // and handed back through its class operator delete with those words.
      wrapper->~morvane__GridProgressCallbackWrapper();
      morvane__GridProgressCallbackWrapper::operator delete(wrapper, words);
    }
    tw::ctx_free(ctx, grid);
    tw::ctx_free(ctx, centres);
    // Only the mappings actually obtained are counted, so a chain that failed part way disposes
    // just those.
    for (uint16_t i = 0; i < mapping_count; ++i) ZYL_DisposeMapping(ctx, mappings[i]);
    if (xform != nullptr) ZYL_DisposeXform(ctx, xform);
  }
};

#endif  // !TW_LEGACY

}  // namespace

int tw::xform::check_link_request(zylContext* context, zylProfile** profiles, uint32_t count,
                                  uint32_t intent, const zylProfileDescriptor* destination) {
  // The destination is checked before the context, so a null destination reports a bad argument
  // even when the context is also null.
  if (destination == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  if (profiles == nullptr || count < kMinProfiles) return zylErrBadArgument;
  if (intent < 1 || intent > 4) return zylErrBadArgument;
  return zylOK;
}

// Any space not listed, such as RGB or Lab, counts as three channels.
int tw::xform::link_channels(uint32_t space) {
  if (space == four_cc("4CLR") || space == four_cc("CMYK")) return 4;
  if (space == four_cc("GRAY") || space == 0xff000001u) return 1;
  if (space == four_cc("ACLR")) return 10;
  for (int k = 5; k <= 9; ++k)
    if (space == (uint32_t('0' + k) << 24 | four_cc(" CLR"))) return k;
  return 3;
}

#if !TW_LEGACY

// The 8-bit form, reached from the handle form when the xform is not on the 16-bit route.
ZYL_INTERNAL int MV(createLinkProfile)(unsigned long* context, zylProfile** profiles,
                                       uint16_t count, zylProfile** profile,
                                       const uint8_t* gridTable, const uint8_t* centreTable,
                                       int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                       unsigned long flags) {
  return tw::xform::write_link_profile(context, profiles, count, profile, gridTable,
                                      centreTable, gridPoints, srcSpace, dstSpace, flags);
}

// The 16-bit form, used with high-quality flags.
ZYL_INTERNAL int MV(createLinkProfileHQ)(unsigned long* context, zylProfile** profiles,
                                         uint16_t count, zylProfile** profile,
                                         const uint16_t* gridTable, const uint16_t* centreTable,
                                         int gridPoints, uint32_t srcSpace, uint32_t dstSpace,
                                         unsigned long flags) {
  return tw::xform::write_link_profile(context, profiles, count, profile, gridTable,
                                      centreTable, gridPoints, srcSpace, dstSpace, flags);
}

ZYL_API int ZYL_CreateLinkProfileHandle(zylContext* context, zylProfile** profiles,
                                        const uint32_t* intents, uint32_t count, uint32_t flags,
                                        int32_t reserved, zylProfile** profile,
                                        zylProgressCallback progress, unsigned long refcon) {
  flags &= kFlagMask;
  if (profile == nullptr) return zylErrBadArgument;
  *profile = nullptr;
  // A reserved value of -1 is refused before any array is read.
  if (reserved == -1) return zylErrUnsupported;
  if (profiles == nullptr || intents == nullptr) return zylErrBadArgument;
  if (context == nullptr) return zylErrNoContext;
  // The count bounds every read of the two arrays and every allocation:
  // checked before either is touched.
  if (count < kMinProfiles || count > kMaxProfiles) return zylErrBadArgument;
  for (uint32_t i = 0; i < count; ++i)
    if (intents[i] < 1 || intents[i] > 4) return zylErrBadArgument;
  for (uint32_t i = 0; i < count; ++i)
    if (profiles[i] == nullptr) return zylErrBadArgument;

  LinkWork work(context);
  int result = tw::xform::map_link_chain(
      profiles, count, [&](zylProfile* p, uint32_t direction, uint32_t index) {
        void* mapping = nullptr;
        const int rc =
            ZYL_GetMappingFromProfile(context, p, direction, uint16_t(intents[index]), &mapping);
        if (rc == zylOK) work.mappings[work.mapping_count++] = mapping;
        return rc;
      });
  if (result != zylOK) return result;

  result = ZYL_CreateXform(context, work.mappings, work.mapping_count,
                           &work.xform, nullptr, 0, flags);
  if (result != zylOK) return result;
  // A success that returns no xform is still an error.
  if (work.xform == nullptr) return zylErrNoXform;

  const uint32_t xflags = work.xform->flags;
  if (progress != nullptr) {
    // Built only when a callback is given; otherwise the finders get a null wrapper.
    work.wrapper = new (work.words) morvane__GridProgressCallbackWrapper(work.words);
    if (work.wrapper == nullptr) return zylErrNoMemory;
    work.wrapper->Initialize(progress, refcon, xflags);
  }
  int points = 0;
  uint32_t src = 0, dst = 0;
  // On the 16-bit route the high-quality bit is added both to the wrapper hints and to the link
  // flags, so the writer's 16-bit mask keeps it.
  if (tw::xform::link_on_16bit_route(work.xform)) {
    if (work.wrapper != nullptr) work.wrapper->SetHints(xflags | ZYL_XFORM_HIGH_QUALITY);
    uint16_t *grid = nullptr, *centres = nullptr;
    result = MV(findComposeTblHQ)(work.words, work.xform, &grid, &centres, &points, &src, &dst,
                                  work.wrapper);
    // The tables are stored in work even when the finder fails, so the destructor frees whatever
    // was allocated.
    work.grid = grid;
    work.centres = centres;
    if (result == zylOK)
      result = MV(createLinkProfileHQ)(work.words, profiles, uint16_t(count), profile, grid,
                                       centres, points, src, dst,
                                       xflags | ZYL_XFORM_HIGH_QUALITY);
  } else {
    uint8_t *grid = nullptr, *centres = nullptr;
    result = MV(findComposeTbl)(work.words, work.xform, &grid, &centres, &points, &src, &dst,
                                work.wrapper);
    work.grid = grid;
    work.centres = centres;
    if (result == zylOK)
      result = MV(createLinkProfile)(work.words, profiles, uint16_t(count), profile, grid,
                                    centres, points, src, dst, xflags);
  }
  // A cancel by the caller's callback is not a failure: nothing is made.
  if (work.wrapper != nullptr && work.wrapper->IsUserAborted() == -1) {
    // A link already written before the cancel was noticed is closed, and the caller gets success
    // with a null profile.
    if (*profile != nullptr) ZYL_CloseProfile(context, *profile);
    *profile = nullptr;
    return zylOK;
  }
  return result;
}

ZYL_API int ZYL_CreateLinkProfile(zylContext* context, zylProfile** profiles, uint32_t count,
                                  uint32_t intent, uint32_t flags,
                                  const zylProfileDescriptor* destination) {
  const int checked = tw::xform::check_link_request(context, profiles, count, intent, destination);
  if (checked != zylOK) return checked;
  flags &= kFlagMask;
  // Counts above the limit are refused by the handle form; the intents it
  // reads are only as many as it accepts.
  uint32_t intents[kMaxProfiles];
  // All five slots get the intent, although the handle form reads only count of them.
  for (uint32_t& i : intents) i = intent;
  zylProfile* link = nullptr;
  int result = ZYL_CreateLinkProfileHandle(context, profiles, intents, count, flags, 0, &link,
                                           nullptr, 0);
  // Validation and saving run only while everything has succeeded, but the link is always closed.
  // A close error is reported only when nothing failed earlier.
  if (result == zylOK && link != nullptr) result = ZYL_ValidateProfile(context, link);
  if (result == zylOK && link != nullptr) result = ZYL_SaveProfileAs(context, link, destination);
  if (link != nullptr) {
    const int closed = ZYL_CloseProfile(context, link);
    if (result == zylOK) result = closed;
  }
  return result;
}

ZYL_GLOBAL_FORM(CreateLinkProfileHandle,
                (zylProfile * *profiles, const uint32_t* intents, uint32_t count, uint32_t flags,
                 int32_t reserved, zylProfile** profile, zylProgressCallback progress,
                 unsigned long refcon),
                (profiles, intents, count, flags, reserved, profile, progress, refcon))
ZYL_GLOBAL_FORM(CreateLinkProfile,
                (zylProfile * *profiles, uint32_t count, uint32_t intent, uint32_t flags,
                 const zylProfileDescriptor* destination),
                (profiles, count, intent, flags, destination))

#endif  // !TW_LEGACY
