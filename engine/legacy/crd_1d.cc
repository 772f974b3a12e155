// One-dimensional CRD writers of the legacy build: the low byte of slot 3 of
// each internal pixel as raw bytes, 11-bit slot values reduced to 8 bits as
// hexadecimal text, and the interpolating identity-lookup procedure over
// such a row. Every writer appends at the address it is given and adds what
// it wrote to the caller's counter; the caller sizes the buffer (a procedure
// over n pixels takes 2n + 302 bytes).
//
// The procedure has this shape (CR ends each line):
//   { 1.0 0.0 3 -1 roll 1 index 1 index le { exch pop} { pop } ifelse
//    1 index 1 index ge { exch pop } { pop } ifelse <
//   0008...ff
//   >  dup length 1 sub 3 -1 roll mul dup dup floor cvi exch ceiling
//    cvi 3 index exch get 4 -1 roll 3 -1 roll get
//    dup 3 1 roll sub 3 -1 roll dup floor cvi sub mul add 255 div } bind
// It clamps its operand to 0..1, interpolates the table linearly and
// divides by 255.
#include "legacy/legacy.h"
#include "postscript/ps_append.h"

namespace {

using tw::postscript::kUnboundedCapacity;
using tw::postscript::append_lookup_head;
using tw::postscript::append_lookup_tail;
using tw::postscript::TextAppender;

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kSlot3Byte = 6;  // low byte of slot 3 in a host-order internal pixel
constexpr int kPixelBytes = 8;

// The row of 11-bit slot-3 values reduced to 8 bits, as hexadecimal pairs.
void append_hex_hq(TextAppender& out, const uint16_t* pixels, uint32_t n, bool spaced,
                   bool line_end) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = (pixels[i * 4 + 3] >> 3) & 0xFF;
    out.put_byte(static_cast<uint8_t>(kHexDigits[v >> 4]));
    out.put_byte(static_cast<uint8_t>(kHexDigits[v & 0xF]));
    if (spaced) out.put_byte(' ');
  }
  if (line_end) out.cr();
}

}  // namespace

ZYL_INTERNAL void MV(byte2Bin1DCRD)(const uint8_t* pixels, uint8_t* output, uint32_t n,
                                    uint32_t* count) {
  for (uint32_t i = 0; i < n; ++i) output[i] = pixels[i * kPixelBytes + kSlot3Byte];
  *count += n;
}

// The callers guarantee the room (see above), as for the other raw-pointer
// writers of the PostScript generator.
ZYL_INTERNAL void MV(byte2HexStr1DCRDHQ)(const uint16_t* pixels, uint8_t* output, uint32_t n,
                                         int spaced, int line_end, uint32_t* count) {
  TextAppender out(reinterpret_cast<char*>(output), kUnboundedCapacity);
  append_hex_hq(out, pixels, n, spaced != 0, line_end != 0);
  *count += out.length();
}

// The identity-lookup procedure of the generator with the 16-bit row: the
// same five pieces, without a leading carriage return.
ZYL_INTERNAL void MV(genIdenLut1DHQ)(uint8_t* output, uint32_t* count, const uint16_t* pixels,
                                     uint32_t n) {
  TextAppender out(reinterpret_cast<char*>(output), kUnboundedCapacity);
  append_lookup_head(out);
  out.put("< ");
  out.cr();
  append_hex_hq(out, pixels, n, false, true);
  out.put("> ");
  append_lookup_tail(out);
  *count += out.length();
}
