// A slow, literal model of the VASP band stream for differential tests:
// the encoder reads every reference byte through GetRefOffset and codes bit
// by bit, the decoder reads one bit at a time and walks the code tree, and
// the cache is the 16-entry ring with a head index. Nothing here shares code
// with the library, so agreement between the two is evidence for both.
#ifndef BANDPACK_TESTS_VASP_MODEL_H
#define BANDPACK_TESTS_VASP_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "bandpack.h"

namespace vasp_model {

// Every stored byte is XORed with this mask. Padding bytes equal the mask, so they unmask to zero
// bits.
constexpr uint8_t kMask = VASP_STREAM_MASK;

// A 16-byte recency ring. head holds the newest byte and starts at 15, so the first push lands in
// entry 0. fill counts the valid entries, up to 16.
struct Ring {
  uint8_t entry[16] = {};
  int head = 15;
  int fill = 0;
  void push(uint8_t b) {
    head = (head + 1) & 15;
    entry[head] = b;
    if (fill < 16) ++fill;
  }
  // Returns how far back from the newest entry b sits, with 0 meaning newest. Only the first fill
  // entries are searched, so the zeroed unused slots never match before a 0 has been pushed.
  int find(uint8_t b) const {
    for (int j = 0; j < fill; ++j)
      if (entry[(head - j) & 15] == b) return j;
    return -1;
  }
  // Moves entry j to the front. With head 5 and j 2, p is 3: entries 4 and 5 shift down to 3 and
  // 4, and b goes to 5. The encoder and decoder must both do this on every hit to keep their rings
  // identical.
  uint8_t hit(int j) {
    int p = (head - j) & 15;
    uint8_t b = entry[p];
    for (int q = p; q != head; q = (q + 1) & 15) entry[q] = entry[(q + 1) & 15];
    entry[head] = b;
    return b;
  }
};

// Bits as a string of '0' and '1', most significant first.
struct Bits {
  std::string s;
  void add(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) s.push_back(((value >> i) & 1) ? '1' : '0');
  }
  // Prefix code for 0..127. For example, 20 is 0001 followed by 0100 (20 minus 16), and 0 is six
  // zero bits.
  void count(int n) {  // a count code, 0..127
    if (n == 0) add(0, 6);
    else if (n == 1) add(3, 2);
    else if (n < 4) { add(2, 2); add(n - 2, 1); }
    else if (n < 8) { add(1, 2); add(n - 4, 2); }
    else if (n < 16) { add(1, 3); add(n - 8, 3); }
    else if (n < 32) { add(1, 4); add(n - 16, 4); }
    else if (n < 64) { add(1, 5); add(n - 32, 5); }
    else { add(1, 6); add(n - 64, 6); }
  }
  // Rounds down, so a partly filled last byte does not count against the room.
  size_t whole_bytes() const { return s.size() / 8; }
};

// Masked bytes of a bit string: completed with zero bits, padded to a
// multiple of 4 bytes.
inline std::vector<uint8_t> to_band(const std::string &bits) {
  std::vector<uint8_t> out;
  uint8_t b = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    b = uint8_t((b << 1) | (bits[i] == '1'));
    if (i % 8 == 7) { out.push_back(b ^ kMask); b = 0; }
  }
  // The last partial byte is left-aligned, and its unused low bits are zero before masking.
  if (bits.size() % 8) out.push_back(uint8_t(b << (8 - bits.size() % 8)) ^ kMask);
  while (out.size() % 4) out.push_back(kMask);
  return out;
}

// The bits of stored bytes with the mask taken out.
inline std::string bits_of(const uint8_t *p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    for (int k = 7; k >= 0; --k) s.push_back((((p[i] ^ kMask) >> k) & 1) ? '1' : '0');
  return s;
}

// Indexed by command number, each entry gives {code value, bit length}. Reader::command walks the
// same tree and must agree with it.
const uint32_t kCode[12][2] = {{1, 1}, {1, 2}, {3, 4}, {2, 4}, {1, 4}, {1, 5},
                               {1, 6}, {3, 8}, {2, 8}, {0, 8}, {7, 10}, {6, 10}};

inline void command(Bits &b, int cmd) { b.add(kCode[cmd][0], int(kCode[cmd][1])); }
// Counts of 128 or more go out as a LONG_RUN carrying n>>7, then the command with the low 7 bits.
// For 300 that is LONG_RUN 2, then a count of 44, and the decoder adds 2*128 back.
inline void copy(Bits &b, int cmd, int n) {
  if (n >= 128) { command(b, CMD_LONG_RUN); b.count(n >> 7); }
  command(b, cmd);
  b.count(n & 127);
}

// ---------------------------------------------------------------------------
// Encoder: lVaspCompEx2 as described, one reference byte at a time.

struct Candidate {
  int cmd;
  bool present;
  int ref[2];  // {column distance, lines up} as GetRefOffset takes it
  // Distance back in a packed layout of lb bytes per line. Zero or negative values disable the
  // candidate.
  long long distance;
};

inline std::vector<uint8_t> encode(const uint8_t *src, int lb, int lines, int dst_size,
                                   int *lines_done, const BandRefs &r, int min_run, int row_pad) {
  if (min_run < 1) min_run = 1;
  const int stride = lb + row_pad;
  // The first vertical and first same-line references always count as present. The second ones
  // exist only when their own field is nonzero.
  const Candidate vert[2] = {
      {CMD_COPY_UP, true, {r.upShift0, r.upLines0}, (long long)r.upLines0 * lb + r.upShift0},
      {CMD_COPY_UP, r.upLines1 != 0, {r.upShift1, r.upLines1}, (long long)r.upLines1 * lb + r.upShift1}};
  const Candidate same[2] = {{CMD_COPY_LEFT, true, {r.sameDist0, 0}, r.sameDist0},
                             {CMD_COPY_LEFT, r.sameDist1 != 0, {r.sameDist1, 0}, r.sameDist1}};
  const Candidate far = {CMD_COPY_FAR, r.farDist != 0, {r.farDist, 0}, r.farDist};

  Bits out;
  Ring cache;
  // vsel and ssel select which of the two vertical and same-line references is current, and the
  // ALT commands flip them. Like the cache, they start fresh on each call, which is what the
  // decoder assumes of each band.
  int vsel = 0, ssel = 0, k = 0;
  auto run_of = [&](const Candidate &c, int pos, int line, bool is_far) {
    // A distance below 1 would point forward into bytes not yet coded, so it is never used.
    if (!c.present || c.distance < 1) return 0;
    int off = GetRefOffset(pos, line, c.ref, stride, lb);
    // A negative offset from GetRefOffset marks the reference as unusable. The far reference must
    // also land inside the current row.
    if (off < 0 || (is_far && off < line * stride)) return 0;
    int n = 0;
    // Runs stop at line end and at 16383, which is 127*128+127, the largest count copy() can code.
    // Because the decoder copies forward byte by byte, a run longer than its distance still
    // reproduces the source.
    while (pos + n < lb && n < 16383 &&
           src[size_t(line) * stride + pos + n] ==
               src[GetRefOffset(pos + n, line, c.ref, stride, lb)])
      ++n;
    return n;
  };
  for (; k < lines; ++k) {
    // Marks where this line's bits begin, so a line that does not fit can be removed whole.
    const size_t checkpoint = out.s.size();
    bool dropped = false;
    int pos = 0;
    while (pos < lb) {
      // Before each command, at least 16 whole bytes of room must remain. Otherwise the current
      // line is abandoned and the band ends after the previous line.
      if (dst_size - int(out.whole_bytes()) < 16) { dropped = true; break; }
      int run;
      // Candidates are tried in a fixed order: current vertical, current same-line, far, alternate
      // vertical, alternate same-line. The decoder relies only on the codes, but the library must
      // choose in this order to match byte for byte.
      if ((run = run_of(vert[vsel], pos, k, false)) >= min_run) {
        copy(out, CMD_COPY_UP, run);
      } else if ((run = run_of(same[ssel], pos, k, false)) >= min_run) {
        copy(out, CMD_COPY_LEFT, run);
      } else if ((run = run_of(far, pos, k, true)) >= min_run && run >= 2) {
        copy(out, CMD_COPY_FAR, run);
      } else if ((run = run_of(vert[vsel ^ 1], pos, k, false)) >= min_run) {
        vsel ^= 1;
        copy(out, CMD_COPY_UP_ALT, run);
      } else if ((run = run_of(same[ssel ^ 1], pos, k, false)) >= min_run) {
        ssel ^= 1;
        copy(out, CMD_COPY_LEFT_ALT, run);
      } else {
        // A single byte is sent as a cache index when it is in the ring. Otherwise a zero byte
        // gets the ZERO code and any other byte is stored complemented; either way it is pushed
        // into the ring.
        uint8_t b = src[size_t(k) * stride + pos];
        int j = cache.find(b);
        if (j >= 0) {
          cache.hit(j);
          command(out, CMD_CACHE);
          out.add(uint32_t(j), 4);
        } else {
          if (b) { command(out, CMD_LITERAL); out.add(uint8_t(~b), 8); }
          else command(out, CMD_ZERO);
          cache.push(b);
        }
        run = 1;
      }
      pos += run;
    }
    if (dropped) { out.s.resize(checkpoint); break; }
  }
  *lines_done = k;
  // The end code is written even when no line fitted, which gives a band with zero lines done.
  command(out, CMD_END_BAND);
  return to_band(out.s);
}

// ---------------------------------------------------------------------------
// Decoder: one bit at a time, with the same refusals as the library.

class Reader {
 public:
  Reader(const uint8_t *p, long long n) : p_(p), n_(n) {}
  int bit() {
    if (pos_ >= n_ * 8) return -1;
    // Bits are read most significant first, with the mask removed; past the end, bit() returns -1.
    int b = ((p_[pos_ / 8] ^ kMask) >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  int bits(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      int b = bit();
      if (b < 0) return -1;
      v = (v << 1) | b;
    }
    return v;
  }
  // Inverse of Bits::count. Six zeros give 0. After p leading zeros, for p of 2 or more, p+1 low
  // bits follow on a base of 2^(p+1): for p 3 that is base 16 plus 4 bits.
  int count() {
    int prefix = 0;  // leading zeros, up to 6
    for (;;) {
      int b = bit();
      if (b < 0) return -1;
      if (b == 1) break;
      if (++prefix == 6) return 0;
    }
    if (prefix == 0) {  // 1x
      int b = bit();
      if (b < 0) return -1;
      if (b == 1) return 1;
      int low = bits(1);
      return low < 0 ? -1 : 2 + low;
    }
    if (prefix == 1) { int low = bits(2); return low < 0 ? -1 : 4 + low; }
    int low_bits = prefix + 1, base = 1 << (prefix + 1);
    int low = bits(low_bits);
    return low < 0 ? -1 : base + low;
  }
  // -2 for a malformed end code, -1 for the input's end.
  int command() {
    int b = bit(); if (b < 0) return -1; if (b) return CMD_COPY_UP;
    b = bit(); if (b < 0) return -1; if (b) return CMD_CACHE;
    int two = bits(2); if (two < 0) return -1;
    if (two == 3) return CMD_COPY_UP_ALT;
    if (two == 2) return CMD_LITERAL;
    if (two == 1) return CMD_COPY_LEFT;
    b = bit(); if (b < 0) return -1; if (b) return CMD_COPY_FAR;
    b = bit(); if (b < 0) return -1; if (b) return CMD_COPY_LEFT_ALT;
    two = bits(2); if (two < 0) return -1;
    if (two == 3) return CMD_LONG_RUN;
    if (two == 2) return CMD_ZERO;
    if (two == 0) return CMD_NOP;
    two = bits(2); if (two < 0) return -1;
    if (two < 2) return -2;
    return two == 3 ? CMD_END_BAND : CMD_END_MARK;
  }
  // Rounds up, so the zero bits after a band's end code are consumed with it.
  long long byte_after() const { return (pos_ + 7) / 8; }
  bool at_end() const { return pos_ >= n_ * 8; }

 private:
  const uint8_t *p_;
  long long n_;
  long long pos_ = 0;
};

// On -1, *complete (when given) receives the lines wholly decoded before the
// failure; the line being decoded then is left unspecified.
inline int decode(const uint8_t **src, uint8_t *dst, int lb, int lines, int *src_len,
                  const BandRefs &r, int *complete = nullptr) {
  int ignored;
  if (!complete) complete = &ignored;
  *complete = 0;
  // Zero lines or empty input return 0 without reading anything.
  if (lines == 0 || *src_len == 0) return 0;
  // Slots 0 and 1 are the vertical references, 2 and 3 the same-line references, and 4 the far
  // reference.
  const long long dist[5] = {(long long)r.upLines0 * lb + r.upShift0,
                             (long long)r.upLines1 * lb + r.upShift1, r.sameDist0, r.sameDist1,
                             r.farDist};
  const bool present[5] = {true, r.upLines1 != 0, true, r.sameDist1 != 0, r.farDist != 0};
  const uint8_t *in = *src;
  long long left = *src_len;
  int total = 0;
  for (;;) {
    bool padding_only = true;
    for (long long i = 0; i < left; ++i) padding_only = padding_only && in[i] == kMask;
    // Input left holding only padding ends the stream. It is fully consumed, and the lines decoded
    // so far are returned.
    if (padding_only) { *src = in + left; *src_len = 0; return total; }
    // Each band gets a new reader, an empty ring and reset selectors, matching the encoder's fresh
    // state on each call.
    Reader rd(in, left);
    Ring cache;
    int vsel = 0, ssel = 0, pending = 0, done = 0;
    uint8_t *band = dst + size_t(total) * lb;
    bool ended = false;
    while (done < lines - total && !ended) {
      uint8_t *line = band + size_t(done) * lb;
      int pos = 0;
      while (pos < lb) {
        int cmd = rd.command();
        if (cmd < 0) return -1;
        int slot = -1;
        switch (cmd) {
          case CMD_COPY_UP: slot = vsel; break;
          case CMD_COPY_UP_ALT: vsel ^= 1; slot = vsel; break;
          case CMD_COPY_LEFT: slot = 2 + ssel; break;
          case CMD_COPY_LEFT_ALT: ssel ^= 1; slot = 2 + ssel; break;
          case CMD_COPY_FAR: slot = 4; break;
          case CMD_CACHE: {
            int j = rd.bits(4);
            // An index beyond the entries filled so far is refused.
            if (j < 0 || j >= cache.fill) return -1;
            line[pos++] = cache.hit(j);
            break;
          }
          case CMD_LITERAL: {
            int v = rd.bits(8);
            if (v < 0) return -1;
            line[pos++] = uint8_t(~v);
            cache.push(uint8_t(~v));
            break;
          }
          case CMD_ZERO: line[pos++] = 0; cache.push(0); break;
          // The long-run prefix is held until the next copy's count.
          case CMD_LONG_RUN: pending = rd.count(); if (pending < 0) return -1; break;
          case CMD_NOP: break;
          default:  // an end code
            // End codes are accepted only at the start of a line.
            if (pos != 0) return -1;
            ended = true;
            break;
        }
        if (ended) break;
        if (slot < 0) continue;
        int n = rd.count();
        if (n < 0) return -1;
        n += 128 * pending;
        pending = 0;
        if (!present[slot] || dist[slot] < 1 || n > lb - pos) return -1;
        // done*lb+pos is the number of bytes already decoded in this band. A copy may not reach
        // before the band's first byte: with upLines0 16 and lb 155, slot 0 is refused on the
        // band's first 16 lines.
        if (dist[slot] > (long long)done * lb + pos) return -1;
        // A forward, byte-by-byte copy makes an overlapping copy repeat its source, as a
        // distance-1 run of one byte needs.
        for (int i = 0; i < n; ++i) line[pos + i] = line[pos + i - dist[slot]];
        pos += n;
      }
      if (!ended) ++done;
      *complete = total + done;
    }
    // A band that fills every requested line must still be followed by one of the two 10-bit end
    // codes.
    if (!ended) {
      int code = rd.bits(10);
      if (code != 7 && code != 6) return -1;
    }
    long long used = rd.byte_after();
    in += used;
    left -= used;
    total += done;
    *src = in;
    *src_len = int(left);
    // Returns once all lines are decoded or the input is used up. Trailing padding after the last
    // band is left unread, which is why the round trip allows up to 3 bytes left.
    if (total == lines || left == 0) return total;
  }
}

}  // namespace vasp_model

#endif
