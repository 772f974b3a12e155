// Band decoder: the stream back into raster lines.
//
// The stream comes from outside, so every command is checked against the
// input actually present and against the band written so far before it
// touches memory: the decoder reads only [*src, *src + *srcLen) and writes
// only the lines it was given, whatever the bytes say.
//
// Commands are dispatched through CodeTable (cut to 8-byte entries) on the
// next 8 bits of a 64-bit bit register; a command with its operands never
// needs more than 22 bits, so one refill serves two whole commands. Copies
// and one-byte commands share one path whose differences come from the
// table, not from branches: on noisy rasters the two alternate at random and
// a branch between them would mispredict. Once a band is under way, where
// no short command can fail, those commands run on a second, unchecked path
// (the steady state below); the checked one takes the rest.
#include "vasp_format.h"

namespace bandpack {
namespace {

// Reference slots; V = vertical, S = same-line. The one-byte commands take
// slot kNone, distance 0, so that they pass the reference check and the
// output step reads from where it writes, with no branch of their own.
enum RefSlot { kV0, kV1, kS0, kS1, kFar, kNone, kSlots };

// A distance no band reaches: the slot of an absent reference, or of one
// that does not point backwards, so every copy from it is refused.
constexpr ptrdiff_t kRefused = PTRDIFF_MAX;

// What the steady-state loop needs of the reference a command reads, for
// each state of the selectors and each command kind: the distance back, the
// largest count one 16-byte-bounded step copies exactly from there, and
// whether the step repeats one byte (distance 0 or 1) instead of moving
// bytes. An absent reference takes no count at all. 32 bytes in both
// builds, so that a row of eight is found by a shift.
struct alignas(32) FastRef {
  ptrdiff_t back;       // minus the distance of the first byte, the one a repeat repeats
  ptrdiff_t load_back;  // minus the distance of the eight bytes a move reads
  ptrdiff_t limit;
  uint64_t repeat;  // all ones for a one-byte repeat
};
static_assert(sizeof(FastRef) * 8 == 256, "a row of the steady-state table is 256 bytes");

// The references of one stream, as distances back in the band array.
struct Layout {
  ptrdiff_t distance[kSlots];
  ptrdiff_t reach;         // the largest distance of a present reference
  FastRef fast[4][8];      // by selectors, then by kind (kCache .. kCopyFar)
};

// The slot each command kind reads, for each state of the selectors (bit 0
// vertical, bit 1 same-line) once its own toggle is made.
constexpr uint8_t kSlotOf[8][4] = {
    {kNone, kNone, kNone, kNone},  // kCache
    {kNone, kNone, kNone, kNone},  // kLiteral
    {kNone, kNone, kNone, kNone},  // kZero
    {kV0, kV1, kV0, kV1},          // kCopyUp
    {kV0, kV1, kV0, kV1},          // kCopyUpAlt
    {kS0, kS0, kS1, kS1},          // kCopyLeft
    {kS0, kS0, kS1, kS1},          // kCopyLeftAlt
    {kFar, kFar, kFar, kFar},      // kCopyFar
};
static_assert(kCache == 0 && kLiteral == 1 && kZero == 2 && kCopyUp == 3 && kCopyUpAlt == 4 &&
                  kCopyLeft == 5 && kCopyLeftAlt == 6 && kCopyFar == 7,
              "kinds index kSlotOf");

Layout layout_of(const BandRefs *refs, int line_bytes) {
  Layout l;
  for (ptrdiff_t &d : l.distance) d = kRefused;
  l.distance[kNone] = 0;
  if (refs) {
    const int64_t d[5] = {
        int64_t(refs->upLines0) * line_bytes + refs->upShift0,
        int64_t(refs->upLines1) * line_bytes + refs->upShift1,
        refs->sameDist0,
        refs->sameDist1,
        refs->farDist,
    };
    const bool present[5] = {true, refs->upLines1 != 0, true, refs->sameDist1 != 0,
                             refs->farDist != 0};
    for (int s = 0; s < 5; ++s)
      if (present[s] && d[s] >= 1 && d[s] < int64_t(kRefused)) l.distance[s] = ptrdiff_t(d[s]);
  }
  // Without references every copy is refused.
  l.reach = 0;
  for (int s = 0; s < kNone; ++s)
    if (l.distance[s] != kRefused && l.distance[s] > l.reach) l.reach = l.distance[s];
  for (int sel = 0; sel < 4; ++sel)
    for (int kind = 0; kind < 8; ++kind) {
      const ptrdiff_t d = l.distance[kSlotOf[kind][sel]];
      FastRef &f = l.fast[sel][kind];
      // Where a byte or the eight bytes are not used (they are masked out),
      // they are read from the farthest reference rather than from next to
      // the output: a load that overlaps the last command's store only in
      // part has to wait for that store to reach the cache.
      f.back = -(d == kRefused || d == 0 ? l.reach : d);
      f.load_back = -(d <= 1 ? l.reach : d);
      f.repeat = d <= 1 ? ~uint64_t(0) : 0;
      // A copy from 2 to 15 bytes back repeats a pattern once it runs
      // past its distance, which 8-byte moves do not do.
      f.limit = d == kRefused ? -1 : (d <= 1 || d >= 16) ? 255 : d;
    }
  return l;
}

// Bits of the input, most significant first, in a 64-bit register: `bits`
// holds the next `avail` bits left-aligned, each byte unmasked as it was
// fetched. A refill tops it up to 57 bits or more with one load while eight
// bytes remain, byte by byte near the end; past the end the register fills
// with zeros, and has() says whether a command of that many bits is really
// there. Between refills the reader only shifts, so the next command's bits
// are at the top of the register at once.
struct BitReader {
  const uint8_t *data;  // the first byte
  const uint8_t *next;  // the first byte not yet in `bits`
  const uint8_t *end;
  uint64_t bits = 0;  // below the `avail` bits: zeros, or the bits of the bytes from `next` on
  int avail = 0;

  BitReader(const uint8_t *p, ptrdiff_t n) : data(p), next(p), end(p + n) {}

  void refill() {
    if (end - next >= 8) {
      // Whole bytes only: avail | 56 is avail plus 8 for each byte that fits.
      bits |= (__builtin_bswap64(load_u64(next)) ^ kMask64) >> avail;
      next += (63 - avail) >> 3;
      avail |= 56;
    } else {
      for (; avail <= 56 && next < end; avail += 8) bits |= uint64_t(*next++ ^ kMask) << (56 - avail);
    }
  }
  // refill() with eight bytes known to be left.
  void refill_whole() {
    bits |= (__builtin_bswap64(load_u64(next)) ^ kMask64) >> avail;
    next += (63 - avail) >> 3;
    avail |= 56;
  }
  uint64_t window() const { return bits; }
  bool has(int n) const { return n <= avail; }
  void skip(int n) {
    bits <<= n;
    avail -= n;
  }
  // Drops the rest of the current byte; returns the bytes consumed.
  ptrdiff_t finish_byte() {
    skip(avail & 7);
    return (next - data) - avail / 8;
  }
};

// Copies n bytes from d bytes back, front to back, so that a run may repeat
// the bytes it has just written; the exact, byte-bounded form for the end of
// a line and for distances 2 to 7.
inline void copy_back_exact(uint8_t *out, ptrdiff_t d, int n) {
  const uint8_t *from = out - d;
  for (int k = 0; k < n; ++k) out[k] = from[k];
}

// The operand count of a copy or long-run command whose code took `used`
// bits of window w; advances `used` past the count.
inline int read_count(uint64_t w, int &used) {
  const CountClass c = kCountTable.entry[(w << used) >> 58];
  int n = c.base;
  if (c.low_bits) n += int((w << (used + c.prefix_length)) >> (64 - c.low_bits));
  used += c.prefix_length + c.low_bits;
  return n;
}

constexpr uint32_t kEndBand = 0x7, kEndMark = 0x6;  // the two 10-bit end codes
constexpr int kFail = -1, kBandEnd = -2;

// CodeTable's entries cut to the fields one command needs, in 8 bytes, so
// that an entry is one load.
struct StepEntry {
  uint8_t bits;     // bits taken: the code, a folded operand, a literal's 8 bits
  int8_t count;     // bytes out; -1: a copy's count follows
  uint8_t kind;     // Kind; above kCopyFar: long run, no-op, end
  uint8_t move;     // entry a hit moves, 15 for a push, 16 for none
  uint8_t need;     // entries a hit needs filled
  uint8_t hit;      // 0xFF for a cache hit
  uint8_t literal;  // 0xFF for a literal
  uint8_t flags;    // the selectors an _ALT copy toggles (bits 0-1), kIsCopy, kGrows
};
constexpr uint8_t kIsCopy = 4, kGrows = 8;

struct StepTable {
  StepEntry entry[256] = {};
};
constexpr StepTable make_step_table() {
  StepTable t;
  for (int b = 0; b < 256; ++b) {
    const CodeEntry &e = kCodeTable.entry[b];
    t.entry[b] = {e.bits,     int8_t(e.count), e.kind,         e.cache_index, e.hit_need,
                  e.hit_mask, e.literal_mask,
                  uint8_t(e.toggles | (e.is_copy ? kIsCopy : 0) | (e.grows ? kGrows : 0))};
  }
  return t;
}
constexpr StepTable kStepTable = make_step_table();
static_assert(sizeof(StepEntry) == 8, "one load a command");

// The same table for the steady-state loop, which takes only the one-byte
// commands and the copies whose count is folded into the code; the rest is
// marked kSlow and left to the checked path.
struct FastEntry {
  uint8_t bits;     // bits taken
  uint8_t count;    // bytes out
  uint8_t kind;     // kCache .. kCopyFar times sizeof(FastRef), or kSlow
  uint8_t toggles;  // the selectors an _ALT copy toggles
  uint8_t move;     // entry a hit moves, 15 for a push, 16 for none
  uint8_t hit;      // 0xFF for a cache hit
  uint8_t literal;  // 0xFF for a literal
  uint8_t copy;     // 0xFF for a copy: its first byte is the one a repeat repeats
};
constexpr uint8_t kSlow = 0xFF;

struct FastTable {
  FastEntry entry[256] = {};
};
constexpr FastTable make_fast_table() {
  FastTable t;
  for (int b = 0; b < 256; ++b) {
    const CodeEntry &e = kCodeTable.entry[b];
    const bool fast = e.kind <= kCopyFar && e.count >= 0;
    t.entry[b] = {e.bits,     uint8_t(fast ? e.count : 0), fast ? uint8_t(e.kind * sizeof(FastRef)) : kSlow,
                  e.toggles,  e.cache_index, e.hit_mask, e.literal_mask,
                  uint8_t(e.is_copy ? 0xFF : 0)};
  }
  return t;
}
constexpr FastTable kFastTable = make_fast_table();
static_assert(sizeof(FastEntry) == 8, "one load a command");

// Decodes one band of at most `want` lines into `band`; returns its line count
// or -1. On success the reader stands after the byte holding the end code.
// The band's state lives in locals (the reader too), so that the byte stores
// into the band cannot make the compiler reload it.
int decode_band(BitReader &reader, uint8_t *band, int line_bytes, int want, const Layout &layout) {
  BitReader in = reader;
  MtfCache cache;
  unsigned selectors = 0;  // bit 0: vertical reference 1 selected; bit 1: same-line
  int pending = 0;         // high part from CMD_LONG_RUN
  uint8_t *line = band, *line_end = band, *out = band;

  // Carries out the command at the top of window w (the reader's position);
  // returns the bits it took, or kFail, or kBandEnd.
  auto step = [&](uint64_t top, uint64_t w) __attribute__((always_inline)) -> int {
    const StepEntry e = kStepTable.entry[top >> 56];
    int used = e.bits;
    if (e.kind > kCopyFar) {
      if (e.kind == kLongRun) {
        const int high = read_count(w, used);
        if (!in.has(used)) return kFail;
        in.skip(used);
        pending = high;
        return used;
      }
      if (e.kind == kNop) {
        if (!in.has(used)) return kFail;
        in.skip(used);
        return used;
      }
      // kEnd: 00000001 must go on with 1x, and only at the start of a line.
      used += 2;
      if (!in.has(used) || ((w >> 54) & 0x3) < 2 || out != line) return kFail;
      in.skip(used);
      in.finish_byte();
      return kBandEnd;
    }

    // A copy or a one-byte command, on one path: the kinds differ in table
    // values, not in branches, which noisy rasters would mispredict.
    int n = e.count;
    if (n < 0) n = read_count(w, used);
    selectors ^= e.flags & 3;
    const ptrdiff_t d = layout.distance[kSlotOf[e.kind][selectors]];
    const int copy = (e.flags >> 2) & 1;
    if (pending && copy) {  // a pending long run waits for the next copy
      n += pending << 7;
      pending = 0;
    }
    const ptrdiff_t room = line_end - out;
    // Refuse a command that is cut off, runs past the line, copies from an
    // absent reference or from before the band, or names an empty entry.
    // Each test is its own branch: never taken on a good stream, so each is
    // one fused compare and jump.
    if (__builtin_expect(!in.has(used), 0)) return kFail;
    if (__builtin_expect(n > room, 0)) return kFail;
    if (__builtin_expect(d > out - band, 0)) return kFail;
    if (__builtin_expect(e.need > cache.fill, 0)) return kFail;
    in.skip(used);

    // The byte of a one-byte command, and its cache move (none for a copy).
    const uint8_t b = uint8_t((cache.at(e.move & 15) & e.hit) | (uint8_t(~(w >> 52)) & e.literal));
    cache.move_to_front(e.move, b);
    cache.grow_if(e.flags >> 3);

    // One-byte commands and copies from distance 1 repeat one byte; copies
    // from 8 or more back move 8-byte chunks, each reading only bytes before
    // the ones it writes. A chunk may run past n up to the end of the line:
    // the commands that follow overwrite those bytes.
    const uint8_t *from = out - d;
    const unsigned single_mask = unsigned(copy - 1) & 0xFF;
    const uint64_t repeat = d <= 1;  // a one-byte command's distance is 0
    if ((room >= 8) & (repeat | (d >= 8))) {
      const unsigned byte = (b & single_mask) | (from[0] & ~single_mask);
      const uint64_t ones = uint64_t(byte) * 0x0101010101010101ull;
      const uint64_t pick = 0 - repeat;
      store_u64(out, (ones & pick) | (load_u64(from) & ~pick));
      if (n > 8) {
        int j = 8;
        // Long runs move 16 bytes at a time where the distance allows it.
        if (repeat) {
          const __m128i v = _mm_set1_epi8(char(byte));
          for (; j < n && j + 16 <= room; j += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), v);
        } else if (d >= 16) {
          for (; j < n && j + 16 <= room; j += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + j)));
        }
        for (; j < n && j + 8 <= room; j += 8) store_u64(out + j, (ones & pick) | (load_u64(from + j) & ~pick));
        for (; j < n; ++j) out[j] = repeat ? uint8_t(byte) : from[j];
      }
    } else if (copy) {
      copy_back_exact(out, d, n);
    } else {
      *out = b;
    }
    out += n;
    return used;
  };

  // The steady state of a band, once the cache is full and every present
  // reference lies inside the band: with no long run pending and eight bytes
  // of input left, a one-byte command or a copy with a folded count (at most
  // 12 bits, 15 bytes out) cannot fail, nor can the next ones while the line
  // has room for them, so they run without checks: four to a refill while 64
  // bytes of the line are left, two while 32 are. The step writes at most 16
  // bytes from the output position and reads only bytes before it (or, for
  // masked-out reads, the farthest reference's). Anything else goes back to
  // the checked path.
  auto fast_step = [&]() __attribute__((always_inline)) -> bool {
    const FastEntry e = kFastTable.entry[in.bits >> 56];
    if (e.kind == kSlow) return false;
    const unsigned s = selectors ^ e.toggles;
    const FastRef &r = *reinterpret_cast<const FastRef *>(reinterpret_cast<const uint8_t *>(layout.fast) +
                                                            (s << 8) + e.kind);
    if (__builtin_expect(e.count > r.limit, 0)) return false;
    selectors = s;
    const uint8_t *from = out + r.load_back;
    const unsigned b = (cache.at(e.move & 15) & e.hit) | (uint8_t(~(in.bits >> 52)) & e.literal) |
                       (out[r.back] & e.copy);
    cache.move_to_front(e.move, uint8_t(b));
    const uint64_t ones = uint64_t(b) * 0x0101010101010101ull;
    store_u64(out, (ones & r.repeat) | (load_u64(from) & ~r.repeat));
    if (e.count > 8) store_u64(out + 8, (ones & r.repeat) | (load_u64(from + 8) & ~r.repeat));
    in.skip(e.bits);
    out += e.count;
    return true;
  };

  // From here on, at the top of each pair of commands, the register holds
  // at least 8 bits (a refill left 57 and two commands take at most 44), or
  // all that is left of the input.
  in.refill();
  int done = line_bytes == 0 ? want : 0;
  for (; done < want; ++done) {
    line = out = band + ptrdiff_t(done) * line_bytes;
    line_end = line + line_bytes;
    while (out < line_end) {
      if (pending == 0 && cache.fill == 16 && out - band >= layout.reach) {
        bool fast = true;
        while (line_end - out >= 64 && in.end - in.next >= 8) {
          in.refill_whole();
          if (!fast_step() || !fast_step() || !fast_step() || !fast_step()) {
            fast = false;
            break;
          }
        }
        while (fast && line_end - out >= 32 && in.end - in.next >= 8) {
          in.refill_whole();
          if (!fast_step() || !fast_step()) break;
        }
        if (out >= line_end) break;
      }
      // A refill leaves at least 57 bits and a command takes at most 22, so
      // one refill serves two commands. The first one's code byte is in the
      // register before the refill (see above), so its table load need not
      // wait for the refill's.
      const uint64_t top = in.window();
      in.refill();
      const uint64_t w = in.window();
      int used = step(top, w);
      if (used >= 0 && out < line_end) used = step(w << used, w << used);
      if (used < 0) {
        reader = in;
        return used == kBandEnd ? done : -1;
      }
    }
  }
  // All wanted lines are in: the end code must follow at once.
  in.refill();
  const uint64_t w = in.window();
  const uint32_t code = uint32_t(w >> 54);
  if (!in.has(10) || (code != kEndBand && code != kEndMark)) return -1;
  in.skip(10);
  in.finish_byte();
  reader = in;
  return done;
}

bool only_padding(const uint8_t *p, ptrdiff_t n) {
  for (ptrdiff_t i = 0; i < n; ++i)
    if (p[i] != kMask) return false;
  return true;
}

}  // namespace
}  // namespace bandpack

using namespace bandpack;

BANDPACK_API int lVaspDecode(const uint8_t **src, uint8_t *dst, int lineBytes, int lines,
                             int *srcLen, int reserved, const BandRefs *refs) {
  (void)reserved;
  if (!src || !srcLen) return -1;
  if (lines == 0 || *srcLen == 0) return 0;
  if (lines < 0 || lineBytes < 0 || *srcLen < 0 || !*src || (!dst && lineBytes > 0)) return -1;
  if (int64_t(lines) * lineBytes > int64_t(PTRDIFF_MAX)) return -1;
  const Layout layout = layout_of(refs, lineBytes);

  const uint8_t *in = *src;
  ptrdiff_t left = *srcLen;
  int total = 0;
  for (;;) {
    // Where a band would start, the end of the input, or padding running up
    // to it, ends the stream: the last band was padded to its word boundary.
    if (only_padding(in, left)) {
      *src = in + left;
      *srcLen = 0;
      return total;
    }
    BitReader reader(in, left);
    const int got = decode_band(reader, dst + ptrdiff_t(total) * lineBytes, lineBytes,
                                lines - total, layout);
    if (got < 0) return -1;
    const ptrdiff_t used = reader.finish_byte();
    in += used;
    left -= used;
    total += got;
    *src = in;
    *srcLen = int(left);
    if (total == lines || left == 0) return total;
  }
}
