// Tone curves: the three TRC tags of a matrix/TRC or gray profile, curve
// sets inside lutAtoB/lutBtoA tags, generated gamma tables, and the 'curv'
// and 'XYZ ' tags of created profiles. Entry counts are u16 in the records
// the kernels take, so a 'curv' of more than 65535 entries is refused
// instead of being narrowed.
#include <cmath>
#include <cstring>

#include "profile/readers_internal.h"

namespace rd = tw::profile::readers;
using tw::profile::Bytes;

namespace tw::profile::readers {
// Reports the signature and size of the curve element at `at` within the tag, with zylOK or an
// error code; every caller here looks at zylErrMalformed in particular.
int curve_element_code(const Bytes& tag, uint64_t at, uint32_t* type, uint64_t* size);
}

namespace {

// Reads through memcpy, so any alignment is fine; the bytes are taken in the order they are held,
// with no swap.
uint32_t word_at(const unsigned char* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
uint16_t half_at(const unsigned char* p, size_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}

// Indexed by the 'para' function type 0 to 4, read at byte 8. GetParams refuses a type above 4
// before indexing, so the array is never read past its end.
constexpr unsigned kParamCount[5] = {1, 3, 4, 5, 7};

// Size of a whole TRC tag's content as its counts say; false past the tag.
int check_trc_tag(const uint8_t* data, uint32_t size, uint32_t* type) {
  uint64_t element = 0;
  int result = rd::curve_element_code(Bytes(const_cast<uint8_t*>(data), size), 0, type, &element);
  // A tag that is not a curve element still hands back its first word as its type, so GetTRCs
  // decides between a mismatch (zylErrNotImplemented) and an unknown type (zylErrMalformed); fewer
  // than 4 bytes keeps the error.
  if (result == zylErrMalformed && size >= 4) {
    *type = word_at(data, 0);  // another type: the caller decides
    return zylOK;
  }
  return result;
}

// True only for tables stepping evenly from 0 to 0xFFFF, and only where 65535 divides by n - 1.
// For n = 256 the step is 257, so entry j must be 257 * j; for n = 1000 it is false whatever the
// entries are.
bool is_identity(const uint16_t* t, uint32_t n) {
  if (n < 2 || t[0] != 0 || t[n - 1] != 0xFFFF || 65535 % (n - 1) != 0) return false;
  const uint32_t step = 65535 / (n - 1);
  for (uint32_t j = 1; j + 1 < n; ++j)
    if (t[j] != j * step) return false;
  return true;
}

}  // namespace

ZYL_INTERNAL int MV(GetTRCsFromICProfile)(unsigned long* context, void* profile, void** curves) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (curves == nullptr) return zylErrBadArgument;
  zylProfile* p = static_cast<zylProfile*>(profile);
  // Cleared first, so every failure leaves null pointers rather than stale ones.
  curves[0] = curves[1] = curves[2] = nullptr;
  icHeader header;
  int result = rd::read_header(ctx, p, &header);
  if (result != zylOK) return result;
  // The blocks stay owned until every tag is read, so a failure on 'bTRC' frees 'rTRC' and 'gTRC';
  // the pointers are released to the caller only once all have succeeded.
  tw::Owned<uint8_t> blocks[3] = {tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx}),
                                  tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx}),
                                  tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx})};
  uint32_t size = 0;
  if (header.colorSpace == tw::four_cc("GRAY")) {
    result = rd::read_whole_tag(ctx, p, tw::four_cc("kTRC"), &blocks[0], &size);
    if (result != zylOK) return result;
    curves[0] = blocks[0].release();
    return zylOK;
  }
  const uint32_t sigs[3] = {tw::four_cc("rTRC"), tw::four_cc("gTRC"), tw::four_cc("bTRC")};
  for (int i = 0; i < 3; ++i) {
    result = rd::read_whole_tag(ctx, p, sigs[i], &blocks[i], &size);
    if (result != zylOK) return result;
  }
  for (int i = 0; i < 3; ++i) curves[i] = blocks[i].release();
  return zylOK;
}

// Either every element is a plain gamma and `gammas` gets one value per channel, or at least one
// holds a table, and then every count must be equal and the tables are joined into a single block.
// `entries` and `bytesPerEntry` are written only in the table case.
ZYL_INTERNAL int MV(GetCurves)(unsigned long* context, unsigned char** curves,
                               unsigned char count, void** table, float* gammas,
                               unsigned short* entries, unsigned short* bytesPerEntry) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (count > rd::kMaxChannels) return zylErrNotImplemented;
  if (curves == nullptr || table == nullptr || gammas == nullptr || entries == nullptr ||
      bytesPerEntry == nullptr)
    return zylErrBadArgument;
  *table = nullptr;
  float gamma[rd::kMaxChannels];
  uint32_t counts[rd::kMaxChannels];
  bool any_table = false;
  for (unsigned i = 0; i < count; ++i) {
    counts[i] = word_at(curves[i], 8);
    // `entries` is unsigned short, so a larger count would narrow.
    if (counts[i] > rd::kMaxCurveEntries) return zylErrMalformed;
    if (counts[i] == 0) {
      gamma[i] = 1.0f;
    } else if (counts[i] == 1) {
      // One entry is a gamma in 8.8 fixed point: 563 gives 563 / 256 = 2.199.
      gamma[i] = static_cast<float>(half_at(curves[i], 12) / 256.0);
    } else {
      any_table = true;
    }
  }
  if (!any_table) {
    std::memcpy(gammas, gamma, sizeof(float) * count);
    return zylOK;
  }
  // Mixing gammas and tables, or tables of different lengths, gives zylErrCancelled: counts {1,
  // 256, 256} fail at channel 1.
  for (unsigned i = 1; i < count; ++i)
    if (counts[i] != counts[0]) return zylErrCancelled;
  // Two bytes per entry, one run per channel in channel order: 256 entries on 3 channels give
  // 512-byte runs in a 1536-byte block.
  const size_t run = size_t(counts[0]) * 2;
  tw::Owned<uint8_t> block = tw::ctx_new_array<uint8_t>(ctx, run * count);
  if (!block) return zylErrNoMemory;
  for (unsigned i = 0; i < count; ++i) std::memcpy(block.get() + i * run, curves[i] + 12, run);
  *entries = static_cast<unsigned short>(counts[0]);
  *bytesPerEntry = 2;
  *table = block.release();
  return zylOK;
}

ZYL_INTERNAL int MV(GetParams)(unsigned char** curves, unsigned char count, float* gammas,
                               unsigned short* reserved, unsigned short* curveTypes,
                               float* params) {
  (void)reserved;
  if (count > rd::kMaxChannels) return zylErrNotImplemented;
  if (curves == nullptr || gammas == nullptr || curveTypes == nullptr || params == nullptr)
    return zylErrBadArgument;
  // Every type is checked before any output is written, so a refusal leaves the caller's arrays
  // untouched.
  for (unsigned i = 0; i < count; ++i)
    if (half_at(curves[i], 8) > 4) return zylErrNotImplemented;
  for (unsigned i = 0; i < count; ++i) {
    const uint16_t type = half_at(curves[i], 8);
    curveTypes[i] = type;
    gammas[i] = rd::s15(static_cast<int32_t>(word_at(curves[i], 12)));
    // The first parameter (byte 12) is the gamma; the row of 6 takes the rest and is zero-padded.
    // For type 3, kParamCount is 5, so row[0..3] come from bytes 16 to 28 and row[4..5] are 0.
    float* row = params + 6 * i;
    for (unsigned k = 0; k < 6; ++k)
      row[k] = k + 1 < kParamCount[type]
                   ? rd::s15(static_cast<int32_t>(word_at(curves[i], 16 + 4 * k)))
                   : 0.0f;
  }
  return zylOK;
}

// Reads the three TRC tags, or 'kTRC' alone for a gray profile, and hands them to GetCurves or
// GetParams according to their shared type.
ZYL_INTERNAL int MV(GetTRCs)(unsigned long* context, void* profile, void** table,
                             float* gammas, unsigned short* entries,
                             unsigned short* bytesPerEntry, unsigned short* curveTypes,
                             float* params) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (table == nullptr || gammas == nullptr || entries == nullptr || bytesPerEntry == nullptr ||
      curveTypes == nullptr || params == nullptr)
    return zylErrBadArgument;
  *table = nullptr;
  zylProfile* p = static_cast<zylProfile*>(profile);
  icHeader header;
  int result = rd::read_header(ctx, p, &header);
  if (result != zylOK) return result;
  const bool gray = header.colorSpace == tw::four_cc("GRAY");
  // The tags are read here with their sizes, so every count is checked
  // against the data before the curve readers look at it.
  tw::Owned<uint8_t> blocks[3] = {tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx}),
                                  tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx}),
                                  tw::Owned<uint8_t>(nullptr, tw::ContextDeleter{ctx})};
  uint32_t sizes[3] = {};
  const uint32_t sigs[3] = {tw::four_cc("rTRC"), tw::four_cc("gTRC"), tw::four_cc("bTRC")};
  // A missing tag becomes zylErrMissing; any other failure passes through unchanged.
  for (int i = 0; i < (gray ? 1 : 3); ++i) {
    result =
        rd::read_whole_tag(ctx, p, gray ? tw::four_cc("kTRC") : sigs[i], &blocks[i], &sizes[i]);
    if (result == zylErrTagNotFound) return zylErrMissing;
    if (result != zylOK) return result;
  }
  unsigned char* curves[3];
  uint32_t types[3];
  // For gray, all three channels point at the single 'kTRC' block, which is checked three times.
  for (int i = 0; i < 3; ++i) {
    const int from = gray ? 0 : i;
    curves[i] = blocks[from].get();
    result = check_trc_tag(curves[i], sizes[from], &types[i]);
    if (result != zylOK) return result;
    if (types[i] != types[0]) return zylErrNotImplemented;
  }
  // A 'curv' set has no parametric form, so curveTypes and all 3 x 6 params are zeroed.
  if (types[0] == rd::kCurv) {
    result = MV(GetCurves)(context, curves, 3, table, gammas, entries, bytesPerEntry);
    if (result != zylOK) return result;
    std::memset(curveTypes, 0, 3 * sizeof *curveTypes);
    std::memset(params, 0, 18 * sizeof *params);
    return zylOK;
  }
  if (types[0] == rd::kPara) {
    *table = nullptr;
    return MV(GetParams)(curves, 3, gammas, nullptr, curveTypes, params);
  }
  return zylErrMalformed;
}

// Walks `count` curve elements from `offset` within `available` bytes and fills one zylCurveType
// record; an identity table is dropped in favour of gamma 1.
ZYL_INTERNAL int MV(GetTRCsFromLut)(unsigned long* context, unsigned char* tag,
                                    unsigned long offset, unsigned long available,
                                    unsigned char count, zylCurveType* curves) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (curves == nullptr) return zylErrBadArgument;
  std::memset(curves, 0, sizeof *curves);
  // No curve data gives the cleared record, with count 0 and no table.
  if (available == 0) return zylOK;
  if (count > rd::kMaxChannels) return zylErrNotImplemented;
  if (tag == nullptr) return zylErrBadArgument;
  Bytes view(tag + offset, available);
  unsigned char* elements[rd::kMaxChannels];
  uint32_t type0 = 0;
  uint64_t at = 0, previous = 0;
  for (unsigned i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint64_t size = 0;
    int result = rd::curve_element_code(view, at, &type, &size);
    // A failed read after the first element retries past the padding: after a 14-byte element,
    // `at` moves 2 bytes on.
    if (result == zylErrMalformed && i > 0) {
      at += 4 - previous % 4;
      result = rd::curve_element_code(view, at, &type, &size);
    }
    // Every failure to find an element, whatever its code, is reported as zylErrShortTag.
    if (result != zylOK) return zylErrShortTag;
    if (i == 0) type0 = type;
    if (type != type0) return zylErrNotImplemented;
    elements[i] = view.data() + at;
    previous = size;
    at += size;
  }
  if (type0 == rd::kCurv) {
    void* table = nullptr;
    int result = MV(GetCurves)(context, elements, count, &table, curves->gamma, &curves->entries,
                               &curves->bytesPerEntry);
    if (result != zylOK) return result;
    // Tables that change nothing are freed, leaving gamma 1 on each channel so the table step can
    // be skipped.
    if (table != nullptr) {
      const uint16_t* t = static_cast<const uint16_t*>(table);
      bool all = true;
      for (unsigned i = 0; i < count && all; ++i)
        all = is_identity(t + size_t(i) * curves->entries, curves->entries);
      if (all) {
        tw::ctx_free(ctx, table);
        table = nullptr;
        for (unsigned i = 0; i < count; ++i) curves->gamma[i] = 1.0f;
      }
    }
    curves->table = table;
  } else if (count > 0) {
    int result =
        MV(GetParams)(elements, count, curves->gamma, nullptr, curves->curveType, &curves->params[0][0]);
    if (result != zylOK) return result;
  }
  curves->count = count;
  return zylOK;
}

// Builds `count` copies of a table of 2^inBits entries mapping x = j / 2^inBits to x^gamma scaled
// by 2^outBits, where gamma is 16.16 fixed point.
ZYL_INTERNAL int MV(gen1DLUTGamma)(unsigned long* context, unsigned long inBits,
                                   unsigned long outBits, unsigned long count,
                                   unsigned long gamma, void** tables) {
  zylContext* ctx = tw::as_context(context);
  // Cleared before any check, so every failure leaves a null table.
  if (tables != nullptr) *tables = nullptr;
  if (ctx == nullptr) return zylErrNoContext;
  if (tables == nullptr || inBits < 1 || inBits > 16 || outBits < 1 || outBits > 16 || count == 0)
    return zylErrBadArgument;
  const size_t n = size_t(1) << inBits;
  size_t total = 0;
  if (!tw::checked_mul(n, count, &total)) return zylErrNoMemory;
  tw::Owned<uint16_t> block = tw::ctx_new_array<uint16_t>(ctx, total);
  if (!block) return zylErrNoMemory;
  uint16_t* t = block.get();
  const bool identity = inBits == outBits && gamma == 0x10000;
  const float g = static_cast<float>(gamma / 65536.0);
  const double scale = std::ldexp(1.0, static_cast<int>(outBits));
  // A gamma below 1 reaches 2^outBits at the top; that code does not exist.
  const uint32_t top = (1u << outBits) - 1;
  for (size_t j = 0; j < n; ++j) {
    uint32_t v = static_cast<uint32_t>(j);
    if (!identity) {
      // With 8 bits in and out and gamma 0x20000 (2.0), j = 128 gives 0.25 * 256 + 0.5, so 64. At
      // gamma 0x8000 (0.5), j = 255 rounds to 256 and is clamped to 255.
      double x = static_cast<double>(j) / static_cast<double>(n);
      v = static_cast<uint32_t>(std::pow(x, static_cast<double>(g)) * scale + 0.5);
    }
    t[j] = static_cast<uint16_t>(v > top ? top : v);
  }
  // Each further channel is a copy of the first table.
  for (unsigned long c = 1; c < count; ++c) std::memcpy(t + c * n, t, n * sizeof *t);
  *tables = block.release();
  return zylOK;
}

// Repeated 32-bit multiplication; exponent 0 gives 1, and ipow(9, 3) gives 729.
ZYL_INTERNAL unsigned long MV(ipow)(unsigned char base, unsigned char exponent) {
  uint32_t v = 1;
  for (unsigned i = 0; i < exponent; ++i) v *= base;
  return v;
}

// Builds an 'XYZ ' tag of `count` triples: 8 bytes of head, then 12 per triple.
ZYL_INTERNAL void* MV(MakeAnXYZ)(unsigned long* context, const float* values,
                                 unsigned long count, unsigned long* size) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr || size == nullptr || (count != 0 && values == nullptr)) return nullptr;
  // Keeps count * 12 + 8 within 32 bits.
  if (count > (UINT32_MAX - 8) / 12) return nullptr;
  // Count 0 still gives 20 bytes: the head and one zero triple.
  const uint32_t bytes = count == 0 ? 20 : static_cast<uint32_t>(count * 12 + 8);
  *size = bytes;
  tw::Owned<uint8_t> block = tw::ctx_new_array<uint8_t>(ctx, bytes);
  if (!block) return nullptr;
  std::memset(block.get(), 0, bytes);
  Bytes out(block.get(), bytes);
  out.put32(0, rd::kXYZType);
  // Each value goes to 16.16 fixed point, rounded by adding 0.5: 0.5 becomes 32768.
  for (unsigned long i = 0; i < 3 * count; ++i)
    out.put32(8 + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(values[i] * 65536.0 + 0.5)));
  return block.release();
}

// Builds a 'curv' tag: the signature, the count at byte 8, and the entries from byte 12.
ZYL_INTERNAL void* MV(MakeACurve)(unsigned long* context, const unsigned short* entries,
                                  unsigned long count, unsigned long* size) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr || size == nullptr || (count != 0 && entries == nullptr)) return nullptr;
  if (count > rd::kMaxCurveEntries) return nullptr;
  // Two zero bytes follow the entries; count 0 gives a 16-byte tag.
  const uint32_t bytes = count == 0 ? 16 : static_cast<uint32_t>(2 * count + 14);
  *size = bytes;
  tw::Owned<uint8_t> block = tw::ctx_new_array<uint8_t>(ctx, bytes);
  if (!block) return nullptr;
  std::memset(block.get(), 0, bytes);
  Bytes out(block.get(), bytes);
  out.put32(0, rd::kCurv);
  out.put32(8, static_cast<uint32_t>(count));
  // The entries are copied as given, with no byte swap.
  if (count != 0) std::memcpy(block.get() + 12, entries, 2 * count);
  return block.release();
}
