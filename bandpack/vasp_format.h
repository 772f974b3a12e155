// The VASP band stream: command and count codes, the decoder's dispatch
// tables, the move-to-front cache and the byte-level helpers shared by the
// writer, the encoders and the decoder.
//
// Everything here is header-only and free of C runtime calls: libbandpack is
// built with -fno-builtin and must not import a single function.
#ifndef BANDPACK_VASP_FORMAT_H
#define BANDPACK_VASP_FORMAT_H

#include <stddef.h>
#include <stdint.h>
#include <emmintrin.h>

#include "bandpack.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ || !defined(__SSE2__)
#error "the codec is written for x86 with SSE2 (little-endian words, 16-byte compares)"
#endif

namespace bandpack {

constexpr uint8_t kMask = VASP_STREAM_MASK;
constexpr uint64_t kMask64 = 0x0101010101010101ull * kMask;
constexpr int kMaxRun = VASP_MAX_RUN;  // 127 * 128 + 127
constexpr int kReserveBytes = 16;      // free room checked before each command

// ---------------------------------------------------------------------------
// Unaligned loads and stores without memcpy.

typedef uint64_t U64Unaligned __attribute__((aligned(1), may_alias));

inline uint64_t load_u64(const uint8_t *p) { return *reinterpret_cast<const U64Unaligned *>(p); }
inline void store_u64(uint8_t *p, uint64_t v) { *reinterpret_cast<U64Unaligned *>(p) = v; }
inline void store_be64(uint8_t *p, uint64_t v) { store_u64(p, __builtin_bswap64(v)); }

// Index of the lowest set bit of a non-zero 64-bit word; split in two 32-bit
// scans so that the i386 build needs no helper from libgcc.
inline int lowest_bit(uint64_t x) {
  uint32_t low = static_cast<uint32_t>(x);
  return low ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(x >> 32));
}

// Number of equal leading bytes of a and b, at most max. The areas may
// overlap (a copy source a few bytes behind its target). Long runs (solid
// areas, repeated dither rows) go 32 bytes a step.
inline int equal_run(const uint8_t *a, const uint8_t *b, int max) {
  int n = 0;
  for (; n + 32 <= max; n += 32) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + n));
    const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + n));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + n + 16));
    const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + n + 16));
    const unsigned low = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, y0)));
    const unsigned high = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, y1)));
    const unsigned equal = low | high << 16;
    if (equal != 0xFFFFFFFFu) return n + __builtin_ctz(~equal);
  }
  for (; n + 8 <= max; n += 8) {
    uint64_t diff = load_u64(a + n) ^ load_u64(b + n);
    if (diff) return n + (lowest_bit(diff) >> 3);
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Codes, value right-aligned, as written most significant bit first.

struct Code {
  uint32_t value;
  int length;
};

constexpr Code kCommandCode[12] = {
    {0x1, 1},   // CMD_COPY_UP        1
    {0x1, 2},   // CMD_CACHE          01
    {0x3, 4},   // CMD_COPY_UP_ALT    0011
    {0x2, 4},   // CMD_LITERAL        0010
    {0x1, 4},   // CMD_COPY_LEFT      0001
    {0x1, 5},   // CMD_COPY_FAR       00001
    {0x1, 6},   // CMD_COPY_LEFT_ALT  000001
    {0x3, 8},   // CMD_LONG_RUN       00000011
    {0x2, 8},   // CMD_ZERO           00000010
    {0x0, 8},   // CMD_NOP            00000000
    {0x7, 10},  // CMD_END_BAND       0000000111
    {0x6, 10},  // CMD_END_MARK       0000000110
};

constexpr bool takes_count(int cmd) {
  return cmd == CMD_COPY_UP || cmd == CMD_COPY_UP_ALT || cmd == CMD_COPY_LEFT ||
         cmd == CMD_COPY_FAR || cmd == CMD_COPY_LEFT_ALT || cmd == CMD_LONG_RUN;
}

// Count classes: a prefix, then `low` bits of count - base.
//   0: 000000 | 1: 11 | 2..3: 10+1 | 4..7: 01+2 | 8..15: 001+3
//   16..31: 0001+4 | 32..63: 00001+5 | 64..127: 000001+6
struct CountClass {
  uint8_t prefix_length;
  uint8_t low_bits;
  uint8_t base;
};

// The class that the next six bits of a stream begin with.
constexpr CountClass count_class_of(unsigned six) {
  if ((six >> 4) == 3) return {2, 0, 1};
  if ((six >> 4) == 2) return {2, 1, 2};
  if ((six >> 4) == 1) return {2, 2, 4};
  if ((six >> 3) == 1) return {3, 3, 8};
  if ((six >> 2) == 1) return {4, 4, 16};
  if ((six >> 1) == 1) return {5, 5, 32};
  if (six == 1) return {6, 6, 64};
  return {6, 0, 0};
}

constexpr Code count_code(int count) {
  if (count == 0) return {0x0, 6};
  if (count == 1) return {0x3, 2};
  if (count < 4) return {0x4u | unsigned(count - 2), 3};
  if (count < 8) return {0x4u | unsigned(count - 4), 4};
  if (count < 16) return {0x8u | unsigned(count - 8), 6};
  if (count < 32) return {0x10u | unsigned(count - 16), 8};
  if (count < 64) return {0x20u | unsigned(count - 32), 10};
  return {0x40u | unsigned(count - 64), 12};
}

struct CountCodeTable {
  Code code[128] = {};
};
constexpr CountCodeTable make_count_codes() {
  CountCodeTable t;
  for (int i = 0; i < 128; ++i) t.code[i] = count_code(i);
  return t;
}
inline constexpr CountCodeTable kCountCode = make_count_codes();

// A copy command with its count folded into one code (long-run part not
// included); at most 6 + 12 = 18 bits.
constexpr Code copy_code(int cmd, int low_count) {
  Code c = kCommandCode[cmd];
  Code n = kCountCode.code[low_count];
  return {(c.value << n.length) | n.value, c.length + n.length};
}

// ---------------------------------------------------------------------------
// Decoder dispatch: CodeTable, indexed by the next 8 bits, names the command
// those bits begin with. Where the command's code and its operand fit in the
// 8 bits (every cache index, short counts) the entry carries the operand and
// the total bit length; otherwise `bits` is the code length and a count is
// read after it through CountTable (a literal's 8 bits are counted in).

enum Kind : uint8_t {
  // One byte out; the decoder takes all three on one path.
  kCache,
  kLiteral,
  kZero,
  // Copies.
  kCopyUp,       // vertical reference, current selector
  kCopyUpAlt,    // toggle the vertical selector first
  kCopyLeft,     // same-line reference, current selector
  kCopyLeftAlt,  // toggle the same-line selector first
  kCopyFar,
  // The rest.
  kLongRun,
  kNop,
  kEnd,  // 00000001: an end code when the next two bits are 1x
};

struct CodeEntry {
  uint8_t kind;
  uint8_t bits;          // bits taken: the code, a folded operand, a literal's 8 bits
  int16_t count;         // bytes out: a copy's folded count (-1: the count follows,
                         // read through CountTable); 1 for a one-byte command
  uint8_t cache_index;   // entry a hit moves to the front; 15 for a literal or a
                         // zero, whose push moves entry 15; 16 (no move) otherwise
  uint8_t hit_need;      // entries a hit needs filled (its index + 1), else 0
  uint8_t single_mask;   // 0xFF for the one-byte commands
  uint8_t literal_mask;  // 0xFF for a literal: its byte is the operand's complement
  uint8_t hit_mask;      // 0xFF for a cache hit
  uint8_t grows;         // 1 for a literal or a zero, which fill one more entry
  uint8_t toggles;       // selectors an _ALT copy toggles: 1 vertical, 2 same-line
  uint8_t is_copy;       // 1 for the copies
};

constexpr uint8_t kNoMove = 16;

constexpr CodeEntry copy_entry(Kind kind, int bits, int count) {
  return {uint8_t(kind), uint8_t(bits), int16_t(count), kNoMove, 0, 0, 0, 0, 0,
          uint8_t(kind == kCopyUpAlt ? 1 : kind == kCopyLeftAlt ? 2 : 0), 1};
}
constexpr CodeEntry other_entry(Kind kind, int bits) {
  return {uint8_t(kind), uint8_t(bits), int16_t(-1), kNoMove, 0, 0, 0, 0, 0, 0, 0};
}

struct CodeTableType {
  CodeEntry entry[256] = {};
};

constexpr CodeEntry fold_count(Kind kind, int code_length, unsigned byte) {
  int rest_bits = 8 - code_length;
  unsigned rest = byte & ((1u << rest_bits) - 1);
  unsigned six = rest_bits >= 6 ? rest >> (rest_bits - 6) : rest << (6 - rest_bits);
  CountClass c = count_class_of(six);
  int need = c.prefix_length + c.low_bits;
  if (need > rest_bits) return copy_entry(kind, code_length, -1);
  unsigned low = (rest >> (rest_bits - need)) & ((1u << c.low_bits) - 1);
  return copy_entry(kind, code_length + need, int(c.base + low));
}

constexpr CodeTableType make_code_table() {
  CodeTableType t;
  for (unsigned b = 0; b < 256; ++b) {
    CodeEntry e = {};
    const uint8_t index = uint8_t((b >> 2) & 0xF);
    if (b & 0x80) e = fold_count(kCopyUp, 1, b);
    else if (b & 0x40) e = {kCache, 6, 1, index, uint8_t(index + 1), 0xFF, 0, 0xFF, 0, 0, 0};
    else if ((b >> 4) == 0x3) e = fold_count(kCopyUpAlt, 4, b);
    else if ((b >> 4) == 0x2) e = {kLiteral, 12, 1, 15, 0, 0xFF, 0xFF, 0, 1, 0, 0};
    else if ((b >> 4) == 0x1) e = fold_count(kCopyLeft, 4, b);
    else if ((b >> 3) == 0x1) e = fold_count(kCopyFar, 5, b);
    else if ((b >> 2) == 0x1) e = fold_count(kCopyLeftAlt, 6, b);
    else if (b == 0x3) e = other_entry(kLongRun, 8);
    else if (b == 0x2) e = {kZero, 8, 1, 15, 0, 0xFF, 0, 0, 1, 0, 0};
    else if (b == 0x1) e = other_entry(kEnd, 8);
    else e = other_entry(kNop, 8);
    t.entry[b] = e;
  }
  return t;
}
inline constexpr CodeTableType kCodeTable = make_code_table();

// CountTable: the class of a count, indexed by its next 6 bits.
struct CountTableType {
  CountClass entry[64] = {};
};
constexpr CountTableType make_count_table() {
  CountTableType t;
  for (unsigned i = 0; i < 64; ++i) t.entry[i] = count_class_of(i);
  return t;
}
inline constexpr CountTableType kCountTable = make_count_table();

static_assert(kCodeTable.entry[0xE0].kind == kCopyUp && kCodeTable.entry[0xE0].count == 1 &&
                  kCodeTable.entry[0xE0].bits == 3,
              "1 11: copy up 1");
static_assert(kCodeTable.entry[0x9E].kind == kCopyUp && kCodeTable.entry[0x9E].count == 15 &&
                  kCodeTable.entry[0x9E].bits == 7,
              "1 001 111: copy up 15");
static_assert(kCodeTable.entry[0x88].count == -1, "1 0001...: count 16.. is read after the code");
static_assert(kCodeTable.entry[0x7C].kind == kCache && kCodeTable.entry[0x7C].cache_index == 15 &&
                  kCodeTable.entry[0x7C].hit_need == 16,
              "01 1111: cache 15");
static_assert(kCodeTable.entry[0x17].kind == kCopyLeft && kCodeTable.entry[0x17].count == 7 &&
                  kCodeTable.entry[0x17].bits == 8,
              "0001 0111: copy left 7");
static_assert(kCodeTable.entry[0x0C].kind == kCopyFar && kCodeTable.entry[0x0C].count == 2,
              "00001 100: copy far 2");
static_assert(kCodeTable.entry[0x07].kind == kCopyLeftAlt && kCodeTable.entry[0x07].count == 1,
              "000001 11: copy left alt 1");
static_assert(kCodeTable.entry[0x01].kind == kEnd && kCodeTable.entry[0x00].kind == kNop,
              "end prefix and no-op");
static_assert(kCountTable.entry[0].base == 0 && kCountTable.entry[0].prefix_length == 6 &&
                  kCountTable.entry[1].base == 64 && kCountTable.entry[63].base == 1,
              "count classes");

// ---------------------------------------------------------------------------
// The 16-entry move-to-front cache, in one SSE2 register: entry j (0 = most
// recent) is byte j, so a lookup is one byte compare and a move to the front
// one byte shift blended in under a prefix mask. This is the ring of the
// stream format seen from its head: a push drops the oldest entry and puts
// the byte in front; a hit moves entry j to the front and slides entries
// 0..j-1 back by one. A push is the same move made on entry 15 with the new
// byte put in front, so hits and misses take one path. Only the `fill` most
// recent entries have been written in the current band.

// Bytes 0..j set, for each j: the entries a move to the front touches; row
// 16 is empty, a move that leaves the cache as it is.
struct PrefixMasks {
  alignas(16) uint8_t bytes[17][16] = {};
};
constexpr PrefixMasks make_prefix_masks() {
  PrefixMasks t;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i <= j; ++i) t.bytes[j][i] = 0xFF;
  return t;
}
inline constexpr PrefixMasks kPrefixMask = make_prefix_masks();

struct MtfCache {
  __m128i entries = _mm_setzero_si128();
  int fill = 0;  // entries written in this band: 0..fill-1

  // Entry j to the front, entries 0..j-1 back by one, then b in front;
  // j = 16 leaves the cache as it is.
  void move_to_front(int j, uint8_t b) {
    const __m128i moved = _mm_load_si128(reinterpret_cast<const __m128i *>(kPrefixMask.bytes[j]));
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(entries, 1), _mm_cvtsi32_si128(b));
    entries = _mm_or_si128(_mm_andnot_si128(moved, entries), _mm_and_si128(shifted, moved));
  }
  void grow_if(int grows) {  // grows: 0 or 1
    fill += grows & (fill < 16);
  }
  uint8_t at(int j) const {
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), entries);
    return bytes[j];
  }
};

// ---------------------------------------------------------------------------
// The encoders' bit sink: codes gather right-aligned in a 64-bit accumulator
// and every put stores the next eight bytes of the stream at once, whole
// bytes and the partial one; the next put starts over at the first byte not
// yet whole, so only whole bytes survive. That needs eight bytes of room at
// the output position, which the encoder's 16-byte reserve guarantees while
// it codes lines; the band end is stored byte by byte. The bytes go out
// unmasked: the stream mask is laid over the finished band at once
// (mask_stream), which takes it off every put.

struct BitSink {
  uint64_t acc = 0;
  int pending = 0;  // bits in acc not yet whole bytes in the output, 0..7
  uint8_t *out = nullptr;

  void put(uint32_t value, int length) {  // length 1..32
    acc = (acc << length) | value;
    pending += length;
    store_be64(out, acc << (64 - pending));
    out += pending >> 3;
    pending &= 7;
  }
  void put(Code c) { put(c.value, c.length); }

  const uint8_t *position() const { return out; }

  // The end of a band, written byte by byte: a code, then the pending bits
  // completed with zeros.
  void finish(Code end_code) {
    acc = (acc << end_code.length) | end_code.value;
    pending += end_code.length;
    while (pending >= 8) {
      pending -= 8;
      *out++ = uint8_t(acc >> pending);
    }
    if (pending > 0) {
      *out++ = uint8_t(acc << (8 - pending));
      pending = 0;
    }
  }
};

// The stream mask laid over bytes written unmasked, 16 at a time.
inline void mask_stream(uint8_t *p, const uint8_t *end) {
  const __m128i mask = _mm_set1_epi8(char(kMask));
  for (; end - p >= 16; p += 16) {
    __m128i *at = reinterpret_cast<__m128i *>(p);
    _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), mask));
  }
  for (; p < end; ++p) *p ^= kMask;
}

// Padding bytes (eight zero bits, masked) up to a multiple of 4 from start.
inline uint8_t *pad_to_word(uint8_t *start, uint8_t *out) {
  while ((out - start) & 3) *out++ = kMask;
  return out;
}

}  // namespace bandpack

#endif
