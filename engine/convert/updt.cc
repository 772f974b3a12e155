// Per-channel table kernels: out = T_k[in] for channel k, on word pixels
// (16-bit slots) and float pixels. The state owns the table after a
// successful Init.
//
// The lookup index is the slot value. A value at or above the table's
// entry count would read past the channel's block, so every lookup is
// limited to the last entry; the Init refuses tables it cannot describe
// (no table, no channel, or a depth beyond 16 bits), and an apply whose
// channel count exceeds the table's answers 1100 without converting.
#include <algorithm>
#include <cmath>

#include "convert/convert.h"
#include "convert/updt.h"

using namespace tw::convert;

namespace tw::convert {

int init_updt(zylContext* ctx, uint16_t* table, int channels, int in_bits, int out_bits, bool with_depths,
              void** state) {
  if (table == nullptr || channels < 1 || channels > kMaxUpdtChannels || in_bits < 1 || in_bits > 16)
    return zylErrBadArgument;
  auto s = new_state<UpdtState>(ctx);
  if (!s) return zylErrNoMemory;
  s->table = table;
  s->channels = static_cast<int16_t>(channels);
  s->entries = static_cast<uint16_t>(1u << in_bits);  // 0 for 16 bits, as the field is 16 bits wide
  if (with_depths) {
    s->inBits = static_cast<int16_t>(in_bits);
    s->outBits = static_cast<int16_t>(out_bits);
  }
  s->last = static_cast<uint16_t>((1u << in_bits) - 1);
  *state = s.release();
  return zylOK;
}

}  // namespace tw::convert

namespace {

int kill_updt(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylOK;
  zylContext* ctx = tw::as_context(context);
  tw::ctx_free(ctx, static_cast<UpdtState*>(state)->table);
  tw::ctx_free(ctx, state);
  return zylOK;
}

// Converts `channels` slots starting at `first` of each `stride`-slot pixel,
// slot first + k through block k.
template <int kChannels, int kFirst, int kStride>
int apply_words(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const UpdtState*>(state);
  if (s.channels < kChannels) return zylErrBadArgument;
  const unsigned last = s.last;
  const size_t block = size_t{last} + 1;
  const uint16_t* table = s.table;
  for (uint16_t* p = pixels; count != 0; --count, p += kStride) {
    for (int k = 0; k < kChannels; ++k) {
      uint16_t& v = p[kFirst + k];
      v = table[k * block + std::min<unsigned>(v, last)];
    }
  }
  return zylOK;
}

template <int kChannels, int kFirst, int kStride>
int apply_floats(unsigned long* context, float* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const UpdtState*>(state);
  if (s.channels < kChannels) return zylErrBadArgument;
  const double last = s.last;
  const size_t block = size_t{s.last} + 1;
  for (float* p = pixels; count != 0; --count, p += kStride) {
    for (int k = 0; k < kChannels; ++k) {
      float& v = p[kFirst + k];
      // Rounds half up for non-negative values; NaN and negatives take
      // entry 0, values past the table its last entry.
      const double x = static_cast<double>(v) + 0.5;
      const size_t i = x >= 1.0 ? static_cast<size_t>(std::min(x, last)) : 0;
      v = static_cast<float>(s.table[k * block + i]);
    }
  }
  return zylOK;
}

}  // namespace

ZYL_KERNEL int ZYL_InitUpdt(unsigned long* context, const zylInitUpdtType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  return init_updt(ctx, record->table, record->channels, record->bits, record->bits, false, state);
}

ZYL_KERNEL int ZYL_InitFloatUpdt(unsigned long* context, const zylInitUpdtType* record, void** state) {
  if (context == nullptr) return zylErrNoContext;
  return ZYL_InitUpdt(context, record, state);
}

ZYL_KERNEL int ZYL_InitUpdt16Prec(unsigned long* context, const zylInitUpdt16PrecType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  return init_updt(ctx, record->table, record->channels, record->inBits, record->outBits, true, state);
}

ZYL_KERNEL int ZYL_KillUpdt(unsigned long* context, void* state) { return kill_updt(context, state); }
ZYL_KERNEL int ZYL_KillUpdt16Prec(unsigned long* context, void* state) { return kill_updt(context, state); }
ZYL_KERNEL int ZYL_KillFloatUpdt(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  return kill_updt(context, state);
}

// Word pixels: 1 channel in slot 3, 3 in slots 1..3, 4 in slots 0..3, N of
// 5..10 in the last N slots of ten. Float pixels: the same for 1, 3 and 4;
// N of 5..10 in the first N floats of ten.
#define TW_UPDT_DEFINE(n, first, stride, float_first)                                              \
  ZYL_KERNEL int ZYL_2B##n##DUpdt(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) { \
    return apply_words<n, first, stride>(context, pixels, state, count);                             \
  }                                                                                                  \
  ZYL_KERNEL int ZYL_2B##n##DUpdt16Prec(unsigned long* context, uint16_t* pixels, void* state,      \
                                        uint16_t count) {                                            \
    return apply_words<n, first, stride>(context, pixels, state, count);                             \
  }                                                                                                  \
  ZYL_KERNEL int ZYL_Float2B##n##DUpdt(unsigned long* context, float* pixels, void* state, uint16_t count) { \
    return apply_floats<n, float_first, stride>(context, pixels, state, count);                      \
  }
TW_UPDT_DEFINE(1, 3, 4, 3)
TW_UPDT_DEFINE(3, 1, 4, 1)
TW_UPDT_DEFINE(4, 0, 4, 0)
TW_UPDT_DEFINE(5, 5, 10, 0)
TW_UPDT_DEFINE(6, 4, 10, 0)
TW_UPDT_DEFINE(7, 3, 10, 0)
TW_UPDT_DEFINE(8, 2, 10, 0)
TW_UPDT_DEFINE(9, 1, 10, 0)
TW_UPDT_DEFINE(10, 0, 10, 0)
#undef TW_UPDT_DEFINE

// Neutral pixels (three equal values) pass untouched; every other pixel is
// converted on all three channels.
ZYL_KERNEL int ZYL_busFudge(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const UpdtState*>(state);
  if (s.channels < 3) return zylErrBadArgument;
  const unsigned last = s.last;
  const size_t block = size_t{last} + 1;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    if (p[1] == p[2] && p[2] == p[3]) continue;
    p[1] = s.table[std::min<unsigned>(p[1], last)];
    p[2] = s.table[block + std::min<unsigned>(p[2], last)];
    p[3] = s.table[2 * block + std::min<unsigned>(p[3], last)];
  }
  return zylOK;
}
