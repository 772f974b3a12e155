// The one writer under every PostScript text this engine produces.
//
// A TextAppender owns nothing: it appends to a caller's block of known
// capacity and keeps the running length. Every append either fits whole or
// is refused and marks the appender failed, after which nothing more is
// written; the text stays byte-identical to what an unbounded writer would
// produce up to the refused piece, and no write ever lands past the block.
// Writers size their blocks for the worst case; a failed appender therefore
// means a sizing mistake, which its owner reports as an error instead of
// overrunning the heap.
#ifndef TW_POSTSCRIPT_PS_APPEND_H
#define TW_POSTSCRIPT_PS_APPEND_H

#include <cstddef>
#include <cstdint>

namespace tw::postscript {

class TextAppender {
 public:
  // A null block measures: lengths are kept, nothing is stored.
  TextAppender(char* block, uint32_t capacity, uint32_t length = 0)
      : block_(block), capacity_(capacity), length_(length), failed_(length > capacity) {}

  // Appends n bytes, or none when they do not fit.
  bool put(const void* bytes, uint32_t n);
  bool put(const char* text);  // a NUL-terminated literal, without its NUL
  bool put_byte(uint8_t byte) { return put(&byte, 1); }
  bool cr() { return put_byte(13); }

  uint32_t length() const { return length_; }
  bool failed() const { return failed_; }

 private:
  char* block_;
  uint32_t capacity_;
  uint32_t length_;
  bool failed_;
};

// Capacity handed to appenders working for the raw-pointer writers, whose
// callers guarantee the room themselves.
constexpr uint32_t kUnboundedCapacity = UINT32_MAX;

// Where a writer takes its bytes: bytes[first + k * stride], or the low
// byte of words[first + k * stride] (16-bit tables and four-slot pixels).
struct ByteSource {
  const uint8_t* bytes = nullptr;
  const uint16_t* words = nullptr;
  uint32_t stride = 1;
  uint32_t first = 0;
  uint8_t at(uint32_t k) const {
    size_t i = first + static_cast<size_t>(k) * stride;
    return bytes != nullptr ? bytes[i] : static_cast<uint8_t>(words[i] & 0xff);
  }
  static ByteSource of_bytes(const uint8_t* b, uint32_t stride = 1) { return {b, nullptr, stride, 0}; }
  static ByteSource of_words(const uint16_t* w, uint32_t stride = 1, uint32_t first = 0) {
    return {nullptr, w, stride, first};
  }
};

// The writers, over an appender.
void append_bin_token(TextAppender& out, ByteSource src, uint32_t n, bool with_header);
void append_hex(TextAppender& out, ByteSource src, uint32_t n, bool blanks, bool cr);
void append_decimal_bytes(TextAppender& out, ByteSource src, uint32_t n, bool blanks, bool cr);
void append_fixed(TextAppender& out, float value, int digits);
// The interpolating lookup procedure over n table bytes, all on one table
// line or lines of 32 entries; the leading and the final carriage returns are
// written on request.
void append_lookup_procedure(TextAppender& out, ByteSource src, uint32_t n, bool leading_cr,
                             bool lines_of_32, bool trailing_cr = true);

// The frame of the lookup procedure around its table, for writers that lay
// the table out themselves: the two clamps before it (with a carriage return
// between them), and the index, fetch and blend after it (each but the last
// ending its line; the last on request).
void append_lookup_head(TextAppender& out);
void append_lookup_tail(TextAppender& out, bool trailing_cr = true);

// The five pieces of the lookup procedure (k = 0..4: clamp below, clamp
// above, index, fetch, blend), for writers that lay its table out
// themselves.
const char* lookup_piece(int k);

// Size of one lookup procedure over 256 entries (the identity, or a curve
// table), leading carriage return included.
constexpr uint32_t kLookupProcedureBytes = 822;

}  // namespace tw::postscript

#endif
