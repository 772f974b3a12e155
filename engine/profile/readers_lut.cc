// Lookup-table tags ('mft1', 'mft2', 'mAB ', 'mBA '): choosing the tag of a
// mapping, checking its structure once, and handing out its input tables,
// grid and output tables. Every count in a tag (channels, grid points,
// entries, element offsets) is checked against the tag's size in 64-bit
// arithmetic before a byte it names is read.
#include <cstring>
#include <initializer_list>

#include "profile/readers_internal.h"
#include "frame/tone_tables.h"

namespace tw::profile::readers {

// Reads a tag with two calls to ZYL_GetProfileTag. The first call passes a null buffer and only
// learns the length. The second fills a block of that length allocated from the context. *data and
// *size are written only on success, so on any failure the caller's block and size are left as
// they were.
int read_whole_tag(zylContext* context, zylProfile* profile, uint32_t signature,
                   tw::Owned<uint8_t>* data, uint32_t* size) {
  uint32_t length = 0;
  int result = ZYL_GetProfileTag(context, profile, nullptr, signature, &length);
  if (result != zylOK) return result;
  // An empty tag still gets a block, so a caller never sees null on success.
  tw::Owned<uint8_t> block = tw::ctx_new_array<uint8_t>(context, length ? length : 1);
  if (!block) return zylErrNoMemory;
  // length is passed again, and whatever it holds after this call becomes *size, not the value
  // from the first call.
  result = ZYL_GetProfileTag(context, profile, block.get(), signature, &length);
  if (result != zylOK) return result;
  *data = std::move(block);
  *size = length;
  return zylOK;
}

// Asks only for the tag's length, so the result code alone answers the question: zylOK when the
// tag exists, or the reason it can't be read. Callers test for zylErrTagNotFound to fall back to
// another signature.
int tag_present(zylContext* context, zylProfile* profile, uint32_t signature) {
  uint32_t length = 0;
  return ZYL_GetProfileTag(context, profile, nullptr, signature, &length);
}

int read_header(zylContext* context, zylProfile* profile, icHeader* header) {
  // Zeroing first means any header field that ZYL_GetProfileInfo leaves unwritten reads as zero.
  std::memset(header, 0, sizeof *header);
  return ZYL_GetProfileInfo(context, profile, header);
}

namespace {

// Grid samples: points^inputs x outputs, refused (false) when the product
// cannot be represented, since no tag could then hold it.
bool grid_samples(const uint8_t* points, unsigned inputs, unsigned outputs, uint64_t* samples) {
  uint64_t n = outputs;
  // Example: three inputs of 17 points each with three outputs give 3*17*17*17 = 14739 samples.
  // The first multiplication that would pass 64 bits returns false and leaves *samples untouched.
  for (unsigned i = 0; i < inputs; ++i)
    if (__builtin_mul_overflow(n, uint64_t(points[i]), &n)) return false;
  *samples = n;
  return true;
}

// A count of two, or any count above kMaxChannels, is unsupported; check_lut reports these as
// zylErrNotImplemented. A count of zero is caught separately there as malformed.
bool bad_channels(unsigned n) { return n == 2 || n > kMaxChannels; }

// Lays out an 'mft1' or 'mft2' body in a fixed order. First comes the head, 48 bytes or 52 for
// 'mft2', whose two 16-bit entry counts sit at bytes 48 and 50. Then come the input tables, the
// grid and the output tables. Each offset is derived from the one before, and only the final end
// is compared with the tag's size.
int check_lut8_16(const Bytes& tag, LutLayout* l) {
  const bool wide = l->type == kMft2;
  const uint64_t head = wide ? 52 : 48;
  // A tag no longer than its head has room for no table at all.
  if (tag.size() <= head) return zylErrShortTag;
  // The single grid-point count at byte 10 serves every input dimension; a count of 0 or 1 is
  // malformed.
  const uint8_t g = tag.u8(10);
  if (g < 2) return zylErrMalformed;
  if (wide) {
    uint16_t in_entries = 0, out_entries = 0;
    // The raw16 results go unchecked because the size test above already guarantees that bytes
    // 48..51 exist.
    tag.raw16(48, &in_entries);
    tag.raw16(50, &out_entries);
    if (in_entries < 2 || in_entries > 4096 || out_entries < 2 || out_entries > 4096)
      return zylErrMalformed;
    l->in_entries = in_entries;
    l->out_entries = out_entries;
  } else {
    // An 'mft1' tag always has 256 one-byte entries per table.
    l->in_entries = l->out_entries = 256;
  }
  // The one shared count is spread over all l->in dimensions, so grid_samples and GetCLUTTables
  // treat both tag families the same way.
  std::memset(l->grid_points, g, l->in);
  uint64_t samples = 0;
  if (!grid_samples(l->grid_points, l->in, l->out, &samples)) return zylErrShortTag;
  l->precision = wide ? 2 : 1;
  l->in_tables = head;
  // Example: an 'mft2' tag with 3 inputs of 256 entries puts the grid at 52 + 2*3*256 = 1588.
  l->grid = head + uint64_t(l->precision) * l->in * l->in_entries;
  // samples < 2^64 / 2 or the sum below fails the size test anyway.
  if (samples > (uint64_t(1) << 40)) return zylErrShortTag;
  // Example: 3*17^3 = 14739 samples at precision 2 take 29478 bytes.
  l->grid_bytes = samples * l->precision;
  l->out_tables = l->grid + l->grid_bytes;
  // The terms are bounded: at most 4096 entries, one-byte channel counts, and at most 2^40 samples
  // times 2. So this 64-bit sum cannot wrap before the size comparison.
  const uint64_t end = l->out_tables + uint64_t(l->precision) * l->out * l->out_entries;
  return end <= tag.size() ? zylOK : zylErrShortTag;
}

// Reads the five element offsets at bytes 12..31 and checks that each present element lies inside
// the tag. Index 1 is the matrix and index 3 the grid; indexes 0 and 2 are curve sets on the side
// opposite the A curves at index 4. A zero offset means the element is absent, but at least one
// must be present. required adds the 32-byte head to the size of every present element, and that
// total must fit in the tag as well.
int check_lut_ab(const Bytes& tag, LutLayout* l) {
  if (tag.size() < 32) return zylErrShortTag;
  bool any = false;
  for (int i = 0; i < 5; ++i) {
    l->offsets[i] = tag.host32(12 + 4 * i);
    any = any || l->offsets[i] != 0;
  }
  if (!any) return zylErrMalformed;
  const bool a_to_b = l->type == kMAB;
  // A curves sit on the input side of 'mAB ' and the output side of 'mBA '.
  const unsigned a_count = a_to_b ? l->in : l->out;
  const unsigned bm_count = a_to_b ? l->out : l->in;
  uint64_t required = 32;
  // Slots 1 and 3 take no curve count; the matrix and grid are sized separately below.
  const unsigned set_counts[5] = {bm_count, 0, bm_count, 0, a_count};
  for (int i : {0, 2, 4}) {
    if (l->offsets[i] == 0) continue;
    uint64_t total = 0;
    int result = check_curve_set(tag, l->offsets[i], set_counts[i], &total);
    if (result != zylOK) return result;
    required += total;
  }
  if (l->offsets[1] != 0) {
    // The matrix element takes 48 bytes: nine matrix entries and three offsets of four bytes each,
    // the layout matrix_from_table reads.
    if (!tag.has(l->offsets[1], 48)) return zylErrShortTag;
    required += 48;
  }
  if (l->offsets[3] != 0) {
    const uint64_t at = l->offsets[3];
    if (!tag.has(at, 20)) return zylErrShortTag;
    // The grid head is 20 bytes: 16 point-count bytes, of which only the first l->in are used and
    // each must be at least 2, then the precision byte at offset 16.
    for (unsigned i = 0; i < l->in; ++i) {
      l->grid_points[i] = tag.u8(at + i);
      if (l->grid_points[i] < 2) return zylErrMalformed;
    }
    // Each grid sample takes 1 or 2 bytes; any other value is malformed.
    l->precision = tag.u8(at + 16);
    if (l->precision != 1 && l->precision != 2) return zylErrMalformed;
    uint64_t samples = 0;
    // The same 2^40 ceiling as the 'mft' path keeps samples*precision and required from wrapping.
    if (!grid_samples(l->grid_points, l->in, l->out, &samples) || samples > (uint64_t(1) << 40))
      return zylErrShortTag;
    l->grid = at + 20;
    l->grid_bytes = samples * l->precision;
    // The grid is tested against the tag directly, not only through required, so the bytes
    // GetCLUTTables later copies from l->grid are known to be present.
    if (!tag.has(l->grid, l->grid_bytes)) return zylErrShortTag;
    required += 20 + l->grid_bytes;
  }
  return required <= tag.size() ? zylOK : zylErrShortTag;
}

}  // namespace

// Sizes one curve element at `at`. A 'curv' is a 12-byte head plus n 16-bit entries, with n read
// at at+8. A 'para' is a 12-byte head plus four bytes per parameter, and the parameter count is
// chosen by the function type at at+8. Any other type is malformed. An element that reaches past
// the tag is short, and *type and *size are still written in that case.
int curve_element_code(const Bytes& tag, uint64_t at, uint32_t* type, uint64_t* size) {
  uint32_t t = 0;
  if (!tag.raw32(at, &t)) return zylErrShortTag;
  if (t == kCurv) {
    uint32_t n = 0;
    if (!tag.raw32(at + 8, &n)) return zylErrShortTag;
    // Capping n bounds the element size before it is compared with the tag.
    if (n > kMaxCurveEntries) return zylErrMalformed;
    *size = 12 + 2 * uint64_t(n);
  } else if (t == kPara) {
    uint16_t function = 0;
    if (!tag.raw16(at + 8, &function)) return zylErrShortTag;
    // Function types 0..4 take the counts in this table; for example, type 3 takes 5 parameters,
    // so 12 + 20 = 32 bytes. Higher types are sized as function+3 parameters, so type 6 gives 9
    // parameters and 48 bytes. Those are bounded only by the final has() test.
    static const unsigned kParams[5] = {1, 3, 4, 5, 7};
    const uint64_t n = function <= 4 ? kParams[function] : uint64_t(function) + 3;
    *size = 12 + 4 * n;
  } else {
    return zylErrMalformed;
  }
  *type = t;
  return tag.has(at, *size) ? zylOK : zylErrShortTag;
}

// Same test as curve_element_code, for callers that need only pass or fail.
bool curve_element(const Bytes& tag, uint64_t at, uint32_t* type, uint64_t* size) {
  return curve_element_code(tag, at, type, size) == zylOK;
}

// Walks `count` consecutive curve elements from `at`, each starting where the previous one ended,
// and requires them all to share the first element's type. *total is the sum of the element sizes
// without any alignment bytes skipped. With count 0, *total is 0 and nothing is read.
int check_curve_set(const Bytes& tag, uint64_t at, unsigned count, uint64_t* total) {
  uint32_t first_type = 0;
  uint64_t sum = 0, previous = 0;
  for (unsigned i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint64_t size = 0;
    int result = curve_element_code(tag, at, &type, &size);
    // The aligned retry happens only after a malformed type, and only from the second element on;
    // a short read is never retried. Example: a 'curv' of 3 entries is 18 bytes, so the retry
    // moves 4 - 18%4 = 2 bytes forward.
    if (result == zylErrMalformed && i > 0) {
      // Elements are padded to four-byte boundaries by some writers.
      at += 4 - previous % 4;
      result = curve_element_code(tag, at, &type, &size);
    }
    if (result != zylOK) return result;
    if (i == 0) first_type = type;
    if (type != first_type) return zylErrMalformed;
    sum += size;
    previous = size;
    at += size;
  }
  *total = sum;
  return zylOK;
}

// Checks into a local LutLayout and copies it to *layout only on success, so a failed check leaves
// the caller's layout untouched. The type comes from byte 0 and the input and output channel
// counts from bytes 8 and 9; the rest goes to the checker for the tag's family.
int check_lut(const Bytes& tag, LutLayout* layout) {
  LutLayout l;
  // Fewer than 10 bytes cannot hold the type and both channel counts.
  if (tag.size() < 10) return zylErrMalformed;
  l.type = tag.host32(0);
  if (l.type != kMft1 && l.type != kMft2 && l.type != kMAB && l.type != kMBA)
    return zylErrMalformed;
  l.in = tag.u8(8);
  l.out = tag.u8(9);
  // The unsupported-count test comes first, so a count of 2 reports zylErrNotImplemented while a
  // count of 0 reports zylErrMalformed.
  if (bad_channels(l.in) || bad_channels(l.out)) return zylErrNotImplemented;
  if (l.in == 0 || l.out == 0) return zylErrMalformed;
  int result = (l.type == kMft1 || l.type == kMft2) ? check_lut8_16(tag, &l) : check_lut_ab(tag, &l);
  // Every field above was read through the tag's value getters: one check
  // that none of them reached past its end.
  if (result == zylOK && !tag.ok()) result = zylErrShortTag;
  if (result == zylOK) *layout = l;
  return result;
}

}  // namespace tw::profile::readers

namespace rd = tw::profile::readers;

namespace {

zylProfile* as_profile(void* profile) { return static_cast<zylProfile*>(profile); }

// The lookup-table tag of a mapping: its signature chosen by direction and
// intent, read whole and checked.
int read_lut(zylContext* context, zylProfile* profile, const zylMappingDescriptor& d,
             tw::Owned<uint8_t>* data, uint32_t* size, rd::LutLayout* layout) {
  icHeader header;
  int result = rd::read_header(context, profile, &header);
  if (result != zylOK) return result;
  unsigned long subclass = 0;
  result = MV(getSubClass)(&header, &subclass);
  if (result != zylOK) return result;
  uint32_t signature, family;
  // When getSubClass reports 10, the descriptor's own tagSignature is read, and the fall-back
  // signature is 0.
  if (subclass == 10) {
    signature = d.tagSignature;
    family = 0;
  } else {
    // Directions 3, 4 and 5 select the 'B2A0', 'pre0' and 'gamt' families; every other direction
    // selects 'A2B0'.
    family = d.direction == 3   ? tw::four_cc("B2A0")
             : d.direction == 4 ? tw::four_cc("pre0")
             : d.direction == 5 ? tw::four_cc("gamt")
                                : tw::four_cc("A2B0");
    signature = family;
    if (family != tw::four_cc("gamt")) {
      if (d.intent < 1 || d.intent > 4) return zylErrBadArgument;
      // Intents 1..4 add intent-1 to the last character, so intent 2 with 'A2B0' gives 'A2B1'.
      // 'gamt' has a single tag and takes no intent.
      signature = family + (d.intent - 1);
    }
  }
  result = rd::tag_present(context, profile, signature);
  // Only a missing per-intent tag falls back to the family's first tag; any other failure is
  // returned unchanged.
  if (result == zylErrTagNotFound) {
    signature = family;
    result = rd::tag_present(context, profile, signature);
  }
  if (result != zylOK) return result;
  result = rd::read_whole_tag(context, profile, signature, data, size);
  if (result != zylOK) return result;
  return rd::check_lut(tw::profile::Bytes(data->get(), *size), layout);
}

// Same as read_lut but with the signature given directly, so the header, subclass and intent are
// not consulted.
int read_named_lut(zylContext* context, zylProfile* profile, uint32_t signature,
                   tw::Owned<uint8_t>* data, uint32_t* size, rd::LutLayout* layout) {
  int result = rd::read_whole_tag(context, profile, signature, data, size);
  if (result != zylOK) return result;
  return rd::check_lut(tw::profile::Bytes(data->get(), *size), layout);
}

// Copies `bytes` into a fresh context allocation and passes ownership to *out, which is written
// only on success. Callers pass ranges that check_lut has already measured against the tag.
int copy_block(zylContext* context, const uint8_t* from, uint64_t bytes, void** out) {
  tw::Owned<uint8_t> block = tw::ctx_new_array<uint8_t>(context, static_cast<size_t>(bytes));
  if (!block) return zylErrNoMemory;
  std::memcpy(block.get(), from, static_cast<size_t>(bytes));
  *out = block.release();
  return zylOK;
}

}  // namespace

// Hands the whole checked tag to the caller, who takes ownership of *tag. On any failure *tag
// stays null and *size 0, and data frees whatever was read.
ZYL_INTERNAL int MV(GetLutFromICProfile)(unsigned long* context, void* profile,
                                         zylMappingDescriptor descriptor, void** tag,
                                         unsigned long* size) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (tag == nullptr || size == nullptr) return zylErrBadArgument;
  *tag = nullptr;
  *size = 0;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  uint32_t length = 0;
  rd::LutLayout layout;
  int result = read_lut(ctx, as_profile(profile), descriptor, &data, &length, &layout);
  if (result != zylOK) return result;
  *tag = data.release();
  *size = length;
  return zylOK;
}

// Reports the checked tag's type signature ('mft1', 'mft2', 'mAB ' or 'mBA ') through *type; the
// tag itself is freed on return.
ZYL_INTERNAL int MV(GetLutPrecision)(unsigned long* context, void* profile,
                                     zylMappingDescriptor descriptor, long* type) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (type == nullptr) return zylErrBadArgument;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  uint32_t length = 0;
  rd::LutLayout layout;
  int result = read_lut(ctx, as_profile(profile), descriptor, &data, &length, &layout);
  if (result != zylOK) return result;
  *type = static_cast<long>(layout.type);
  return zylOK;
}

namespace {

// Shared by GetInputTables and GetOutputTables. For an 'mft1' or 'mft2' tag it copies either the
// input or the output tables into a new block the caller owns: count channels of n entries, each
// of precision bytes. 'mAB ' and 'mBA ' tags are refused as malformed.
int get_tables(unsigned long* context, void* profile, const zylMappingDescriptor& descriptor,
               bool input, void** tables, unsigned short* channels, unsigned long* entries,
               unsigned short* bytesPerEntry) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (tables == nullptr || channels == nullptr || entries == nullptr || bytesPerEntry == nullptr)
    return zylErrBadArgument;
  *tables = nullptr;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  uint32_t length = 0;
  rd::LutLayout l;
  int result = read_lut(ctx, as_profile(profile), descriptor, &data, &length, &l);
  if (result != zylOK) return result;
  if (l.type != rd::kMft1 && l.type != rd::kMft2) return zylErrMalformed;
  const unsigned count = input ? l.in : l.out;
  const uint32_t n = input ? l.in_entries : l.out_entries;
  const uint64_t at = input ? l.in_tables : l.out_tables;
  // Example: an 'mft2' tag with 3 inputs of 4096 entries gives 3*4096*2 = 24576 bytes.
  const uint64_t bytes = uint64_t(count) * n * l.precision;
  // When isLinear returns -1 for the input tables, no block is copied. *tables stays null, but the
  // channel, entry and byte counts are still reported.
  if (input && MV(isLinear)(data.get() + at, n, l.type, static_cast<uint16_t>(count)) == -1) {
    *tables = nullptr;
  } else {
    result = copy_block(ctx, data.get() + at, bytes, tables);
    if (result != zylOK) return result;
  }
  *channels = static_cast<unsigned short>(count);
  *entries = n;
  *bytesPerEntry = static_cast<unsigned short>(l.precision);
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(GetInputTables)(unsigned long* context, void* profile,
                                    zylMappingDescriptor descriptor, void** tables,
                                    unsigned short* channels, unsigned long* entries,
                                    unsigned short* bytesPerEntry) {
  return get_tables(context, profile, descriptor, true, tables, channels, entries, bytesPerEntry);
}

ZYL_INTERNAL int MV(GetOutputTables)(unsigned long* context, void* profile,
                                     zylMappingDescriptor descriptor, void** tables,
                                     unsigned short* channels, unsigned long* entries,
                                     unsigned short* bytesPerEntry) {
  return get_tables(context, profile, descriptor, false, tables, channels, entries, bytesPerEntry);
}

// Reads the tag named by descriptor.tagSignature and copies only its grid into a new block owned
// by the caller. For 'mAB ' and 'mBA ' tags one point count per input is written, so gridPoints
// needs room for inChannels values; for 'mft' tags only gridPoints[0] is written. *centreTable is
// set to null.
ZYL_INTERNAL int MV(GetCLUTTables)(unsigned long* context, void* profile,
                                   zylMappingDescriptor descriptor, void** grid,
                                   void** centreTable, unsigned short* gridPoints,
                                   unsigned short* inChannels, unsigned short* outChannels,
                                   unsigned short* precision) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (grid == nullptr || centreTable == nullptr || gridPoints == nullptr ||
      inChannels == nullptr || outChannels == nullptr || precision == nullptr)
    return zylErrBadArgument;
  *grid = nullptr;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  uint32_t length = 0;
  rd::LutLayout l;
  int result =
      read_named_lut(ctx, as_profile(profile), descriptor.tagSignature, &data, &length, &l);
  if (result != zylOK) return result;
  // In that case *grid stays null and no other output is written.
  if (l.grid == 0) return zylOK;  // an 'mAB '/'mBA ' tag without a grid element
  result = copy_block(ctx, data.get() + l.grid, l.grid_bytes, grid);
  if (result != zylOK) return result;
  const bool per_input = l.type == rd::kMAB || l.type == rd::kMBA;
  for (unsigned i = 0; i < (per_input ? l.in : 1); ++i) gridPoints[i] = l.grid_points[i];
  *precision = static_cast<unsigned short>(l.precision);
  *inChannels = static_cast<unsigned short>(l.in);
  *outChannels = static_cast<unsigned short>(l.out);
  *centreTable = nullptr;
  return zylOK;
}

// Meant for two calls. The first, with destination null, learns the grid's byte size and sample
// precision; the second passes a destination of at least *size bytes and receives a copy. Only
// 'mft1' and 'mft2' tags are accepted.
ZYL_INTERNAL int MV(GetCLUTParentTag)(unsigned long* context, void* profile,
                                      unsigned long signature, void* destination,
                                      unsigned long* size, unsigned short* precision) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (size == nullptr || precision == nullptr) return zylErrBadArgument;
  tw::Owned<uint8_t> data(nullptr, tw::ContextDeleter{ctx});
  uint32_t length = 0;
  rd::LutLayout l;
  // The grid of a private sequence's table operation lives in an 'mft1' or
  // 'mft2' tag; it is checked like any other lookup table first.
  int result = read_named_lut(ctx, as_profile(profile), static_cast<uint32_t>(signature), &data,
                              &length, &l);
  if (result != zylOK) return result;
  if (l.type != rd::kMft1 && l.type != rd::kMft2) return zylErrMalformed;
  if (destination == nullptr) {
    // The size query also names the entry size, by which the caller sizes
    // its grid.
    *size = static_cast<unsigned long>(l.grid_bytes);
    *precision = static_cast<unsigned short>(l.precision);
    return zylOK;
  }
  // A buffer declared smaller than the grid is refused before anything is copied.
  if (*size < l.grid_bytes) return zylErrBadArgument;
  std::memcpy(destination, data.get() + l.grid, static_cast<size_t>(l.grid_bytes));
  *precision = static_cast<unsigned short>(l.precision);
  *size = static_cast<unsigned long>(l.grid_bytes);
  return zylOK;
}
