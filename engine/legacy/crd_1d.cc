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
#include <cstring>

#include "legacy/legacy.h"

namespace {

constexpr char kCR = 13;
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kSlot3Byte = 6;  // low byte of slot 3 in a host-order internal pixel
constexpr int kPixelBytes = 8;

constexpr const char* kClampLow = "{ 1.0 0.0 3 -1 roll 1 index 1 index le { exch pop} { pop } ifelse ";
constexpr const char* kClampHigh = " 1 index 1 index ge { exch pop } { pop } ifelse ";
constexpr const char* kScale = " dup length 1 sub 3 -1 roll mul dup dup floor cvi exch ceiling ";
constexpr const char* kFetch = " cvi 3 index exch get 4 -1 roll 3 -1 roll get ";
constexpr const char* kBlend = " dup 3 1 roll sub 3 -1 roll dup floor cvi sub mul add 255 div } bind ";

// Appends at a moving address and counts what it wrote.
struct Appender {
  uint8_t* at;
  uint32_t written = 0;
  void text(const char* s) {
    const size_t n = std::strlen(s);
    std::memcpy(at + written, s, n);
    written += static_cast<uint32_t>(n);
  }
  void byte(uint8_t b) { at[written++] = b; }
};

}  // namespace

ZYL_INTERNAL void MV(byte2Bin1DCRD)(const uint8_t* pixels, uint8_t* output, uint32_t n,
                                    uint32_t* count) {
  for (uint32_t i = 0; i < n; ++i) output[i] = pixels[i * kPixelBytes + kSlot3Byte];
  *count += n;
}

ZYL_INTERNAL void MV(byte2HexStr1DCRDHQ)(const uint16_t* pixels, uint8_t* output, uint32_t n,
                                         int spaced, int line_end, uint32_t* count) {
  Appender out{output};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = (pixels[i * 4 + 3] >> 3) & 0xFF;
    out.byte(static_cast<uint8_t>(kHexDigits[v >> 4]));
    out.byte(static_cast<uint8_t>(kHexDigits[v & 0xF]));
    if (spaced != 0) out.byte(' ');
  }
  if (line_end != 0) out.byte(kCR);
  *count += out.written;
}

ZYL_INTERNAL void MV(genIdenLut1DHQ)(uint8_t* output, uint32_t* count, const uint16_t* pixels,
                                     uint32_t n) {
  Appender out{output};
  out.text(kClampLow);
  out.byte(kCR);
  out.text(kClampHigh);
  out.text("< ");
  out.byte(kCR);
  MV(byte2HexStr1DCRDHQ)(pixels, out.at + out.written, n, 0, 1, &out.written);
  out.text("> ");
  out.text(kScale);
  out.byte(kCR);
  out.text(kFetch);
  out.byte(kCR);
  out.text(kBlend);
  out.byte(kCR);
  *count += out.written;
}
