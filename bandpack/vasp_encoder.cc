// Band encoders: one band of raster lines into one band of the stream.
//
// Lines are coded whole, greedily, left to right. At each position the copy
// candidates are tried in a fixed order and the first whose run is long
// enough wins (runs are not compared), so the encoder is single-pass and
// linear. Matches are found 64 positions at a time: one SSE2 compare pass
// per reference gives a bit per position, and a run is a count of trailing
// ones, so on noisy rasters a position costs a few bit operations rather
// than five byte compares and their mispredicted branches. Everything lives
// in the call; the cache, the selectors and the references start afresh at
// the call's first line.
#include "vasp_format.h"

#include <cpuid.h>

namespace bandpack {
namespace {

// Reference slots; V = vertical, S = same-line.
enum RefSlot { kV0, kV1, kS0, kS1, kFar, kRefSlots };

constexpr int kNever = 0x7fffffff;
// Line width cap: column sums (col0 + pos < 2 * lineBytes) stay in int.
constexpr int kMaxLineBytes = 0x3fffffff;
constexpr int kWindow = 64;  // positions per match window

// A reference's distance written as whole rows back plus a column:
// the reference byte of column 0 of line k is column col0 of row
// k + row_shift of the band.
struct RefShape {
  bool usable;  // present and pointing strictly backwards
  int64_t distance;
  int row_shift;
  int col0;
};

inline int floor_div(int a, int b) {  // b >= 1
  int q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Where one reference reads for the columns of the current line. The
// reference byte of column pos is column col0 + pos of the row at source
// offset `base` or, from column lineBytes - col0 on, column
// col0 + pos - lineBytes of the next row: the source rows may be padded, the
// band array they stand for is not.
struct LineRef {
  int first_pos;   // first column whose reference byte lies in the band
  ptrdiff_t base;  // source offset of that row
  int col0;
};

// The candidates in the order they are tried, given the selectors: the
// selected vertical and same-line references, the far one, then the other
// vertical and same-line ones (which toggle their selector when taken).
constexpr int kCandidateCmd[5] = {CMD_COPY_UP, CMD_COPY_LEFT, CMD_COPY_FAR, CMD_COPY_UP_ALT,
                                  CMD_COPY_LEFT_ALT};

// The reference slot of each candidate for each state of the selectors,
// vertical | same-line << 1.
constexpr int kCandidateSlot[4][5] = {{kV0, kS0, kFar, kV1, kS1},
                                      {kV1, kS0, kFar, kV0, kS1},
                                      {kV0, kS1, kFar, kV1, kS0},
                                      {kV1, kS1, kFar, kV0, kS0}};

// A window whose predecessor needed at least this many commands goes through
// the dense path: noisy rasters keep needing that many.
constexpr int kDenseCommands = 8;

// The coder's tables in one object, so that one base register serves them
// all in the dense walk:
// - splat: each byte value in all 16 lanes, the cache's probe in one load;
// - move: the cache entries a single byte moves, by the cache's answer j:
//   entries 0..j for a hit at j, every entry for a push (j = 16);
// - single: the code of a byte that no copy takes, by the cache's answer: a
//   hit at j < 16, else at 16 + b the byte's literal, or the zero command
//   for 0;
// - copy: the copy codes with their low count, for each candidate: code and
//   count in one put (at most 18 bits).
struct CodeTables {
  alignas(16) uint8_t splat[256][16] = {};
  alignas(16) uint8_t move[17][16] = {};
  Code single[16 + 256] = {};
  Code copy[5][128] = {};
};
constexpr CodeTables make_code_tables() {
  CodeTables t;
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 16; ++i) t.splat[b][i] = uint8_t(b);
  for (int j = 0; j <= 16; ++j)
    for (int i = 0; i < 16 && i <= j; ++i) t.move[j][i] = 0xFF;
  for (unsigned j = 0; j < 16; ++j)
    t.single[j] = {(kCommandCode[CMD_CACHE].value << 4) | j, kCommandCode[CMD_CACHE].length + 4};
  t.single[16] = kCommandCode[CMD_ZERO];
  for (unsigned b = 1; b < 256; ++b)
    t.single[16 + b] = {(kCommandCode[CMD_LITERAL].value << 8) | (~b & 0xFF),
                        kCommandCode[CMD_LITERAL].length + 8};
  for (int k = 0; k < 5; ++k)
    for (int n = 0; n < 128; ++n) t.copy[k][n] = copy_code(kCandidateCmd[k], n);
  return t;
}
alignas(64) constexpr CodeTables kTables = make_code_tables();

// The move-to-front cache as the encoder keeps it: the entries, most recent
// first, and bit j set where entry j holds a byte of this band.
struct SingleCache {
  __m128i entries = _mm_setzero_si128();
  unsigned filled = 0;
};

// The code of a byte that no copy takes, and the cache moved on: a hit, or a
// zero or a literal pushed into the cache, on one path (noisy rasters would
// mispredict a branch between them). A warm cache has every entry filled, as
// it stays for the rest of the band.
template <bool kWarm>
__attribute__((always_inline)) inline Code code_single(size_t b, __m128i &entries,
                                                       unsigned &filled) {
  const __m128i probe = _mm_load_si128(reinterpret_cast<const __m128i *>(kTables.splat[b]));
  unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(entries, probe)));
  if (!kWarm) hits &= filled;
  const size_t j = unsigned(__builtin_ctz(hits | 0x10000));  // 16: not held
  const size_t push = j >> 4;
  const Code code = kTables.single[j + (b & (0 - push))];
  const __m128i moved = _mm_load_si128(reinterpret_cast<const __m128i *>(kTables.move[j]));
  const __m128i shifted = _mm_or_si128(_mm_slli_si128(entries, 1), _mm_cvtsi32_si128(int(b)));
  entries = _mm_or_si128(_mm_andnot_si128(moved, entries), _mm_and_si128(shifted, moved));
  if (!kWarm) filled = (filled | (filled + unsigned(push))) & 0xFFFFu;
  return code;
}

// Set bits of a word, without the population-count instruction that the
// base instruction set lacks (the compiler would call a helper for it).
inline int bit_count(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int((x * 0x0101010101010101ull) >> 56);
}

// 16 bits: bit i set where a[i] == b[i].
inline uint32_t equal16(const uint8_t *a, const uint8_t *b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
}

// Bit i set where a[i] == b[i], for i < n <= 64; 16 bytes a compare.
inline uint64_t equal_bits(const uint8_t *a, const uint8_t *b, int n) {
  uint64_t bits = 0;
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
    bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << i;
  }
  if (i == n) return bits;
  if (n >= 16) {
    // The last 16 bytes again, overlapping the ones done.
    int j = n - 16;
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + j));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + j));
    uint32_t m = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    return bits | (uint64_t(m >> (i - j)) << i);
  }
  for (; i < n; ++i) bits |= uint64_t(a[i] == b[i]) << i;
  return bits;
}

// Match bits of the references over up to 64 positions of the current line:
// bit i of mask[s] says that position start + i equals its reference byte
// through reference s (never set where the reference is not usable). The
// first candidate's bits are made when a position asks for them, the rest
// only once a position gets past the first candidate; `any` then marks the
// positions that some reference matches, and the others go straight to the
// cache and literal step.
struct Window {
  int start = 0, end = 0;
  unsigned made = 0;  // references whose mask is made
  bool all = false;   // every mask made, and `any`
  uint64_t any = 0;
  uint64_t mask[kRefSlots];
};

// test != 0 ? a : b by a conditional move. For a choice that the data makes
// at random: compilers tend to turn such a choice into a branch, which would
// be mispredicted every other time.
template <typename T>
inline T pick(uint64_t test, T a, T b) {
#if defined(__x86_64__)
  static_assert(sizeof(T) == 8, "a 64-bit operand");
  __asm__("test %1, %1\n\tcmovne %2, %0" : "+r"(b) : "r"(test), "rm"(a) : "cc");
  return b;
#else
  return test ? a : b;
#endif
}

// Index of the lowest set bit of a non-zero word, in one scan where the
// target has 64-bit registers.
inline int bit_index(uint64_t x) {
#if defined(__x86_64__)
  return __builtin_ctzll(x);
#else
  return lowest_bit(x);
#endif
}

// The state of a dense window's walk: the candidates' bits, the position,
// the bit sink and the cache. The walk copies it into locals and back once:
// left in memory, it would be stored and loaded again around every output
// store, which may alias anything there.
struct DenseWalk {
  uint64_t any, c0, c1, c3, c4, far, far2, inside;
  const uint8_t *base;   // the window's first byte
  const uint8_t *limit;  // end of the output
  size_t i;              // position in the window
  uint64_t acc;          // the bit sink
  size_t pending;
  uint8_t *out;
  __m128i entries;  // the cache (SingleCache)
  unsigned filled;
  int selectors;
  int copies;
  const Code *tail_codes;  // a copy that runs to the window's end: its codes
  int tail_k;              // and candidate (-1: one of the two selected ones)
};

// The commands of a dense window with a shortest run of 1, up to its end or
// to a copy that runs to its end (left in tail_codes and tail_k for the
// caller, which measures it on). The branch taken per command is single
// bytes or a copy, and the copy's candidate is found among masks held in
// registers; the commands are the ones the candidate order gives. False when
// the output ran out of room.
template <bool kRoomy, bool kAlts, bool kFull, bool kWarm>
__attribute__((always_inline)) inline bool dense_walk_body(DenseWalk &d) {
  const uint64_t any = d.any, far = d.far, far2 = d.far2;
  const uint64_t inside = kFull ? ~uint64_t(0) : d.inside;
  uint64_t c0 = d.c0, c1 = d.c1, c3 = d.c3, c4 = d.c4;
  const uint8_t *const base = d.base;
  size_t i = d.i;
  // The position is also held as its bit in the window, from which the next
  // one is found in a few bit operations.
  uint64_t here = uint64_t(1) << i;
  uint64_t acc = d.acc;
  size_t pending = d.pending;
  uint8_t *out = d.out;
  __m128i entries = d.entries;
  unsigned filled = kWarm ? 0xFFFFu : d.filled;  // a constant, not a register, once warm
  int selectors = d.selectors;
  int copies = 0;
  const Code *tail_codes = nullptr;
  int tail_k = 0;
  bool room = true;
  // Every code is stored at once, whole bytes and the partial one, as the
  // encoder's sink does (a shift by -pending is one by 64 - pending: the
  // processor takes shift counts modulo 64). No lambdas here: a local
  // captured by reference would live in memory.
#define DENSE_PUT(value_, bits_)                  \
  do {                                            \
    acc = (acc << (bits_)) | (value_);            \
    pending += (bits_);                           \
    store_be64(out, acc << ((0 - pending) & 63)); \
    out += pending >> 3;                          \
    pending &= 7;                                 \
  } while (0)
  while (here & inside) {
    if (!kRoomy && d.limit - out < kReserveBytes) {
      room = false;
      break;
    }
    if ((any & here) == 0) {
      // A single byte: a cache hit, or a zero or a literal pushed into the
      // cache, on one path. The loop itself walks a run of them, so its one
      // branch is all that the run's end costs.
      const Code c = code_single<kWarm>(base[i], entries, filled);
      DENSE_PUT(c.value, size_t(c.length));
      ++i;
      here <<= 1;
      continue;
    }
    ++copies;
    int k;
    uint64_t bits;
    const Code *codes;
    if (!kAlts || ((c0 | c1) & here)) {
      // The selected references, taken in turn: a choice the data makes at
      // random, so made by conditional moves.
      const uint64_t first = c0 & here;
      bits = pick(first, c0, c1);
      codes = pick(first, kTables.copy[0], kTables.copy[1]);
      k = -1;  // found from codes where it matters
    } else if (far2 & here) {
      k = 2, bits = far, codes = kTables.copy[2];
    } else if (c3 & here) {
      // The other vertical reference: it becomes the selected one.
      k = 3, bits = c3, codes = kTables.copy[3];
      selectors ^= 1;
      c3 = c0, c0 = bits;
    } else {
      k = 4, bits = c4, codes = kTables.copy[4];
      selectors ^= 2;
      c4 = c1, c1 = bits;
    }
    // The run ends at the first position from here on that the candidate
    // does not match; past a short window's end no mask has bits, so only a
    // whole window's run can reach its end.
    const uint64_t ahead = ~bits & (0 - here);
    const uint64_t next = ahead & (0 - ahead);
    if (next == 0) {
      tail_codes = codes;
      tail_k = k;
      break;
    }
    const size_t e = unsigned(bit_index(next));
    const Code c = codes[e - i];
    DENSE_PUT(c.value, c.length);
    i = e;
    here = next;
  }
#undef DENSE_PUT
  d.i = i;
  d.acc = acc;
  d.pending = pending;
  d.out = out;
  d.entries = entries;
  d.filled = filled;
  d.selectors = selectors;
  d.copies = copies;
  d.tail_codes = tail_codes;
  d.tail_k = tail_k;
  return room;
}

template <bool kRoomy, bool kAlts, bool kFull, bool kWarm>
__attribute__((noinline)) bool dense_walk(DenseWalk &d) {
  return dense_walk_body<kRoomy, kAlts, kFull, kWarm>(d);
}

// The same walk where the processor has the shifts that take their count in
// any register and leave the flags alone: the bit sink shifts by a variable
// count twice a command, and without them each shift needs its count moved
// into one register first. A test build leaves it out
// (BANDPACK_BASELINE_ONLY), so that the baseline walk runs on processors
// that have those shifts too.
#if defined(__x86_64__) && !defined(BANDPACK_BASELINE_ONLY)
template <bool kRoomy, bool kAlts, bool kFull, bool kWarm>
__attribute__((noinline, target("bmi,bmi2"))) bool dense_walk_bmi2(DenseWalk &d) {
  return dense_walk_body<kRoomy, kAlts, kFull, kWarm>(d);
}

// Whether the processor has those shifts; asked once.
bool has_bmi2() {
  static int known = -1;  // a plain flag: racing callers find the same answer
  int v = __atomic_load_n(&known, __ATOMIC_RELAXED);
  if (v < 0) {
    unsigned a, b, c, d;
    v = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 3)) && (b & (1u << 8));
    __atomic_store_n(&known, v, __ATOMIC_RELAXED);
  }
  return v != 0;
}
#endif

class Encoder {
 public:
  Encoder(const uint8_t *src, int line_bytes, ptrdiff_t stride, const BandRefs &refs, int min_run)
      : src_(src), line_bytes_(line_bytes), stride_(stride) {
    shape_[kV0] = shape(refs.upLines0, refs.upShift0, true);
    shape_[kV1] = shape(refs.upLines1, refs.upShift1, refs.upLines1 != 0);
    shape_[kS0] = shape(0, refs.sameDist0, true);
    shape_[kS1] = shape(0, refs.sameDist1, refs.sameDist1 != 0);
    shape_[kFar] = shape(0, refs.farDist, refs.farDist != 0);
    // The far reference only serves runs of two or more bytes.
    threshold_[0] = threshold_[1] = threshold_[3] = threshold_[4] = min_run;
    threshold_[2] = min_run < 2 ? 2 : min_run;
  }

  int code(uint8_t *dst, int lines, int dst_size, int *lines_done);

 private:
  // distance = up * lineBytes + rem, rem being a column shift or a
  // same-line distance.
  RefShape shape(int up, int rem, bool present) const {
    int64_t distance = int64_t(up) * line_bytes_ + rem;
    RefShape s = {present && distance >= 1, distance, 0, 0};
    if (s.usable && line_bytes_ > 0) {
      int q = floor_div(-rem, line_bytes_);
      s.row_shift = q - up;
      s.col0 = -rem - q * line_bytes_;
    }
    return s;
  }

  void place(int line, LineRef *refs) const;
  template <bool kRoomy, bool kFull>
  __attribute__((noinline)) bool dense_pick(bool alts, bool warm, Window &w, const LineRef *refs,
                                            const uint8_t *cur, int &pos, int &selectors,
                                            int &commands, const uint8_t *limit) {
    if (alts)
      return warm ? dense_window<kRoomy, true, kFull, true>(w, refs, cur, pos, selectors, commands,
                                                            limit)
                  : dense_window<kRoomy, true, kFull, false>(w, refs, cur, pos, selectors, commands,
                                                             limit);
    return warm ? dense_window<kRoomy, false, kFull, true>(w, refs, cur, pos, selectors, commands,
                                                           limit)
                : dense_window<kRoomy, false, kFull, false>(w, refs, cur, pos, selectors, commands,
                                                            limit);
  }
  template <bool kRoomy, bool kAlts, bool kFull, bool kWarm>
  bool dense_window(Window &w, const LineRef *refs, const uint8_t *cur, int &pos, int &selectors,
                    int &commands, const uint8_t *limit);
  uint64_t make_mask(Window &w, const LineRef *refs, const uint8_t *cur, int s) const;
  // The usual case: a whole window, every byte of it read from one row.
  bool whole_row(const Window &w, const LineRef &ref) const {
    return ref.first_pos <= w.start && w.end - w.start == kWindow &&
           (stride_ == line_bytes_ || ref.col0 + w.end <= line_bytes_);
  }
  // Its match bits, in four compares.
  uint64_t row_mask(const Window &w, const LineRef &ref, const uint8_t *cur) const {
    const uint8_t *a = cur + w.start, *b = src_ + (ref.base + ref.col0 + w.start);
    const uint32_t low = equal16(a, b) | equal16(a + 16, b + 16) << 16;
    const uint32_t high = equal16(a + 32, b + 32) | equal16(a + 48, b + 48) << 16;
    return uint64_t(high) << 32 | low;
  }
  // The match bits of the dense path, which keeps no record of them.
  __attribute__((always_inline)) uint64_t dense_mask(Window &w, const LineRef *refs,
                                                     const uint8_t *cur, int s) const {
    return whole_row(w, refs[s]) ? row_mask(w, refs[s], cur) : make_mask(w, refs, cur, s);
  }
  __attribute__((always_inline)) uint64_t mask(Window &w, const LineRef *refs, const uint8_t *cur,
                                               int s) const {
    return (w.made & (1u << s)) ? w.mask[s] : make_mask(w, refs, cur, s);
  }
  // The run at pos through reference s, from its window bits, measured on
  // past the window's end when it reaches it.
  __attribute__((always_inline)) int run_at(Window &w, const LineRef *refs, const uint8_t *cur,
                                            int pos, int s) const {
    const int i = pos - w.start;
    const uint64_t rest = ~(mask(w, refs, cur, s) >> i);
    int n = rest ? lowest_bit(rest) : kWindow - i;
    if (n == w.end - pos && w.end < line_bytes_) {
      int max = line_bytes_ - pos < kMaxRun ? line_bytes_ - pos : kMaxRun;
      n += run_from(refs[s], cur, w.end, max - n);
    }
    return n;
  }
  int run_from(const LineRef &ref, const uint8_t *cur, int pos, int max) const;
  void code_byte(uint8_t b);
  void make_all(Window &w, const LineRef *refs, const uint8_t *cur) {
    w.any = 0;
    for (int s = 0; s < kRefSlots; ++s) w.any |= mask(w, refs, cur, s);
    w.all = true;
  }
  __attribute__((always_inline)) void copy(int candidate, int run) {
    if (run >= 128) {
      Code high = kCountCode.code[run >> 7];
      sink_.put((kCommandCode[CMD_LONG_RUN].value << high.length) | high.value,
                kCommandCode[CMD_LONG_RUN].length + high.length);
    }
    sink_.put(kTables.copy[candidate][run & 127]);
  }

  const uint8_t *src_;
  int line_bytes_;
  ptrdiff_t stride_;
  int threshold_[5];
  RefShape shape_[kRefSlots];
  BitSink sink_;
  SingleCache cache_;
};

void Encoder::place(int line, LineRef *refs) const {
  for (int s = 0; s < kRefSlots; ++s) {
    const RefShape &shape = shape_[s];
    LineRef &ref = refs[s];
    ref.first_pos = kNever;
    if (!shape.usable) continue;
    int64_t first = shape.distance - int64_t(line) * line_bytes_;
    if (s == kFar) first = shape.distance;  // far: inside the current line only
    if (first >= line_bytes_) continue;
    ref.first_pos = first < 0 ? 0 : int(first);
    ref.base = (ptrdiff_t(line) + shape.row_shift) * stride_;
    ref.col0 = shape.col0;
  }
}

uint64_t Encoder::make_mask(Window &w, const LineRef *refs, const uint8_t *cur, int s) const {
  const LineRef &ref = refs[s];
  uint64_t mask = 0;
  int from = ref.first_pos > w.start ? ref.first_pos : w.start;
  if (whole_row(w, ref)) {
    mask = row_mask(w, ref, cur);
  } else if (from < w.end) {
    // Columns from `split` on read the next source row.
    int split = line_bytes_ - ref.col0;
    if (split > w.end || stride_ == line_bytes_) split = w.end;
    if (from < split)
      mask = equal_bits(cur + from, src_ + (ref.base + ref.col0 + from), split - from) << (from - w.start);
    int from2 = from > split ? from : split;
    if (from2 < w.end)
      mask |= equal_bits(cur + from2, src_ + (ref.base + stride_ + (ref.col0 + from2 - line_bytes_)),
                         w.end - from2)
              << (from2 - w.start);
  }
  w.made |= 1u << s;
  return w.mask[s] = mask;
}

// Length of the run at column pos (where the reference is usable) against
// one reference, up to max (which never passes the end of the line).
int Encoder::run_from(const LineRef &ref, const uint8_t *cur, int pos, int max) const {
  const uint8_t *at = cur + pos;
  int c = ref.col0 + pos;
  if (c >= line_bytes_)  // already in the next row; the rest of the line fits in it
    return equal_run(at, src_ + (ref.base + stride_ + (c - line_bytes_)), max);
  const uint8_t *from = src_ + (ref.base + c);
  int in_row = line_bytes_ - c;
  if (in_row >= max || stride_ == line_bytes_) return equal_run(at, from, max);
  int n = equal_run(at, from, in_row);
  if (n < in_row) return n;
  // The run reaches the end of the reference row and continues past the
  // padding at the start of the next one.
  return n + equal_run(at + in_row, src_ + (ref.base + stride_), max - in_row);
}

// One byte that no copy takes.
inline void Encoder::code_byte(uint8_t b) {
  sink_.put(code_single<false>(b, cache_.entries, cache_.filled));
}

// A whole window of a band coded with a shortest run of 1, the usual case on
// noisy rasters. Every reference's bits are made at once, and a position that
// no candidate takes is known before any candidate is tried: the branch taken
// per command is single bytes or a copy, and the copy's candidate is found
// among masks held in registers (dense_walk). The commands are the ones the
// candidate order gives. False when the output ran out of room.
template <bool kRoomy, bool kAlts, bool kFull, bool kWarm>
bool Encoder::dense_window(Window &w, const LineRef *refs, const uint8_t *cur, int &pos,
                           int &selectors, int &commands, const uint8_t *limit) {
  uint64_t match[kRefSlots] = {};
  if (kAlts) {
    for (int s = 0; s < kRefSlots; ++s) match[s] = dense_mask(w, refs, cur, s);
  } else {
    match[kV0] = dense_mask(w, refs, cur, kV0);
    match[kS0] = dense_mask(w, refs, cur, kS0);
  }
  DenseWalk d;
  // The far reference only takes runs of two or more; at the window's last
  // position that depends on the byte after the window.
  d.far = match[kFar];
  d.far2 = d.far & (d.far >> 1);
  const int length = kFull ? kWindow : w.end - w.start;
  const int last = length - 1;
  if (kAlts && w.end < line_bytes_ && ((d.far >> last) & 1) &&
      run_from(refs[kFar], cur, w.end, 1) == 1)
    d.far2 |= uint64_t(1) << last;
  d.any = match[kV0] | match[kV1] | match[kS0] | match[kS1] | d.far2;
  // The candidates' bits in the order they are tried (the far one aside).
  const int *slot = kCandidateSlot[selectors];
  d.c0 = match[slot[0]], d.c1 = match[slot[1]], d.c3 = match[slot[3]], d.c4 = match[slot[4]];
  d.inside = length == kWindow ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
  d.base = cur + w.start;
  d.limit = limit;
  d.i = size_t(pos - w.start);
  d.acc = sink_.acc;
  d.pending = size_t(sink_.pending);
  d.out = sink_.out;
  d.entries = cache_.entries;
  d.filled = cache_.filled;
  d.selectors = selectors;
#if defined(__x86_64__) && !defined(BANDPACK_BASELINE_ONLY)
  if (has_bmi2() ? !dense_walk_bmi2<kRoomy, kAlts, kFull, kWarm>(d)
                 : !dense_walk<kRoomy, kAlts, kFull, kWarm>(d))
    return false;
#else
  if (!dense_walk<kRoomy, kAlts, kFull, kWarm>(d)) return false;
#endif
  sink_.acc = d.acc;
  sink_.pending = int(d.pending);
  sink_.out = d.out;
  selectors = d.selectors;
  int i = int(d.i);
  if (d.tail_codes) {
    // A copy that runs to the window's end goes on past it; a toggling
    // candidate's slot is selected by now.
    const int k = d.tail_k >= 0 ? d.tail_k : d.tail_codes == kTables.copy[0] ? 0 : 1;
    int n = kWindow - i;
    if (w.end < line_bytes_) {
      const int at = w.start + i;
      const int max = line_bytes_ - at < kMaxRun ? line_bytes_ - at : kMaxRun;
      const int s = k == 2 ? int(kFar) : kCandidateSlot[selectors][k >= 3 ? k - 3 : k];
      n += run_from(refs[s], cur, w.end, max - n);
    }
    copy(k, n);
    i += n;
  }
  pos = w.start + i;
  // Positions that only a single byte takes, counted as the general path
  // counts commands: a run of them as one.
  const uint64_t singles = ~d.any & d.inside;
  commands = d.copies + bit_count(singles & ~(singles << 1));
  cache_.entries = d.entries;
  cache_.filled = d.filled;
  return true;
}

int Encoder::code(uint8_t *dst, int lines, int dst_size, int *lines_done) {
  sink_.out = dst;
  const uint8_t *limit = dst + dst_size;
  int vsel = 0, ssel = 0;
  // Reference slot of each candidate, in the order they are tried.
  int order[5] = {kV0, kS0, kFar, kV1, kS1};
  // Commands of the last window, which picks the path of the next one.
  int commands = 0;
  const bool dense = threshold_[0] == 1;
  // Without a second vertical or same-line reference or a far one, a copy is
  // always from one of the two selected references.
  const bool alts = shape_[kV1].usable || shape_[kS1].usable || shape_[kFar].usable;
  // Lines of no bytes need no commands.
  int line = line_bytes_ == 0 ? lines : 0;
  for (; line < lines; ++line) {
    const BitSink checkpoint = sink_;
    const uint8_t *cur = src_ + ptrdiff_t(line) * stride_;
    LineRef refs[kRefSlots];
    place(line, refs);
    Window w;
    int pos = 0;
    while (pos < line_bytes_) {
      if (limit - sink_.position() < kReserveBytes) {
        // Out of room: drop the partial line; the caller codes it in a new band.
        sink_ = checkpoint;
        goto band_end;
      }
      if (pos >= w.end) {
        w.start = pos;
        w.end = line_bytes_ - pos > kWindow ? pos + kWindow : line_bytes_;
        w.made = 0;
        w.all = false;
        if (dense && commands >= kDenseCommands) {
          commands = 0;
          int selectors = vsel | ssel << 1;
          // With room for the worst case of the window (at most five bytes
          // a command, a command a position), no check inside could fail.
          const bool roomy = limit - sink_.position() >= kReserveBytes + 8 * kWindow;
          const bool whole = w.end - w.start == kWindow;
          const bool warm = cache_.filled == 0xFFFFu;
          const bool done = !roomy  ? dense_pick<false, false>(alts, false, w, refs, cur, pos,
                                                              selectors, commands, limit)
                            : whole ? dense_pick<true, true>(alts, warm, w, refs, cur, pos,
                                                             selectors, commands, limit)
                                    : dense_pick<true, false>(alts, warm, w, refs, cur, pos,
                                                              selectors, commands, limit);
          if (!done) {
            sink_ = checkpoint;
            goto band_end;
          }
          vsel = selectors & 1, ssel = selectors >> 1;
          order[0] = kV0 + vsel, order[1] = kS0 + ssel;
          order[3] = kV0 + (vsel ^ 1), order[4] = kS0 + (ssel ^ 1);
          continue;
        }
        commands = 0;
      }
      ++commands;
      const int i = pos - w.start;
      int step = 0;
      int n = run_at(w, refs, cur, pos, order[0]);
      if (n >= threshold_[0]) {
        copy(0, n);
        step = n;
      } else {
        if (!w.all) make_all(w, refs, cur);
        if ((w.any >> i) & 1) {
          for (int k = 1; k < 5; ++k) {
            n = run_at(w, refs, cur, pos, order[k]);
            if (n < threshold_[k]) continue;
            if (k >= 3) {
              // The other vertical or same-line reference: its selector toggles.
              if (k == 3) vsel ^= 1; else ssel ^= 1;
              order[0] = kV0 + vsel, order[1] = kS0 + ssel;
              order[3] = kV0 + (vsel ^ 1), order[4] = kS0 + (ssel ^ 1);
            }
            copy(k, n);
            step = n;
            break;
          }
        }
      }
      if (step == 0) {
        // No reference matches here, nor at the positions up to the next
        // match of any reference: code them all as single bytes. Each takes
        // at most 12 bits, so with room for all of them past the reserve no
        // room check inside could fail.
        const uint64_t rest = w.all ? w.any >> i : 0;
        int m = rest ? lowest_bit(rest) : w.end - pos;
        const ptrdiff_t room = limit - sink_.position() - kReserveBytes;
        if (m < 1 || room < ptrdiff_t(m) * 3 / 2 + 2) m = 1;
        for (const uint8_t *at = cur + pos, *stop = at + m; at < stop; ++at) code_byte(*at);
        step = m;
      }
      pos += step;
    }
  }
band_end:
  *lines_done = line;
  sink_.finish(kCommandCode[CMD_END_BAND]);
  mask_stream(dst, sink_.out);
  return int(pad_to_word(dst, sink_.out) - dst);
}

const BandRefs kNoRefs = {0, 0, 0, 0, 0, 0, 0};

int encode_band(const uint8_t *src, uint8_t *dst, int line_bytes, int lines, int dst_size,
                int *lines_done, const BandRefs *refs, int min_run, int row_pad) {
  int ignored;
  if (!lines_done) lines_done = &ignored;
  *lines_done = 0;
  if (!dst || dst_size < 4) return 0;
  if (min_run < 1) min_run = 1;
  // Without references every byte goes through the cache or as a literal,
  // which any decoder given the same (null) refs reads back.
  const BandRefs &layout = refs ? *refs : kNoRefs;
  bool codable = (src || line_bytes == 0) && lines > 0 && line_bytes >= 0 &&
                 line_bytes <= kMaxLineBytes && row_pad >= 0 &&
                 int64_t(line_bytes) + row_pad <= kMaxLineBytes &&
                 int64_t(lines) * (int64_t(line_bytes) + row_pad) <= int64_t(PTRDIFF_MAX / 2);
  Encoder encoder(src, line_bytes, ptrdiff_t(line_bytes) + row_pad, layout, min_run);
  return encoder.code(dst, codable ? lines : 0, dst_size, lines_done);
}

}  // namespace
}  // namespace bandpack

using namespace bandpack;

BANDPACK_API int lVaspComp(const uint8_t *src, uint8_t *dst, int lineBytes, int lines,
                           int dstSize, int reserved, int *linesDone, const BandRefs *refs) {
  (void)reserved;
  return encode_band(src, dst, lineBytes, lines, dstSize, linesDone, refs, 1, 0);
}

BANDPACK_API int lVaspCompEx(const uint8_t *src, uint8_t *dst, int lineBytes, int lines,
                             int dstSize, int reserved, int *linesDone, const BandRefs *refs,
                             int minRun, int reserved2) {
  (void)reserved;
  (void)reserved2;
  return encode_band(src, dst, lineBytes, lines, dstSize, linesDone, refs, minRun, 0);
}

BANDPACK_API int lVaspCompEx2(const uint8_t *src, uint8_t *dst, int lineBytes, int lines,
                              int dstSize, int reserved, int *linesDone, const BandRefs *refs,
                              int minRun, int rowPad) {
  (void)reserved;
  return encode_band(src, dst, lineBytes, lines, dstSize, linesDone, refs, minRun, rowPad);
}

BANDPACK_API int GetRefOffset(int pos, int line, const int ref[2], int stride, int lineBytes) {
  // A zero (or negative) width has no columns to fold the position into.
  if (!ref || lineBytes < 1) return VASP_REF_INVALID;
  int64_t c64 = int64_t(pos) - ref[0];
  if (c64 < -0x7fffffffll - 1 || c64 > 0x7fffffffll) return VASP_REF_INVALID;
  int c = int(c64);
  int q = floor_div(c, lineBytes);  // rounds towards minus infinity
  int column = c - q * lineBytes;   // 0 .. lineBytes - 1
  int64_t row = int64_t(line) - ref[1] + q;
  // |row| < 2^33 and |stride| < 2^31: the product stays far inside 64 bits.
  int64_t offset = column + int64_t(stride) * row;
  if (offset < -0x7fffffffll || offset > 0x7fffffffll) return VASP_REF_INVALID;
  return int(offset);
}
