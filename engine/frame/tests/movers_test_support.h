// Helpers of the mover tests: buffers with poisoned guard zones on both sides,
// so that a mover touching a byte outside its buffer is caught (by
// AddressSanitizer where present, by the canary check otherwise).
#ifndef TW_ENGINE_FRAME_TESTS_MOVERS_TEST_SUPPORT_H
#define TW_ENGINE_FRAME_TESTS_MOVERS_TEST_SUPPORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TW_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_HAS_ASAN 1
#endif
#endif
#ifdef TW_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tw::test {

class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kCanary = 0xA5;

  explicit GuardedBuffer(size_t size, uint8_t fill = 0)
      : size_(bounded(size)), storage_(size_ + 2 * kGuard, kCanary) {
    std::fill(storage_.begin() + kGuard, storage_.end() - kGuard, fill);
#ifdef TW_HAS_ASAN
    ASAN_POISON_MEMORY_REGION(storage_.data(), kGuard);
    ASAN_POISON_MEMORY_REGION(storage_.data() + kGuard + size_, kGuard);
#endif
  }
  ~GuardedBuffer() { unpoison(); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return storage_.data() + kGuard; }
  size_t size() const { return size_; }
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }

  // True when no byte of either guard zone changed.
  bool guards_intact() {
    unpoison();
    bool ok = true;
    for (size_t i = 0; i < kGuard; ++i)
      ok = ok && storage_[i] == kCanary && storage_[kGuard + size_ + i] == kCanary;
#ifdef TW_HAS_ASAN
    ASAN_POISON_MEMORY_REGION(storage_.data(), kGuard);
    ASAN_POISON_MEMORY_REGION(storage_.data() + kGuard + size_, kGuard);
#endif
    return ok;
  }

 private:
  // Test buffers are small; the bound also tells the compiler so.
  static size_t bounded(size_t size) {
    if (size > (size_t(1) << 28)) std::abort();
    return size;
  }
  void unpoison() {
#ifdef TW_HAS_ASAN
    ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size());
#endif
  }
  size_t size_;
  std::vector<uint8_t> storage_;
};

}  // namespace tw::test

#endif
