// Byte-order conversion of profile data. Profiles store every number
// big-endian; the engine keeps header, tag table and tag data in host order.
// Each converter swaps fixed-width fields in place and serves both
// directions: where it must read a count or an offset to find the fields
// that follow, it reads it in host order (swapping a copy first when the
// data in front of it is still in file order) and bounds everything with the
// length it was given, through the checked Bytes view.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "profile/byte_reader.h"
#include "profile/profile_internal.h"

using tw::four_cc;
using tw::profile::Bytes;

namespace {

// toHost as the converters receive it: -1 the data is in file order.
constexpr int kFileOrder = -1;

constexpr uint32_t kXYZ = four_cc("XYZ ");
constexpr uint32_t kSf32 = four_cc("sf32");
constexpr uint32_t kUf32 = four_cc("uf32");
constexpr uint32_t kUi32 = four_cc("ui32");
constexpr uint32_t kUi64 = four_cc("ui64");
constexpr uint32_t kView = four_cc("view");
constexpr uint32_t kScrn = four_cc("scrn");
constexpr uint32_t kPrivateWords = 0xB805A517u;  // a private word-array type of the engine
constexpr uint32_t kMeas = four_cc("meas");
constexpr uint32_t kUi16 = four_cc("ui16");
constexpr uint32_t kDtim = four_cc("dtim");
constexpr uint32_t kSig = four_cc("sig ");
constexpr uint32_t kData = four_cc("data");
constexpr uint32_t kNcol = four_cc("ncol");
constexpr uint32_t kCurv = four_cc("curv");
constexpr uint32_t kPara = four_cc("para");
constexpr uint32_t kMft1 = four_cc("mft1");
constexpr uint32_t kMft2 = four_cc("mft2");
constexpr uint32_t kMAB = four_cc("mAB ");
constexpr uint32_t kMBA = four_cc("mBA ");
constexpr uint32_t kDesc = four_cc("desc");
constexpr uint32_t kMluc = four_cc("mluc");
constexpr uint32_t kNcl2 = four_cc("ncl2");
constexpr uint32_t kPseq = four_cc("pseq");

// The type words the tag converter knows; any other tag has only its type
// word converted.
constexpr uint32_t kKnownTypes[] = {
    kXYZ, kSf32, kUf32, kUi32, kUi64, kView, kScrn, kMeas, kUi16, kDtim, kSig, kData,
    kNcol, kCurv, kPara, kMft1, kMft2, kMAB, kMBA, kDesc, kMluc, kNcl2, kPseq,
    tw::profile::kPrivateInfoTag, tw::profile::kPrivateSequenceTag,
    tw::profile::kPrivateDataTag, tw::profile::kPITableTag,
#if !TW_LEGACY
    kPrivateWords,
#endif
};

bool known_type(uint32_t type) {
  return std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) != std::end(kKnownTypes);
}

// Types whose body after the type word is fixed runs of 32-bit words or
// 16-bit halves: one description serves the in-place converter and the
// converting copy. Runs are clamped to the tag and keep whole values only,
// so a tag cut short converts what it holds and no more (a 'para' cut inside
// its head included).
struct ValueRun {
  uint64_t from;
  uint64_t end;    // kToEnd: the end of the tag
  uint8_t width;   // 4 words, 2 halves, 0 an unused slot
};
constexpr uint64_t kToEnd = UINT64_MAX;
using ValueRuns = ValueRun[2];
struct ValueRunsOfType {
  uint32_t type;
  ValueRuns runs;
};
constexpr ValueRunsOfType kValueRuns[] = {
    {kXYZ, {{8, kToEnd, 4}, {}}},   {kSf32, {{8, kToEnd, 4}, {}}},
    {kUf32, {{8, kToEnd, 4}, {}}},  {kUi32, {{8, kToEnd, 4}, {}}},
    {kUi64, {{8, kToEnd, 4}, {}}},  {kView, {{8, kToEnd, 4}, {}}},
    {kScrn, {{8, kToEnd, 4}, {}}},  {kPrivateWords, {{8, kToEnd, 4}, {}}},
    {kMeas, {{8, kToEnd, 4}, {}}},  {kUi16, {{8, kToEnd, 2}, {}}},
    {kDtim, {{8, kToEnd, 2}, {}}},
    {kCurv, {{8, 12, 4}, {12, kToEnd, 2}}},   // count, then entries
    {kPara, {{8, 10, 2}, {12, kToEnd, 4}}},   // function type, then parameters
    {kMft1, {{12, 48, 4}, {}}},               // matrix; tables are bytes
    {kMft2, {{12, 48, 4}, {48, kToEnd, 2}}},  // matrix, entry counts and tables
};

const ValueRuns* value_runs(uint32_t type) {
  for (const ValueRunsOfType& row : kValueRuns)
    if (row.type == type) return &row.runs;
  return nullptr;
}

bool is_curv(uint32_t raw) { return raw == kCurv || raw == tw::profile::bswap32(kCurv); }
bool is_para(uint32_t raw) { return raw == kPara || raw == tw::profile::bswap32(kPara); }

// A run of curve elements inside a lutAtoB or lutBtoA tag.
void swap_curv_run(Bytes run, uint32_t count, bool file_order) {
  uint64_t at = 0;
  uint64_t previous_entries = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    run.raw32(at, &type);
    if (!is_curv(type)) {
      // Writers differ on the padding after an odd-length curve.
      at += (previous_entries & 1) ? 2 : 4;
      type = 0;
      run.raw32(at, &type);
      if (!is_curv(type)) return;
    }
    uint32_t entries = 0;
    run.word(at + 8, file_order, &entries);
    uint64_t remaining = run.size() > at ? run.size() - at : 0;
    if (remaining < 4) return;
    run.swap32(at);
    if (remaining < 12) return;
    run.swap32(at + 8);
    uint64_t element = 12 + 2 * uint64_t(entries);
    if (element > remaining) {
      if (remaining <= 12) return;
      element = remaining;
    }
    run.swap16_range(at + 12, at + element);
    at += element;
    previous_entries = entries;
  }
}

void swap_para_run(Bytes run, uint32_t count, bool file_order) {
  uint64_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t remaining = run.size() > at ? run.size() - at : 0;
    uint16_t function = 0;
    run.half(at + 8, file_order, &function);
    if (remaining < 4) return;
    run.swap32(at);
    if (remaining < 12) return;
    run.swap16(at + 8);
    uint64_t parameters = function == 0 ? 1 : function <= 3 ? function + 2u : function == 4 ? 7 : 0;
    if (remaining == 12 || remaining - 12 < 4) return;
    run.swap32_count(at + 12, parameters);
    at += 12 + 4 * parameters;
  }
}

// The part of a lutAtoB or lutBtoA tag an element at `offsets[element]`
// occupies: up to where the next element begins, so a run of curves or a
// matrix shorter than its channel count announces does not reach into its
// neighbour and swap those bytes a second time. Empty when the element is
// absent or starts outside the tag.
Bytes lut_element(Bytes tag, const uint32_t offsets[5], int element) {
  uint32_t offset = offsets[element];
  if (offset == 0 || offset >= tag.size()) return Bytes();
  uint64_t end = tag.size();
  for (int i = 0; i < 5; ++i)
    if (offsets[i] > offset && offsets[i] < end) end = offsets[i];
  return tag.sub(offset, end - offset);
}

// The 16-bit CLUT entries of a lutAtoB or lutBtoA CLUT element (16
// grid-point bytes, precision, 3 pad bytes, entries), as [from, end) within
// the element; false when the CLUT has 8-bit entries or none.
bool lut_clut_entries(Bytes part, uint32_t inputs, uint32_t outputs, uint64_t* from,
                      uint64_t* end) {
  if (part.u8(16) != 2 || part.size() <= 20) return false;
  uint64_t limit = part.size() - 20;
  uint64_t bytes = uint64_t(outputs) * 2;
  uint32_t dims = std::min<uint32_t>(inputs, 16);
  for (uint32_t d = 0; d < dims && bytes <= limit; ++d) bytes *= part.u8(d);
  if (bytes > limit) bytes = limit;
  *from = 20;
  *end = 20 + bytes;
  return true;
}

// The element offsets of a lutAtoB or lutBtoA tag in host order (0 where a
// field is cut off).
void lut_offsets(Bytes tag, bool file_order, uint32_t offsets[5]) {
  for (int i = 0; i < 5; ++i) {
    offsets[i] = 0;
    tag.word(12 + 4 * i, file_order, &offsets[i]);
  }
}

// `clut_done`: the CLUT entries have already been converted (while the tag
// was copied) and are left alone here.
void swap_lut_ab(unsigned long* context, Bytes tag, uint32_t type, bool file_order,
                 bool clut_done) {
  uint32_t inputs = tag.u8(8);
  uint32_t outputs = tag.u8(9);
  // Offsets of the B curves, matrix, M curves, CLUT and A curves.
  if (file_order)
    for (uint64_t at = 12; at <= 28; at += 4) tag.swap32(at);
  uint32_t offsets[5] = {};
  for (int i = 0; i < 5; ++i) tag.raw32(12 + 4 * i, &offsets[i]);
  const bool a_to_b = type == kMAB;
  const uint32_t b_count = a_to_b ? outputs : inputs;
  const uint32_t a_count = a_to_b ? inputs : outputs;
  // The M curves sit on the output side in both directions.
  const uint32_t m_count = outputs;
  const int to_host = file_order ? kFileOrder : 0;
  for (int element = 0; element < 5; ++element) {
    Bytes part = lut_element(tag, offsets, element);
    if (part.size() == 0) continue;
    switch (element) {
      case 0:  // B curves
        MV(SwapCurveType)(context, part.data(), static_cast<uint8_t>(b_count), to_host,
                          static_cast<uint32_t>(part.size()));
        break;
      case 2:  // M curves
        MV(SwapCurveType)(context, part.data(), static_cast<uint8_t>(m_count), to_host,
                          static_cast<uint32_t>(part.size()));
        break;
      case 1:  // matrix
        part.swap32_count(0, 12);
        break;
      case 3: {  // CLUT
        uint64_t from = 0, end = 0;
        if (!clut_done && lut_clut_entries(part, inputs, outputs, &from, &end))
          part.swap16_range(from, end);
        break;
      }
      case 4:  // A curves
        MV(SwapCurveType)(context, part.data(), static_cast<uint8_t>(a_count), to_host,
                          static_cast<uint32_t>(part.size()));
        break;
    }
  }
  if (!file_order)
    for (uint64_t at = 12; at <= 28; at += 4) tag.swap32(at);
}

void swap_mluc(Bytes tag, bool file_order) {
  if (tag.size() <= 8) return;
  uint32_t records = 0;
  tag.word(8, file_order, &records);
  tag.swap32(8);
  tag.swap32(12);
  uint64_t at = 16;
  for (uint32_t i = 0; i < records; ++i, at += 12) {
    if (!tag.swap16(at)) return;
    if (!tag.swap16(at + 2)) return;
    uint32_t length = 0, offset = 0;
    if (!tag.word(at + 4, file_order, &length)) return;
    tag.swap32(at + 4);
    if (!tag.word(at + 8, file_order, &offset)) return;
    tag.swap32(at + 8);
    if (uint64_t(offset) + length > tag.size()) return;
  }
}

void swap_ncl2(Bytes tag, bool file_order) {
  uint32_t colours = 0, device = 0;
  tag.swap32(8);
  tag.word(12, file_order, &colours);
  tag.swap32(12);
  tag.word(16, file_order, &device);
  tag.swap32(16);
  if (tag.size() >= 84)
    MV(SwapNamedColorValue)(tag.data() + 84, static_cast<int32_t>(tag.size() - 84), colours, 3,
                            device);
}

// zymI: the payload words up to the two identification texts, and, from
// private format 1.1 on, the words after them.
void swap_private_info(Bytes tag, bool file_order) {
  uint32_t format = 0;
  tag.word(16, file_order, &format);
  tag.swap32_range(4, std::min<uint64_t>(tag.size(), 112));
  if (tag.size() >= 244 && format > 0x0100FFFFu) tag.swap32_range(240, tag.size());
}

void swap_private_data(Bytes tag, bool file_order) {
  uint32_t count = 0;
  tag.word(8, file_order, &count);
  tag.swap32_range(4, std::min<uint64_t>(tag.size(), 16 + 12 * uint64_t(count)));
}

// The 16-bit entries of a PI table are converted with the table here, so a
// PI table reads the same in every open mode and a table the engine stored
// in host order is written in file order.
void swap_pi_table(Bytes table) {
  table.swap32(0);
  table.swap32(4);
  if (table.size() < 16) return;
  uint32_t width = (table.u8(11) + 7u) / 8u;
  if (width > 1) table.swap16_range(16, 16 + (table.size() - 16) / width * 2);
}

void swap_pi_tables(Bytes tag, bool file_order) {
  uint32_t count = 0;
  tag.word(8, file_order, &count);
  for (uint64_t i = 0; i < count && tag.has(16 + 12 * i, 12); ++i) {
    uint32_t length = 0, offset = 0;
    tag.word(16 + 12 * i + 4, file_order, &length);
    tag.word(16 + 12 * i + 8, file_order, &offset);
    if (length != 0 && tw::profile::fits(offset, length, tag.size()))
      swap_pi_table(tag.sub(offset, length));
  }
  tag.swap32_range(4, std::min<uint64_t>(tag.size(), 16 + 12 * uint64_t(count)));
}

// The ASCII count test of the textDescription locator: where the Unicode
// count is a count of characters and where of bytes.
struct DescriptionText {
  Bytes tag;
  uint32_t ascii_count;
  uint8_t a0, a1;
  uint32_t counts_chars;

  bool starts_with_ascii(uint64_t at) const { return tag.u8(at) == a0 && tag.u8(at + 1) == a1; }
  bool starts_with_wide_ascii(uint64_t at) const {
    return tag.u8(at) == 0 && tag.u8(at + 1) == a0 && tag.u8(at + 2) == 0 && tag.u8(at + 3) == a1;
  }
  // Byte length of the Unicode text of count k at `text` with language g.
  uint64_t unicode_bytes(uint32_t g, uint32_t k, uint64_t text) const {
    if (g == 0 && k > 1 && starts_with_ascii(text)) return k;
    if (g == 0 && k > 1 && starts_with_wide_ascii(text)) return 2 * uint64_t(k);
    return (counts_chars == 1 || g != 0) ? 2 * uint64_t(k) : k;
  }
};

}  // namespace

ZYL_INTERNAL void MV(SwapHeadBytes)(uint32_t* header, int headerOnly, uint32_t length) {
  if (header == nullptr) return;
  uint32_t extent = headerOnly != 0 ? tw::profile::kTableStart
                                    : std::max(length, tw::profile::kTableStart);
  Bytes bytes(header, extent);
  bytes.swap32_range(0, 24);
  bytes.swap16_range(24, 36);
  bytes.swap32_range(36, 56);
  bytes.swap32_range(64, 84);
  bytes.swap32(128);
  if (headerOnly == 0) bytes.swap32_range(132, length);
}

ZYL_INTERNAL void MV(SwapToEnd32)(void* start, uint32_t length, void* from) {
  if (start == nullptr || from < start) return;
  Bytes bytes(start, length);
  bytes.swap32_range(static_cast<uint8_t*>(from) - static_cast<uint8_t*>(start), length);
}

ZYL_INTERNAL void MV(SwapToEnd16)(void* start, uint32_t length, void* from) {
  if (start == nullptr || from < start) return;
  Bytes bytes(start, length);
  bytes.swap16_range(static_cast<uint8_t*>(from) - static_cast<uint8_t*>(start), length);
}

ZYL_INTERNAL uint32_t MV(Get32bitsValue)(void* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

ZYL_INTERNAL void MV(SwapTaggedData)(unsigned long* context, void* data, uint32_t length,
                                     uint32_t descCountsChars, uint32_t) {
  Bytes tag(data, length);
  if (!tag.swap32(0) || length == 4) return;
  // The type word tells the direction: after the swap it reads as a known
  // type when the tag was in file order, and reversed when it was in host
  // order and is being written.
  uint32_t type = tag.host32(0);
  bool file_order;
  if (known_type(type)) {
    file_order = true;
  } else if (known_type(tw::profile::bswap32(type))) {
    file_order = false;
    type = tw::profile::bswap32(type);
  } else {
    return;
  }
  const int to_host = file_order ? kFileOrder : 0;
  if (const ValueRuns* runs = value_runs(type)) {
    for (const ValueRun& run : *runs) {
      if (run.width == 4) tag.swap32_range(run.from, run.end);
      else if (run.width == 2) tag.swap16_range(run.from, run.end);
    }
    return;
  }
  switch (type) {
    case kSig: case kData:
      if (length >= 12) tag.swap32(8);
      break;
    case kNcol:
      tag.swap32(8);
      tag.swap32(12);
      break;
    case kMAB: case kMBA:
      swap_lut_ab(context, tag, type, file_order, false);
      break;
    case kDesc:
      MV(SwapProfileDescriptionTag)(data, length, descCountsChars, to_host);
      break;
    case kMluc:
      swap_mluc(tag, file_order);
      break;
    case kNcl2:
      swap_ncl2(tag, file_order);
      break;
    case kPseq:
      MV(SwapProfileSequence)(context, data, length, to_host);
      break;
    case tw::profile::kPrivateInfoTag:
      swap_private_info(tag, file_order);
      break;
    case tw::profile::kPrivateSequenceTag:
      MV(SwapPrivateTagTable)(data, length);
      break;
    case tw::profile::kPrivateDataTag:
      swap_private_data(tag, file_order);
      break;
    case tw::profile::kPITableTag:
      swap_pi_tables(tag, file_order);
      break;
    default:
      break;
  }
}

ZYL_INTERNAL void MV(SwapCurveType)(unsigned long*, void* curves, uint8_t count, int toHost,
                                    uint32_t length) {
  Bytes run(curves, length);
  uint32_t first = 0;
  if (!run.raw32(0, &first)) return;
  bool file_order = toHost == kFileOrder;
  if (is_curv(first)) swap_curv_run(run, count, file_order);
  else if (is_para(first)) swap_para_run(run, count, file_order);
}

ZYL_INTERNAL void MV(SwapProfileDescriptionTag)(void* data, uint32_t length,
                                                uint32_t descCountsChars, int toHost) {
  Bytes tag(data, length);
  const bool file_order = toHost == kFileOrder;
  uint32_t n = 0;
  if (length < 8 || !tag.word(8, file_order, &n)) return;
  const uint64_t size = length;
  if (n > size || uint64_t(n) + 12 > size) return;
  tag.swap32(8);
  DescriptionText text{tag, n, tag.u8(12), tag.u8(13), descCountsChars};

  // Packed layout: the Unicode part right after the ASCII text.
  uint64_t u = 12 + uint64_t(n);
  uint32_t g = 0, k = 0;
  if (tag.word(u, file_order, &g) && tag.word(u + 4, file_order, &k) && k <= size &&
      n + 20 + uint64_t(k) <= size) {
    uint64_t b = text.unicode_bytes(g, k, u + 8);
    if (b <= size && n + 20 + b <= size) {
      uint64_t s = u + 8 + b;
      uint16_t code = 0;
      if (tag.raw16(s, &code) && tag.has(s + 2, 1)) {
        uint32_t m = tag.u8(s + 2);
        if (m <= size && n + 20 + b + 3 + m <= size) {
          bool accept;
          if (g != 0) {
            accept = true;
          } else if (b > 1) {
            uint64_t t = u + 8;
            if (tag.u8(t) == 0xFE && tag.u8(t + 1) == 0xFF) t += 2;
            uint64_t kk = k, nn = n;
            bool near = kk == nn || kk + 1 == nn || kk == nn + 1 || kk == 2 * nn || kk == m ||
                        kk + 1 == m || kk == uint64_t(m) + 1;
            accept = near && (text.starts_with_ascii(t) || text.starts_with_wide_ascii(t));
          } else {
            accept = code != 0 || m <= 1 || text.starts_with_ascii(s + 3);
          }
          if (accept) {
            tag.swap32(u);
            tag.swap32(u + 4);
            tag.swap16(s);
            return;
          }
        }
      }
    }
  }

  // Aligned layout: Unicode and ScriptCode parts each at a multiple of 4.
  uint64_t p = (4 - n % 4) % 4;
  uint64_t v = 12 + uint64_t(n) + p;
  if (!tag.word(v, file_order, &g) || !tag.word(v + 4, file_order, &k)) return;
  if (k > size || n + p + 20 + k > size) return;
  uint64_t b = text.unicode_bytes(g, k, v + 8);
  uint64_t q = (4 - b % 4) % 4;
  if (b > size || n + p + 20 + b > size) return;
  uint64_t s = v + 8 + b + q;
  if (!tag.has(s, 3)) return;
  uint32_t m = tag.u8(s + 2);
  if (n + p + 20 + b + q + 3 + m > size) return;
  tag.swap32(v);
  tag.swap32(v + 4);
  tag.swap16(s);
}

ZYL_INTERNAL void MV(SwapNamedColorValue)(void* colours, int32_t length, uint32_t count,
                                          uint32_t pcsCount, uint32_t deviceCount) {
  if (length <= 0) return;
  Bytes bytes(colours, static_cast<size_t>(length));
  const uint64_t values = uint64_t(pcsCount) + deviceCount;
  const uint64_t stride = 32 + 2 * values;
  // A 32-bit counter: every colour of a long list is converted.
  uint64_t at = 0;
  for (uint32_t i = 0; i < count && at < bytes.size(); ++i, at += stride)
    bytes.swap16_count(at + 32, values);
}

ZYL_INTERNAL void MV(SwapProfileSequence)(unsigned long* context, void* data, uint32_t length,
                                          int toHost) {
  if (context == nullptr || length < 12) return;
  Bytes tag(data, length);
  const bool file_order = toHost == kFileOrder;
  uint32_t entries = 0;
  tag.word(8, file_order, &entries);
  tag.swap32(8);
  uint64_t at = 12;
  auto remaining = [&] { return at <= tag.size() ? tag.size() - at : 0; };
  for (uint32_t e = 0; e < entries; ++e) {
    if (remaining() < 20) return;
    tag.swap32_range(at, at + 20);
    at += 20;
    bool mluc = false;
    if constexpr (tw::config::kSwapLocalisedDescriptions) {
      if (tag.equals(at, "culm", 4) || tag.equals(at, "mluc", 4)) {
        mluc = true;
      } else if (!tag.equals(at, "csed", 4) && !tag.equals(at, "desc", 4)) {
        continue;
      }
    }
    for (int which = 0; which < 2; ++which) {
      if (mluc) {
        // Size of an mluc: head, records and strings, in its own byte order.
        bool mluc_file_order = tag.equals(at, "mluc", 4);
        Bytes part = tag.tail(at);
        uint32_t records = 0, record_size = 0;
        if (!part.word(8, mluc_file_order, &records) ||
            !part.word(12, mluc_file_order, &record_size))
          return;
        uint64_t total = 16;
        for (uint64_t r = 0; r < records && total <= part.size(); ++r) {
          uint32_t string_length = 0;
          if (!part.word(16 + 12 * r + 4, mluc_file_order, &string_length)) return;
          total += uint64_t(record_size) + string_length;
        }
        total = (total + 3) / 4 * 4;
        if (total > part.size()) return;
        MV(SwapTaggedData)(context, part.data(), static_cast<uint32_t>(total), 0, 0);
        at += total;
      } else {
        uint32_t ascii = 0, unicode = 0;
        if (remaining() < 12) return;
        tag.word(at + 8, file_order, &ascii);
        tag.swap32_range(at, at + 12);
        at += 12 + uint64_t(ascii);
        if (remaining() < 8) return;
        tag.word(at + 4, file_order, &unicode);
        tag.swap32_range(at, at + 8);
        at += 8 + 2 * uint64_t(unicode);
        if (remaining() < 2) return;
        tag.swap16(at);
        if (remaining() < (which == 0 ? 70u + 12u : 70u)) return;
        at += 70;
      }
    }
  }
}

ZYL_INTERNAL void MV(SwapPrivateTagTable)(void* data, uint32_t length) {
  Bytes tag(data, length);
  if (length < 16) return;
  const bool file_order = tag.host32(0) == tw::profile::kPrivateSequenceTag;
  uint32_t entries = 0;
  tag.word(8, file_order, &entries);
  tag.swap32(4);
  tag.swap32(8);
  tag.swap32(12);
  for (uint64_t i = 0; i < entries && tag.has(16 + 24 * i, 24); ++i) {
    uint64_t entry = 16 + 24 * i;
    uint32_t operations = 0, offset = 0;
    tag.word(entry + 8, file_order, &operations);
    tag.word(entry + 20, file_order, &offset);
    tag.swap32_range(entry, entry + 24);
    if (offset >= length) continue;
    MV(SwapSequence)(tag.data() + offset, operations, length - offset,
                     file_order ? kFileOrder : 0, tag.data() + length);
  }
}

ZYL_INTERNAL void MV(SwapSequence)(void* operations, uint32_t count, uint32_t length, int toHost,
                                   void* end) {
  if (operations == nullptr || end < operations) return;
  // The sequence ends at the smaller of its length and the tag's end.
  uint64_t limit = static_cast<uint8_t*>(end) - static_cast<uint8_t*>(operations);
  Bytes ops(operations, std::min<uint64_t>(limit, length));
  const bool file_order = toHost == kFileOrder;
  uint64_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ops.has(at, 16)) return;
    uint32_t kind = 0, subkind = 0, size = 0;
    ops.word(at, file_order, &kind);
    ops.word(at + 4, file_order, &subkind);
    ops.word(at + 8, file_order, &size);
    ops.swap32_range(at, at + 16);
    if (ops.host32(at + 12) == 0) {
      uint64_t room = ops.size() - at - 16;
      MV(SwapOperParms)(ops.data() + at + 16, kind, subkind,
                        static_cast<uint32_t>(std::min<uint64_t>(size, room)),
                        ops.data() + ops.size());
    }
    // Every operation, inline or referring to a table tag, is followed by
    // its `size` bytes: the same stride the sequence readers step by.
    at += 16 + uint64_t(size);
  }
}

ZYL_INTERNAL void MV(SwapOperParms)(void* parameters, uint32_t kind, uint32_t subkind,
                                    uint32_t length, void* end) {
  if (parameters == nullptr || end < parameters) return;
  uint64_t limit = static_cast<uint8_t*>(end) - static_cast<uint8_t*>(parameters);
  Bytes p(parameters, std::min<uint64_t>(limit, length));
  switch (kind) {
    case 1: case 3: case 7: case 9:  // matrix words, PI-table keys
      p.swap32_range(0, p.size());
      break;
    case 2: case 6: {
      // Channels, index bits and value bits are bytes; entries wider than
      // one byte are halves from byte 3 on, channel after channel.
      if (p.size() < 3) break;
      const uint32_t value_bits = p.u8(2), index_bits = p.u8(1);
      if (value_bits <= 8 || value_bits > 16) break;
      const uint64_t entries = index_bits < 32 ? uint64_t(p.u8(0)) << index_bits : UINT64_MAX;
      p.swap16_count(3, entries);
      break;
    }
    case 5:
      p.swap16_range(0, p.size());
      break;
    case 10:
      if constexpr (tw::config::kOperationKind10) {
        if (subkind == 0) {
          p.swap32_count(0, 2);
          p.swap16_range(8, p.size());
        } else if (subkind == 1) {
          p.swap32_range(0, p.size());
        }
      }
      break;
    default:
      break;
  }
}

ZYL_INTERNAL void MV(SwapPITable)(void* table, uint32_t length) {
  if (length < tw::config::kPITableMinBytes) return;
  swap_pi_table(Bytes(table, length));
}

namespace {

// Writes a tag into its destination piece by piece, front to back: bytes
// copied as they stand and runs of words or halves swapped on the way. Run
// bounds are clamped to the tag and runs keep whole values only, the way the
// in-place converters treat a tag cut short.
class CopyConverter {
 public:
  CopyConverter(uint8_t* to, const uint8_t* from, uint32_t length)
      : to_(to), from_(from), length_(length) {}

  void words(uint64_t at, uint64_t end) { run(at, end, 4); }
  void halves(uint64_t at, uint64_t end) { run(at, end, 2); }
  void finish() { copy_to(length_); }

 private:
  void copy_to(uint64_t at) {
    if (at > done_) std::memcpy(to_ + done_, from_ + done_, static_cast<size_t>(at - done_));
    if (at > done_) done_ = at;
  }
  void run(uint64_t at, uint64_t end, uint64_t width) {
    at = std::min<uint64_t>(std::max(at, done_), length_);
    end = std::min<uint64_t>(end, length_);
    copy_to(at);
    if (end <= at) return;
    const size_t count = static_cast<size_t>((end - at) / width);
    if (width == 4) tw::profile::copy_swap32(to_ + at, from_ + at, count);
    else tw::profile::copy_swap16(to_ + at, from_ + at, count);
    done_ = at + width * count;
  }

  uint8_t* to_;
  const uint8_t* from_;
  uint64_t length_;
  uint64_t done_ = 0;
};

}  // namespace

void tw::profile::copy_tagged_data(unsigned long* context, uint8_t* to, const uint8_t* from,
                                   uint32_t length, uint32_t descCountsChars,
                                   uint32_t privateFormatVersion) {
  // The bulk of the tags that matter for speed is one run of values (curves,
  // lut16 tables, CLUT entries). Those types are converted during the copy;
  // any other tag, and any tag too short to have a body, is copied and then
  // converted in place as before.
  auto in_place = [&] {
    std::memcpy(to, from, length);
    MV(SwapTaggedData)(context, to, length, descCountsChars, privateFormatVersion);
  };
  if (length < 12) return in_place();
  // The source is only read through this view.
  Bytes source(const_cast<uint8_t*>(from), length);
  uint32_t type = source.host32(0);
  bool file_order;
  if (known_type(bswap32(type))) {
    file_order = true;
    type = bswap32(type);
  } else if (known_type(type)) {
    file_order = false;
  } else {
    return in_place();
  }
  CopyConverter out(to, from, length);
  out.words(0, 4);
  if (const ValueRuns* runs = value_runs(type)) {
    for (const ValueRun& run : *runs) {
      if (run.width == 4) out.words(run.from, run.end);
      else if (run.width == 2) out.halves(run.from, run.end);
    }
    out.finish();
    return;
  }
  switch (type) {
    case kMAB: case kMBA: {
      // The CLUT entries are swapped during the copy and the rest of the
      // tag in place afterwards, which gives the same bytes as long as no
      // other conversion of the tag reaches into the CLUT element: the
      // element must lie clear of the fixed fields and share its start with
      // no other element (elements with distinct starts never overlap).
      uint32_t offsets[5];
      lut_offsets(source, file_order, offsets);
      Bytes clut = lut_element(source, offsets, 3);
      bool clear = clut.size() != 0 && offsets[3] >= 32;
      for (int i = 0; i < 5 && clear; ++i) clear = i == 3 || offsets[i] != offsets[3];
      uint64_t from_entry = 0, end_entry = 0;
      if (!clear || !lut_clut_entries(clut, source.u8(8), source.u8(9), &from_entry, &end_entry))
        return in_place();
      out.halves(offsets[3] + from_entry, offsets[3] + end_entry);
      out.finish();
      // The type word is in host order now; the rest of the tag is not.
      swap_lut_ab(context, Bytes(to, length), type, file_order, true);
      return;
    }
    default:
      return in_place();
  }
  out.finish();
}
