// Helpers for the conversion-kernel tests: word pixels of four slots and a
// kernel state that is killed at the end of its scope.
#ifndef TW_ENGINE_CONVERT_TESTS_CONVERT_TEST_UTIL_H
#define TW_ENGINE_CONVERT_TESTS_CONVERT_TEST_UTIL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/convert.h"
#include "engine_fixture.h"

using Slots = std::array<uint16_t, 4>;
using Apply = int (*)(unsigned long*, uint16_t*, void*, uint16_t);
using FloatApply = int (*)(unsigned long*, float*, void*, uint16_t);
using Kill = int (*)(unsigned long*, void*);

// Owns a kernel state for one test and kills it on scope exit.
class State {
 public:
  State(unsigned long* context, Kill kill) : context_(context), kill_(kill) {}
  ~State() {
    if (state_ != nullptr) kill_(context_, state_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  void** out() { return &state_; }
  void* get() const { return state_; }

 private:
  unsigned long* context_;
  Kill kill_;
  void* state_ = nullptr;
};

// Runs one pixel through an apply and returns its four slots.
inline Slots run(unsigned long* context, Apply apply, void* state, Slots in) {
  EXPECT_EQ(apply(context, in.data(), state, 1), zylOK);
  return in;
}

inline std::vector<uint16_t> run_many(unsigned long* context, Apply apply, void* state,
                                      std::vector<uint16_t> pixels) {
  EXPECT_EQ(apply(context, pixels.data(), state, static_cast<uint16_t>(pixels.size() / 4)), zylOK);
  return pixels;
}

// One pixel through one apply, with the four slots it must come out with.
struct PixelCase {
  const char* reason;
  Apply apply;
  void* state;
  Slots in, out;
};
template <size_t N>
void expect_pixels(unsigned long* context, const PixelCase (&rows)[N]) {
  for (const PixelCase& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(run(context, r.apply, r.state, r.in), r.out);
  }
}

// The D50 white in percent, as the transform builder passes it.
constexpr float kD50[3] = {96.42f, 100.0f, 82.49f};

#endif
