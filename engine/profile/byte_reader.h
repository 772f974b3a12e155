// The one bounds-checked view over profile bytes. Every count, offset and
// length found in a profile (header, tag table, tag data) is checked through
// it before any byte is touched: positions are size_t, ends are computed in
// 64 bits, and every getter and swapper fails (or does nothing) instead of
// reaching past the end of the view.
#ifndef TW_ENGINE_PROFILE_BYTE_READER_H
#define TW_ENGINE_PROFILE_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw::profile {

inline uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint16_t bswap16(uint16_t v) { return __builtin_bswap16(v); }

// True when [offset, offset + length) lies within a block of `size` bytes.
inline bool fits(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Byte reversal of `count` 32-bit words (16-bit halves) read at `from` and
// written at `to`, in one pass: a tag is converted while it is copied out
// instead of being copied and then swapped again in the destination. `to`
// may equal `from` (conversion in place); the two must not otherwise
// overlap. Runs of 16 bytes go through SSE2 shifts and shuffles (no
// byte-shuffle instruction is assumed), the rest one value at a time.
inline void copy_swap32(uint8_t* to, const uint8_t* from, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // Stores that straddle a cache line cost most: the values up to a 16-byte
  // boundary of the destination go one at a time.
  if (reinterpret_cast<uintptr_t>(to) % 4 == 0)
    for (; i < count && reinterpret_cast<uintptr_t>(to + 4 * i) % 16 != 0; ++i) {
      uint32_t v;
      std::memcpy(&v, from + 4 * i, 4);
      v = bswap32(v);
      std::memcpy(to + 4 * i, &v, 4);
    }
  auto reverse = [](__m128i v) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  };
  for (; i + 8 <= count; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), reverse(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i + 16), reverse(b));
  }
  if (i + 4 <= count) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), reverse(a));
    i += 4;
  }
#endif
  for (; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, from + 4 * i, 4);
    v = bswap32(v);
    std::memcpy(to + 4 * i, &v, 4);
  }
}
inline void copy_swap16(uint8_t* to, const uint8_t* from, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  if (reinterpret_cast<uintptr_t>(to) % 2 == 0)
    for (; i < count && reinterpret_cast<uintptr_t>(to + 2 * i) % 16 != 0; ++i) {
      uint16_t v;
      std::memcpy(&v, from + 2 * i, 2);
      v = bswap16(v);
      std::memcpy(to + 2 * i, &v, 2);
    }
  auto reverse = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); };
  for (; i + 16 <= count; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), reverse(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i + 16), reverse(b));
  }
  if (i + 8 <= count) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), reverse(a));
    i += 8;
  }
#endif
  for (; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, from + 2 * i, 2);
    v = bswap16(v);
    std::memcpy(to + 2 * i, &v, 2);
  }
}

inline void swap_words(uint8_t* at, size_t count) { copy_swap32(at, at, count); }
inline void swap_halves(uint8_t* at, size_t count) { copy_swap16(at, at, count); }

// A mutable span with a fixed end. Conversions work in place through it.
//
// Two kinds of access: the bool getters (raw32, word, swap32...) answer
// false past the end, for callers that branch on each read; the value
// getters (u8, be32, host32, put32, sub, tail) answer 0 or an empty view
// past the end and latch a sticky failure instead, so that a parser reads a
// whole record and checks ok() once before it trusts what it read. A
// sub-view made from a failed range starts failed.
class Bytes {
 public:
  Bytes() = default;
  Bytes(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  bool has(uint64_t offset, uint64_t length) const { return fits(offset, length, size_); }
  // False once a value getter reached past the end of this view.
  bool ok() const { return !failed_; }

  // A sub-view; empty (and failed) when the range is not inside this one.
  Bytes sub(uint64_t offset, uint64_t length) const {
    if (!has(offset, length)) return failed_view();
    return Bytes(data_ + offset, static_cast<size_t>(length));
  }
  // From offset to the end; empty (and failed) past the end.
  Bytes tail(uint64_t offset) const {
    if (offset > size_) return failed_view();
    return Bytes(data_ + offset, size_ - static_cast<size_t>(offset));
  }

  uint8_t u8(uint64_t offset) const {
    if (offset < size_) return data_[offset];
    failed_ = true;
    return 0;
  }
  // The 32-bit value as it stands in memory (host order); 0 past the end.
  bool raw32(uint64_t offset, uint32_t* value) const {
    if (!has(offset, 4)) return false;
    std::memcpy(value, data_ + offset, 4);
    return true;
  }
  bool raw16(uint64_t offset, uint16_t* value) const {
    if (!has(offset, 2)) return false;
    std::memcpy(value, data_ + offset, 2);
    return true;
  }
  // The value in host order when the bytes are in file order (swapped) or
  // already in host order (as stored).
  bool word(uint64_t offset, bool file_order, uint32_t* value) const {
    if (!raw32(offset, value)) return false;
    if (file_order) *value = bswap32(*value);
    return true;
  }
  bool half(uint64_t offset, bool file_order, uint16_t* value) const {
    if (!raw16(offset, value)) return false;
    if (file_order) *value = bswap16(*value);
    return true;
  }
  uint32_t be32(uint64_t offset) const {
    uint32_t v = 0;
    if (word(offset, true, &v)) return v;
    failed_ = true;
    return 0;
  }
  uint32_t host32(uint64_t offset) const {
    uint32_t v = 0;
    if (raw32(offset, &v)) return v;
    failed_ = true;
    return 0;
  }
  void put32(uint64_t offset, uint32_t value) {
    if (has(offset, 4))
      std::memcpy(data_ + offset, &value, 4);
    else
      failed_ = true;
  }

  // In-place byte reversal of one word or half; false (and nothing done)
  // when it does not fit.
  bool swap32(uint64_t offset) {
    uint32_t v;
    if (!raw32(offset, &v)) return false;
    v = bswap32(v);
    std::memcpy(data_ + offset, &v, 4);
    return true;
  }
  bool swap16(uint64_t offset) {
    uint16_t v;
    if (!raw16(offset, &v)) return false;
    v = bswap16(v);
    std::memcpy(data_ + offset, &v, 2);
    return true;
  }
  // Every whole word (half) from `from` up to `end` (clamped to the view); a
  // trailing remainder is left alone. The bounds are settled once, so the
  // run goes through the vector swap in one piece.
  void swap32_range(uint64_t from, uint64_t end) {
    if (end > size_) end = size_;
    if (from >= end) return;
    swap_words(data_ + from, static_cast<size_t>((end - from) / 4));
  }
  void swap16_range(uint64_t from, uint64_t end) {
    if (end > size_) end = size_;
    if (from >= end) return;
    swap_halves(data_ + from, static_cast<size_t>((end - from) / 2));
  }
  // At most `count` words (halves) from `from`, as many as fit.
  void swap32_count(uint64_t from, uint64_t count) {
    uint64_t room = from <= size_ ? (size_ - from) / 4 : 0;
    swap32_range(from, from + 4 * (count < room ? count : room));
  }
  void swap16_count(uint64_t from, uint64_t count) {
    uint64_t room = from <= size_ ? (size_ - from) / 2 : 0;
    swap16_range(from, from + 2 * (count < room ? count : room));
  }

  bool equals(uint64_t offset, const char* text, size_t length) const {
    return has(offset, length) && std::memcmp(data_ + offset, text, length) == 0;
  }
  uint8_t* data() const { return data_; }

 private:
  Bytes failed_view() const {
    failed_ = true;
    Bytes empty;
    empty.failed_ = true;
    return empty;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  mutable bool failed_ = false;  // latched by the value getters
};

}  // namespace tw::profile

#endif
