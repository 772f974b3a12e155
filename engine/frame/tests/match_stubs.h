// Stub kernels and hand-built transforms for the matching driver tests, and
// the naive per-colour reference they are compared against.
//
// A stub stage converts pixels of `in` channels into pixels of `out`
// channels with a plain function on integer slot values. It walks the run in
// the word, compact or float work layout, backwards when its output pixel is
// wider than its input pixel, exactly as a real kernel must. The reference
// runs the same functions on one colour at a time, with no chunks, buffers,
// cache or split.
#ifndef TW_ENGINE_FRAME_TESTS_MATCH_STUBS_H
#define TW_ENGINE_FRAME_TESTS_MATCH_STUBS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/four_cc.h"
#include <deque>
#include <vector>

#include "zyl_xform.h"

namespace match_test {

enum class Layout { kWord, kCompact, kFloat };

using StageFn = void (*)(const int* in, int* out, int max);

struct Stage {
  int in = 0;
  int out = 0;
  StageFn fn = nullptr;
  // Filled when the transform is built.
  int max = 255;
  Layout layout = Layout::kWord;
  std::vector<int>* counts = nullptr;  // every count the stage was applied to
  const void* last_run = nullptr;      // where the stage last ran
};

inline int slots_of(int channels) { return channels > 4 ? 10 : 4; }

inline int stub_apply(unsigned long*, uint16_t* pixels, void* state, uint16_t count) {
  Stage& st = *static_cast<Stage*>(state);
  if (st.counts) st.counts->push_back(count);
  st.last_run = pixels;
  const int si = slots_of(st.in);
  const int so = slots_of(st.out);
  auto one = [&](long i) {
    int in[10];
    int out[10];
    for (int j = 0; j < st.in; ++j) {
      const long k = i * si + si - st.in + j;
      switch (st.layout) {
        case Layout::kWord: in[j] = pixels[k]; break;
        case Layout::kCompact: in[j] = reinterpret_cast<uint8_t*>(pixels)[k]; break;
        case Layout::kFloat: in[j] = int(std::lround(reinterpret_cast<float*>(pixels)[k])); break;
      }
    }
    st.fn(in, out, st.max);
    for (int j = 0; j < st.out; ++j) {
      const long k = i * so + so - st.out + j;
      switch (st.layout) {
        case Layout::kWord: pixels[k] = uint16_t(out[j]); break;
        case Layout::kCompact: reinterpret_cast<uint8_t*>(pixels)[k] = uint8_t(out[j]); break;
        case Layout::kFloat: reinterpret_cast<float*>(pixels)[k] = float(out[j]); break;
      }
    }
  };
  if (so > si) {
    for (long i = long(count) - 1; i >= 0; --i) one(i);
  } else {
    for (long i = 0; i < count; ++i) one(i);
  }
  return 0;
}

// Stage functions (max is 255, or 2047 at high precision).
inline void f_identity3(const int* in, int* out, int) { std::copy(in, in + 3, out); }
inline void f_invert1(const int* in, int* out, int m) { out[0] = m - in[0]; }
inline void f_invert3(const int* in, int* out, int m) {
  for (int j = 0; j < 3; ++j) out[j] = m - in[j];
}
inline void f_invert4(const int* in, int* out, int m) {
  for (int j = 0; j < 4; ++j) out[j] = m - in[j];
}
inline void f_swap4(const int* in, int* out, int) {
  out[0] = in[3]; out[1] = in[0]; out[2] = in[2]; out[3] = in[1];
}
inline void f_rgb_to_cmyk(const int* in, int* out, int m) {
  int c = m - in[0], y = m - in[1], k = m - in[2];
  int black = std::min(c, std::min(y, k));
  out[0] = c - black; out[1] = y - black; out[2] = k - black; out[3] = black;
}
inline void f_cmyk_to_rgb(const int* in, int* out, int m) {
  for (int j = 0; j < 3; ++j) out[j] = m - std::min(m, in[j] + in[3]);
}
inline void f_rgb_to_6(const int* in, int* out, int m) {
  for (int j = 0; j < 3; ++j) {
    out[j] = in[j];
    out[j + 3] = m - in[j];
  }
}
inline void f_6_to_rgb(const int* in, int* out, int) {
  for (int j = 0; j < 3; ++j) out[j] = (in[j] * 3 + in[j + 3]) / 4;
}
inline void f_reverse6(const int* in, int* out, int m) {
  for (int j = 0; j < 6; ++j) out[j] = m - in[5 - j];
}
inline void f_gray_to_cmyk(const int* in, int* out, int m) {
  out[0] = out[1] = out[2] = 0;
  out[3] = m - in[0];
}
inline void f_rgb_to_gamut(const int* in, int* out, int m) {
  out[0] = in[0] + in[1] > m ? m : in[2] / 2;
}
// Black sub-transform stages, distinguishable from any main chain.
inline void f_k_half(const int* in, int* out, int) {
  out[0] = out[1] = out[2] = 0;
  out[3] = in[3] / 2 + 1;
}
inline void f_grey_to_k(const int* in, int* out, int m) {
  out[0] = out[1] = out[2] = 0;
  out[3] = (m - in[0]) / 2;
}
inline void f_grey_to_rgb(const int* in, int* out, int) {
  out[0] = out[1] = out[2] = in[0] / 3;
}
inline void f_k_to_rgb(const int* in, int* out, int m) {
  out[0] = out[1] = out[2] = (m - in[3]) / 4;
}

struct Chain {
  int in;
  int out;
  uint32_t src_space;
  uint32_t dst_space;
  std::vector<Stage> stages;
};

// A transform built by hand from stage descriptions. Owns its stages.
struct BuiltXform {
  zylXformOperType xform{};
  zylXformOperType black{};
  std::deque<Stage> stages;
  std::vector<int> counts;
  std::vector<int> black_counts;
  Chain main_chain;
  Chain black_chain;
  bool has_black = false;
};

inline int max_of(uint32_t flags) { return (flags & ZYL_XFORM_HIGH_QUALITY) ? 2047 : 255; }

inline Layout layout_of(uint32_t flags, uint32_t src, uint32_t dst) {
  const uint32_t xyz = 0x58595A20;
  const bool hq = (flags & ZYL_XFORM_HIGH_QUALITY) != 0;
  if (flags & ZYL_XFORM_FLOAT) return Layout::kFloat;
  if ((flags & 3) && !hq && src != xyz && dst != xyz) return Layout::kCompact;
  return Layout::kWord;
}

inline void fill(BuiltXform& b, zylXformOperType& x, const Chain& desc, uint32_t flags,
                 uint32_t kind, std::vector<int>* counts) {
  x.inChannels = uint16_t(desc.in);
  x.outChannels = uint16_t(desc.out);
  x.srcSpace = desc.src_space;
  x.dstSpace = desc.dst_space;
  x.flags = flags;
  x.kind = kind;
  int widest = 0;
  for (size_t i = 0; i < desc.stages.size(); ++i) {
    b.stages.push_back(desc.stages[i]);
    Stage& st = b.stages.back();
    st.max = max_of(flags);
    st.layout = layout_of(flags, desc.src_space, desc.dst_space);
    st.counts = counts;
    x.apply[i] = stub_apply;
    x.state[i] = &st;
    x.opCode[i] = int16_t(100 + i);
    if (i > 0) widest = std::max(widest, st.in);
  }
  x.opCount = uint16_t(desc.stages.size());
  x.maxChannels = uint16_t(std::max(widest, desc.out));
}

inline void build(BuiltXform& b, const Chain& desc, uint32_t flags, uint32_t kind = 1) {
  b.main_chain = desc;
  fill(b, b.xform, desc, flags, kind, &b.counts);
}

inline void add_black(BuiltXform& b, const Chain& desc) {
  b.black_chain = desc;
  b.has_black = true;
  fill(b, b.black, desc, b.xform.flags, 1, &b.black_counts);
  b.xform.blackXform = &b.black;
}

// --- reference: one colour at a time ---------------------------------------

constexpr uint32_t cc(const char (&s)[5]) { return tw::four_cc(s); }

inline std::vector<int> run_reference_chain(const Chain& desc, std::vector<int> values,
                                            int max) {
  for (const Stage& st : desc.stages) {
    int out[10] = {};
    st.fn(values.data(), out, max);
    values.assign(out, out + st.out);
  }
  return values;
}

// Whether the split sends a colour (as slot values) to the sub-transform.
inline bool is_special(uint32_t src_space, const std::vector<int>& v) {
  if (src_space == cc("CMYK")) return v[0] == 0 && v[1] == 0 && v[2] == 0;
  if (src_space == cc("RGB ")) return v[0] == v[1] && v[1] == v[2];
  return true;  // GRAY
}

// Slot values of one colour through the transform as the drivers should run
// it: main chain, or the sub-transform for a special colour.
inline std::vector<int> reference_slots(const BuiltXform& b, const std::vector<int>& in,
                                        bool split) {
  const int max = max_of(b.xform.flags);
  if (split && is_special(b.xform.srcSpace, in)) {
    // The split hands the sub-transform the colour in the source's slots.
    return run_reference_chain(b.black_chain, in, max);
  }
  return run_reference_chain(b.main_chain, in, max);
}

// The spaces and chains the driver tests build their transforms from.
constexpr uint32_t kRgb = cc("RGB ");
constexpr uint32_t kCmyk = cc("CMYK");
constexpr uint32_t kGray = cc("GRAY");
constexpr uint32_t k6Clr = cc("6CLR");

inline Chain chain_rgb_identity() { return {3, 3, kRgb, kRgb, {{3, 3, f_identity3}}}; }
inline Chain chain_rgb_invert() { return {3, 3, kRgb, kRgb, {{3, 3, f_invert3}}}; }
inline Chain chain_cmyk_four_ops() {
  return {4, 4, kCmyk, kCmyk,
          {{4, 4, f_invert4}, {4, 4, f_swap4}, {4, 4, f_invert4}, {4, 4, f_swap4}}};
}
inline Chain chain_rgb_to_cmyk() { return {3, 4, kRgb, kCmyk, {{3, 4, f_rgb_to_cmyk}}}; }
inline Chain chain_cmyk_to_rgb() { return {4, 3, kCmyk, kRgb, {{4, 3, f_cmyk_to_rgb}}}; }
inline Chain chain_rgb_via_six() {
  return {3, 3, kRgb, kRgb, {{3, 6, f_rgb_to_6}, {6, 6, f_reverse6}, {6, 3, f_6_to_rgb}}};
}
inline Chain chain_gray_invert() { return {1, 1, kGray, kGray, {{1, 1, f_invert1}}}; }
inline Chain chain_six_ten_ops() {
  Chain desc{6, 6, k6Clr, k6Clr, {}};
  for (int i = 0; i < 10; ++i) desc.stages.push_back({6, 6, f_reverse6});
  return desc;
}
inline Chain chain_rgb_to_six() { return {3, 6, kRgb, k6Clr, {{3, 6, f_rgb_to_6}}}; }
inline Chain chain_six_to_rgb() { return {6, 3, k6Clr, kRgb, {{6, 3, f_6_to_rgb}}}; }

// Record value <-> slot, for 16-bit device channels.
inline int record_to_slot(uint16_t v, bool hq) { return hq ? v >> 5 : v >> 8; }
inline uint16_t slot_to_record(int s, bool hq) {
  return hq ? uint16_t((s << 5) | (s >> 6)) : uint16_t(s * 257);
}

}  // namespace match_test

#endif
