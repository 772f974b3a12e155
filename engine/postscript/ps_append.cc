// Text and table encoders of the PostScript writers.
#include "postscript/ps_append.h"

#include <cmath>
#include <cstring>

#include "frame/engine_config.h"
#include "zyl_postscript.h"

namespace tw::postscript {

// Refuses the whole piece when the appender has already failed or n exceeds the room left. While
// the appender has not failed, length_ never exceeds capacity_, so capacity_ - length_ cannot
// wrap. For example, with capacity 10 and length 8, a 3-byte put fails, stores nothing and leaves
// the length at 8.
bool TextAppender::put(const void* bytes, uint32_t n) {
  if (failed_ || n > capacity_ - length_) {
    failed_ = true;
    return false;
  }
  // The copy is skipped for an empty piece and for a null (measuring) block, but the length still
  // advances, so measuring gives the same total as writing.
  if (n != 0 && block_ != nullptr) std::memcpy(block_ + length_, bytes, n);
  length_ += n;
  return true;
}

bool TextAppender::put(const char* text) {
  return put(text, static_cast<uint32_t>(std::strlen(text)));
}

namespace {

// Lowercase digits, so every hex byte is written as two characters from 0-9 and a-f.
constexpr char kHexDigits[] = "0123456789abcdef";

// The pieces of the lookup procedure; it clamps its operand to 0..1, scales
// it by the table length minus one and interpolates between the entries at
// the floor and the ceiling, then divides by 255.
constexpr char kLutClampLow[] = "{ 1.0 0.0 3 -1 roll 1 index 1 index le { exch pop} { pop } ifelse ";
constexpr char kLutClampHigh[] = " 1 index 1 index ge { exch pop } { pop } ifelse ";
constexpr char kLutIndex[] = " dup length 1 sub 3 -1 roll mul dup dup floor cvi exch ceiling ";
constexpr char kLutFetch[] = " cvi 3 index exch get 4 -1 roll 3 -1 roll get ";
constexpr char kLutBlend[] = " dup 3 1 roll sub 3 -1 roll dup floor cvi sub mul add 255 div } bind ";

// Ten digits hold the largest 32-bit value, 4294967295. The do-while writes "0" for zero. Digits
// come out least significant first and are reversed, so 305 is collected as "503" and written as
// "305".
void append_unsigned(TextAppender& out, uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char text[10];
  for (int k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
  out.put(text, static_cast<uint32_t>(n));
}

}  // namespace

// The header is the byte 144 followed by n's low byte and then its second byte. For n = 300 that
// gives 144, 44, 1. Bits of n above 16 are dropped from the header, but all n bytes are still
// written.
void append_bin_token(TextAppender& out, ByteSource src, uint32_t n, bool with_header) {
  if (with_header) {
    uint8_t head[3] = {144, static_cast<uint8_t>(n & 0xff), static_cast<uint8_t>((n >> 8) & 0xff)};
    out.put(head, 3);
  }
  for (uint32_t k = 0; k < n; ++k) out.put_byte(src.at(k));
}

// Each byte becomes two hex digits, so 0xA7 becomes "a7", or "a7 " with blanks. Only one carriage
// return is written, after the last byte, not one per byte.
void append_hex(TextAppender& out, ByteSource src, uint32_t n, bool blanks, bool cr) {
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t v = src.at(k);
    char text[3] = {kHexDigits[v >> 4], kHexDigits[v & 15], ' '};
    out.put(text, blanks ? 3 : 2);
  }
  if (cr) out.cr();
}

// Each byte is written as 1 to 3 decimal digits. With blanks, a space follows every byte, the last
// one included.
void append_decimal_bytes(TextAppender& out, ByteSource src, uint32_t n, bool blanks, bool cr) {
  for (uint32_t k = 0; k < n; ++k) {
    append_unsigned(out, src.at(k));
    if (blanks) out.put_byte(' ');
  }
  if (cr) out.cr();
}

// Digits are truncated, not rounded: 1.25 with one digit gives "1.2". At least one fraction digit
// is always written, so 3.0 gives "3.0", and 0 digits always gives "n.0".
void append_fixed(TextAppender& out, float value, int digits) {
  if (digits < 0) digits = 0;
  if (digits > 9) digits = 9;  // 10^9 still fits the 32-bit fraction
  double x = value;
  if (x < 0) {
    out.put_byte('-');
    x = -x;
  }
  // A NaN, an infinity (a singular matrix upstream) or a magnitude beyond a
  // 32-bit integer has no defined conversion; write zero rather than garbage.
  if (!(x < 2147483648.0)) x = 0.0;
  uint32_t i = static_cast<uint32_t>(x);
  append_unsigned(out, i);
  out.put_byte('.');
  double scale = 1.0;
  for (int k = 0; k < digits; ++k) scale *= 10.0;
  // Truncating toward zero. For 0.05f with 3 digits, the product is just above 50, so f is 50.
  uint32_t f = static_cast<uint32_t>((x - i) * scale);
  if (f == 0) {
    out.put_byte('0');
    return;
  }
  // The positions are filled from the right, so leading zeros stay and trailing zeros are trimmed
  // down to one digit. With f = 50 and 3 digits the text is "050", trimmed to "05", giving "0.05".
  // A NaN writes "0.0" with no sign, because x < 0 is false for it. A negative infinity writes
  // "-0.0", because the sign goes out before the magnitude check.
  char text[9];
  for (int k = digits - 1; k >= 0; --k) {
    text[k] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  int used = digits;
  while (used > 1 && text[used - 1] == '0') --used;
  out.put(text, static_cast<uint32_t>(used));
}

// An index outside 0..4 returns an empty literal rather than a null pointer.
const char* lookup_piece(int k) {
  static constexpr const char* kPieces[5] = {kLutClampLow, kLutClampHigh, kLutIndex, kLutFetch,
                                             kLutBlend};
  return k >= 0 && k < 5 ? kPieces[k] : "";
}

// Writes the two clamps, in the same order as the head of append_lookup_procedure.
void append_lookup_head(TextAppender& out) {
  out.put(kLutClampLow);
  out.cr();
  out.put(kLutClampHigh);
}

// Only the carriage return after the blend is optional; the index and fetch pieces always end
// their lines.
void append_lookup_tail(TextAppender& out, bool trailing_cr) {
  out.put(kLutIndex);
  out.cr();
  out.put(kLutFetch);
  out.cr();
  out.put(kLutBlend);
  if (trailing_cr) out.cr();
}

// The procedure is laid out as: an optional CR, the head, "< " and CR, the hex table with no
// blanks (each line ending in CR), "> ", then the tail. With n = 0 in line mode no table line is
// written, while one-line mode still writes a lone CR.
void append_lookup_procedure(TextAppender& out, ByteSource src, uint32_t n, bool leading_cr,
                             bool lines_of_32, bool trailing_cr) {
  if (leading_cr) out.cr();
  append_lookup_head(out);
  out.put("< ");
  out.cr();
  if (lines_of_32) {
    for (uint32_t line = 0; line * 32 < n; ++line) {
      ByteSource part = src;
      // Each line starts 32 entries further on in the source, that is 32 * stride elements. For n
      // = 256 this gives 8 lines of 64 hex characters.
      part.first = src.first + line * 32 * src.stride;
      // The last line takes whatever remains: n = 40 gives a line of 32 entries and a line of 8.
      uint32_t take = n - line * 32 < 32 ? n - line * 32 : 32;
      append_hex(out, part, take, false, true);
    }
  } else {
    append_hex(out, src, n, false, true);
  }
  out.put("> ");
  append_lookup_tail(out, trailing_cr);
}

}  // namespace tw::postscript

using tw::postscript::ByteSource;
using tw::postscript::kUnboundedCapacity;
using tw::postscript::TextAppender;

namespace {

// The raw-pointer writers: the caller guarantees room, and the count gets
// exactly what was appended.
template <class Write>
void append_at(char* out, uint32_t* count, Write write) {
  // With the maximum capacity, no put is refused until 2^32 bytes. The count is added to, not
  // assigned, so callers can accumulate several writes into one running length.
  TextAppender a(out, kUnboundedCapacity);
  write(a);
  *count += a.length();
}

}  // namespace

// Copies byte by byte, in ascending order.
void MV(copyMemory)(void* dst, const void* src, uint32_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint32_t k = 0; k < n; ++k) d[k] = s[k];
}

// Does nothing for n = 0.
void MV(setMemory)(void* buf, uint8_t value, uint32_t n) {
  if (n != 0) std::memset(buf, value, n);
}

// Copies the characters without the terminating NUL, so the destination is not terminated by this
// call.
void MV(strCopy)(char* dst, const char* src) { std::memcpy(dst, src, std::strlen(src)); }

uint32_t MV(strLength)(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

// This form always writes the three-byte header and reads consecutive bytes.
void MV(byte2Bin)(const uint8_t* data, char* out, uint32_t n, uint32_t* count) {
  append_at(out, count, [&](TextAppender& a) {
    tw::postscript::append_bin_token(a, ByteSource::of_bytes(data), n, true);
  });
}

// Both the stride and whether the header is written come from the engine configuration.
void MV(byte2Bin1D)(const uint8_t* data, char* out, uint32_t n, uint32_t* count) {
  append_at(out, count, [&](TextAppender& a) {
    tw::postscript::append_bin_token(a, ByteSource::of_bytes(data, tw::config::kBin1DStride), n,
                                     tw::config::kBin1DHeader);
  });
}

// Reads data[0], data[6], data[12] and so on. Whether the header is written follows the same
// configuration switch as byte2Bin1D.
void MV(byte2Bin1DHQ)(const uint8_t* data, char* out, uint32_t n, uint32_t* count) {
  append_at(out, count, [&](TextAppender& a) {
    tw::postscript::append_bin_token(a, ByteSource::of_bytes(data, 6), n, tw::config::kBin1DHeader);
  });
}

void MV(byte2HexStr)(const uint8_t* src, char* dst, uint32_t n, int blanks, int cr,
                     uint32_t* count) {
  append_at(dst, count, [&](TextAppender& a) {
    tw::postscript::append_hex(a, ByteSource::of_bytes(src), n, blanks != 0, cr != 0);
  });
}

void MV(byte2HexStr1D)(const uint8_t* src, char* dst, uint32_t n, int blanks, int cr,
                       uint32_t* count) {
  append_at(dst, count, [&](TextAppender& a) {
    // Reads src[0], src[3], src[6] and so on.
    tw::postscript::append_hex(a, ByteSource::of_bytes(src, 3), n, blanks != 0, cr != 0);
  });
}

void MV(byte2HexStr1DHQ)(const uint8_t* src, char* dst, uint32_t n, int blanks, int cr,
                         uint32_t* count) {
  append_at(dst, count, [&](TextAppender& a) {
    tw::postscript::append_hex(a, ByteSource::of_bytes(src, 6), n, blanks != 0, cr != 0);
  });
}

void MV(byte2HexStr1DCRD)(const uint16_t* pixels, char* dst, uint32_t n, int blanks, int cr,
                          uint32_t* count) {
  append_at(dst, count, [&](TextAppender& a) {
    // Takes the low byte of pixels[3], pixels[7], pixels[11] and so on.
    tw::postscript::append_hex(a, ByteSource::of_words(pixels, 4, 3), n, blanks != 0, cr != 0);
  });
}

void MV(byte2Str)(const uint8_t* src, char* dst, uint32_t n, int blanks, int cr,
                  uint32_t* count) {
  append_at(dst, count, [&](TextAppender& a) {
    tw::postscript::append_decimal_bytes(a, ByteSource::of_bytes(src), n, blanks != 0, cr != 0);
  });
}

void MV(FtoStr)(float value, char* out, int digits, uint32_t* count) {
  append_at(out, count, [&](TextAppender& a) { tw::postscript::append_fixed(a, value, digits); });
}

// The table holds the 256 values 0..255. It is written with a leading CR, lines of 32 entries and
// the default trailing CR.
void MV(genIdenLut)(char* buf, uint32_t* len) {
  uint8_t identity[256];
  for (int k = 0; k < 256; ++k) identity[k] = static_cast<uint8_t>(k);
  append_at(buf, len, [&](TextAppender& a) {
    tw::postscript::append_lookup_procedure(a, ByteSource::of_bytes(identity), 256, true, true);
  });
}

// Uses only the low byte of each of the 256 words.
void MV(genLut)(const uint16_t* table, char* buf, uint32_t* len) {
  append_at(buf, len, [&](TextAppender& a) {
    tw::postscript::append_lookup_procedure(a, ByteSource::of_words(table), 256, true, true);
  });
}

// Reads the low byte of pixels[3 + 4k]. Unlike the other two, this form writes no leading CR and
// puts the whole table on one line, keeping the trailing CR.
void MV(genIdenLut1D)(char* buf, uint32_t* len, const uint16_t* pixels, uint32_t n) {
  append_at(buf, len, [&](TextAppender& a) {
    tw::postscript::append_lookup_procedure(a, ByteSource::of_words(pixels, 4, 3), n, false, false);
  });
}
