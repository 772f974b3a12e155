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

// Copy codes with their low count, for each candidate: code and count in one
// put (at most 18 bits).
struct CopyCodeTable {
  Code code[5][128] = {};
};
constexpr CopyCodeTable make_copy_codes() {
  CopyCodeTable t;
  for (int k = 0; k < 5; ++k)
    for (int n = 0; n < 128; ++n) t.code[k][n] = copy_code(kCandidateCmd[k], n);
  return t;
}
constexpr CopyCodeTable kCopyCode = make_copy_codes();

// The code of a byte that no copy takes and the cache does not hold: a
// literal, or the zero command for 0.
struct LiteralCodeTable {
  Code code[256] = {};
};
constexpr LiteralCodeTable make_literal_codes() {
  LiteralCodeTable t;
  t.code[0] = kCommandCode[CMD_ZERO];
  for (unsigned b = 1; b < 256; ++b)
    t.code[b] = {(kCommandCode[CMD_LITERAL].value << 8) | (~b & 0xFF), kCommandCode[CMD_LITERAL].length + 8};
  return t;
}
constexpr LiteralCodeTable kLiteralCode = make_literal_codes();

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

// Index of the lowest set bit of a non-zero word, in one scan where the
// target has 64-bit registers.
inline int bit_index(uint64_t x) {
#if defined(__x86_64__)
  return __builtin_ctzll(x);
#else
  return lowest_bit(x);
#endif
}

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
  template <bool kRoomy>
  bool dense_window(Window &w, const LineRef *refs, const uint8_t *cur, int &pos, int &selectors,
                    int &commands, const uint8_t *limit);
  uint64_t make_mask(Window &w, const LineRef *refs, const uint8_t *cur, int s) const;
  uint64_t mask(Window &w, const LineRef *refs, const uint8_t *cur, int s) const {
    return (w.made & (1u << s)) ? w.mask[s] : make_mask(w, refs, cur, s);
  }
  // The run at pos through reference s, from its window bits, measured on
  // past the window's end when it reaches it.
  int run_at(Window &w, const LineRef *refs, const uint8_t *cur, int pos, int s) const {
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
  void copy(int candidate, int run) {
    if (run >= 128) {
      Code high = kCountCode.code[run >> 7];
      sink_.put((kCommandCode[CMD_LONG_RUN].value << high.length) | high.value,
                kCommandCode[CMD_LONG_RUN].length + high.length);
    }
    sink_.put(kCopyCode.code[candidate][run & 127]);
  }

  const uint8_t *src_;
  int line_bytes_;
  ptrdiff_t stride_;
  int threshold_[5];
  RefShape shape_[kRefSlots];
  BitSink sink_;
  MtfCache cache_;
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
  if (from == w.start && w.end - w.start == kWindow &&
      (stride_ == line_bytes_ || ref.col0 + w.end <= line_bytes_)) {
    // The usual case, a whole window read from one row: four compares.
    const uint8_t *a = cur + from, *b = src_ + (ref.base + ref.col0 + from);
    const uint32_t low = equal16(a, b) | equal16(a + 16, b + 16) << 16;
    const uint32_t high = equal16(a + 32, b + 32) | equal16(a + 48, b + 48) << 16;
    mask = uint64_t(high) << 32 | low;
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

// One byte that no copy takes: a cache hit, or a zero or a literal pushed
// into the cache. One path for all three keeps it free of branches that
// noisy data would mispredict.
inline void Encoder::code_byte(uint8_t b) {
  const int j = cache_.find(b);
  // The code is picked under masks: a conditional move would do, but a
  // branch is what compilers make of a choice between two codes.
  const uint32_t hit = 0u - uint32_t(j < 16);
  const Code literal = kLiteralCode.code[b];
  sink_.put((hit & ((kCommandCode[CMD_CACHE].value << 4) | unsigned(j))) | (~hit & literal.value),
            int((hit & uint32_t(kCommandCode[CMD_CACHE].length + 4)) | (~hit & uint32_t(literal.length))));
  cache_.move_to_front(j - (j >> 4), b);  // a push (j = 16) moves entry 15
  cache_.grow_if(int(~hit & 1));
}

// A whole window of a band coded with a shortest run of 1, the usual case on
// noisy rasters. Every reference's bits are made at once, and a position that
// no candidate takes is known before any candidate is tried: the branch taken
// per command is single bytes or a copy, and the copy's candidate is found
// among masks held in registers. The commands are the ones the candidate order
// gives. False when the output ran out of room.
template <bool kRoomy>
bool Encoder::dense_window(Window &w, const LineRef *refs, const uint8_t *cur, int &pos, int &selectors,
                           int &commands, const uint8_t *limit) {
  uint64_t match[kRefSlots];
  for (int s = 0; s < kRefSlots; ++s) match[s] = make_mask(w, refs, cur, s);
  // The far reference only takes runs of two or more; at the window's last
  // position that depends on the byte after the window.
  const uint64_t far = match[kFar];
  uint64_t far2 = far & (far >> 1);
  const int last = w.end - w.start - 1;
  if (w.end < line_bytes_ && ((far >> last) & 1) && run_from(refs[kFar], cur, w.end, 1) == 1)
    far2 |= uint64_t(1) << last;
  const uint64_t any = match[kV0] | match[kV1] | match[kS0] | match[kS1] | far2;
  // The candidates' bits in the order they are tried (the far one aside).
  const int *slot = kCandidateSlot[selectors];
  uint64_t c0 = match[slot[0]], c1 = match[slot[1]], c3 = match[slot[3]], c4 = match[slot[4]];
  // The position is held as its bit in the window: the next one is found
  // from it in a few bit operations, with no shift by a variable count, so
  // the test of what comes next is ready soon after the step before.
  const int length = w.end - w.start;
  const uint64_t inside = length == kWindow ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
  uint64_t here = uint64_t(1) << (pos - w.start);
  // Commands are counted as the general path counts them, a run of single
  // bytes as one.
  int singles = 0;
  while (here & inside) {
    if (!kRoomy && limit - sink_.position() < kReserveBytes) return false;
    if ((any & here) == 0) {
      // A single byte; the loop itself walks a run of them, so its one
      // branch is all that the run's end costs.
      commands += singles ^ 1;
      singles = 1;
      code_byte(cur[pos]);
      ++pos;
      here <<= 1;
      continue;
    }
    ++commands;
    singles = 0;
    const int i = bit_index(here);
    int k;
    uint64_t bits;
    if ((c0 | c1) & here) {
      // The selected references, taken in turn without a branch between them.
      const uint64_t first = 0 - uint64_t((c0 & here) != 0);
      k = int(~first & 1);
      bits = (c0 & first) | (c1 & ~first);
    } else if (far2 & here) {
      k = 2, bits = far;
    } else if (c3 & here) {
      // The other vertical reference: it becomes the selected one.
      k = 3, bits = c3;
      selectors ^= 1;
      c3 = c0, c0 = bits;
    } else {
      k = 4, bits = c4;
      selectors ^= 2;
      c4 = c1, c1 = bits;
    }
    // The run ends at the first position from here on that the candidate
    // does not match; past a short window's end no mask has bits, so only a
    // whole window's run can reach its end.
    const uint64_t ahead = ~bits & (0 - here);
    const uint64_t next = ahead & (0 - ahead);
    int n = (next ? bit_index(next) : kWindow) - i;
    if (next == 0 && w.end < line_bytes_) {
      // On past the window; a toggling candidate's slot is selected by now.
      const int max = line_bytes_ - pos < kMaxRun ? line_bytes_ - pos : kMaxRun;
      const int s = k == 2 ? int(kFar) : kCandidateSlot[selectors][k >= 3 ? k - 3 : k];
      n += run_from(refs[s], cur, w.end, max - n);
    }
    copy(k, n);
    pos += n;
    here = next;
  }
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
          if (roomy ? !dense_window<true>(w, refs, cur, pos, selectors, commands, limit)
                    : !dense_window<false>(w, refs, cur, pos, selectors, commands, limit)) {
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
