// Device-colour kernels at the ends of a colour chain: black generation and
// under-colour removal, K generation, black from Lab, gray <-> XYZ or Lab,
// and colour masking. Channel values index tables of the state; values past
// a table take its last entry, so no pixel can read outside its state.
#include <algorithm>
#include <cstring>

#include "convert/convert.h"

using namespace tw::convert;

namespace {

constexpr unsigned kByteMax = 255;
constexpr uint32_t kRGBSignature = 0x52474220;  // 'RGB '
constexpr int kMaxDepth = 16;
constexpr uint32_t kMaskProductMode = 10;
constexpr uint32_t kMaskRoundingCompat = 0x01050000;

uint16_t minus_floor0(unsigned a, unsigned b) { return static_cast<uint16_t>(a > b ? a - b : 0); }

struct BgucrState {
  uint8_t* table[4];  // C, M, Y removal and K generation, 256 entries each; owned
};

struct MaskState {
  int16_t* tables;  // 15 blocks of `entries`: block 5r + j for output row r, term j; owned
  int16_t entries;
  int16_t shift;
  uint32_t product;
  int16_t outMax;
  int16_t rangeMask;
};

bool depth_ok(int bits) { return bits >= 1 && bits <= kMaxDepth; }

}  // namespace

// ---- Black generation and under-colour removal -----------------------------------

ZYL_KERNEL int ZYL_InitBgucr(unsigned long* context, const zylInitBgucrType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  auto s = new_state<BgucrState>(ctx);
  if (!s) return zylErrNoMemory;
  s->table[0] = record->cyanRemoval;
  s->table[1] = record->magentaRemoval;
  s->table[2] = record->yellowRemoval;
  s->table[3] = record->kGeneration;
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_bgucrLut(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const BgucrState*>(state);
  for (const uint8_t* t : s.table) {
    if (t == nullptr) return zylErrMissing;
  }
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const unsigned k = limit(p[3], kByteMax);
    p[0] = minus_floor0(p[0], s.table[0][k]);
    p[1] = minus_floor0(p[1], s.table[1][k]);
    p[2] = minus_floor0(p[2], s.table[2][k]);
    p[3] = s.table[3][k];
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_bgucrKRemoval(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    p[0] = minus_floor0(p[0], p[3]);
    p[1] = minus_floor0(p[1], p[3]);
    p[2] = minus_floor0(p[2], p[3]);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_bgucrMin(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const uint16_t n = std::min({p[0], p[1], p[2]});
    p[0] = static_cast<uint16_t>(p[0] - n);
    p[1] = static_cast<uint16_t>(p[1] - n);
    p[2] = static_cast<uint16_t>(p[2] - n);
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillBgucr(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylOK;
  zylContext* ctx = tw::as_context(context);
  for (uint8_t* t : static_cast<BgucrState*>(state)->table) tw::ctx_free(ctx, t);
  tw::ctx_free(ctx, state);
  return zylOK;
}

// ---- K generation -------------------------------------------------------------------

ZYL_KERNEL int ZYL_InitKGen_minCMY(unsigned long* context, const zylInitKGenType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  return keep_record(ctx, *record, state);
}

// C, M, Y in slots 1..3 become C, M, Y, K in slots 0..3 with K = min(C, M, Y).
ZYL_KERNEL int ZYL_kgenMinCMY(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const uint16_t c = p[1], m = p[2], y = p[3];
    p[0] = c;
    p[1] = m;
    p[2] = y;
    p[3] = std::min({c, m, y});
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillKGen(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- Black from Lab -------------------------------------------------------------------

ZYL_KERNEL int ZYL_InitBlack(unsigned long* context, const zylInitBlackType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  return keep_record(ctx, *record, state);
}

// L* becomes the black channel, or R = G = B for an RGB destination (the
// legacy engine always writes the black channel).
ZYL_KERNEL int ZYL_lab2black(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const bool rgb = tw::config::kBlackToRgb && static_cast<const zylInitBlackType*>(state)->dstSpace == kRGBSignature;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const uint16_t l = p[1];
    p[0] = 0;
    p[1] = rgb ? l : 0;
    p[2] = rgb ? l : 0;
    p[3] = l;
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillBlack(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- Gray ---------------------------------------------------------------------------

// Depths are checked here so that no apply shifts by a negative or
// oversized count: gray to XYZ widens by bit replication, which needs
// ib <= ob <= 2 ib.
ZYL_KERNEL int ZYL_InitGray(unsigned long* context, const zylInitGrayType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  const int ib = record->inBits, ob = record->outBits;
  if (!depth_ok(ib) || !depth_ok(ob)) return zylErrBadArgument;
  if (record->mode == 0 && (ob < ib || ob > 2 * ib)) return zylErrBadArgument;
  return keep_record(ctx, *record, state);
}

ZYL_KERNEL int ZYL_gray2xyz(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const zylInitGrayType*>(state);
  const int up = s.outBits - s.inBits, down = 2 * s.inBits - s.outBits;
  if (up < 0 || down < 0 || up > kMaxDepth || down > kMaxDepth) return zylErrBadArgument;
  const double xs = s.whiteX / 200.0, ys = s.whiteY / 200.0, zs = s.whiteZ / 200.0;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const uint32_t g = p[3];
    const double w = static_cast<double>((g << up) | (g >> down));
    p[1] = to_u16(trunc_sat(w * xs + 0.5));
    p[2] = to_u16(trunc_sat(w * ys + 0.5));
    p[3] = to_u16(trunc_sat(w * zs + 0.5));
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_gray2lab(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const zylInitGrayType*>(state);
  if (!depth_ok(s.outBits)) return zylErrBadArgument;
  const uint16_t neutral = static_cast<uint16_t>(1u << (s.outBits - 1));
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    p[1] = p[3];
    p[2] = neutral;
    p[3] = neutral;
  }
  return zylOK;
}

// The XYZ code spans 0..200 %, hence the extra one-bit shift.
ZYL_KERNEL int ZYL_xyz2gray(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const zylInitGrayType*>(state);
  if (!depth_ok(s.inBits) || !depth_ok(s.outBits)) return zylErrBadArgument;
  const int d = s.inBits - s.outBits;
  const uint32_t max = (1u << s.outBits) - 1;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const uint32_t y = p[2];
    const uint32_t g = (d < 2 ? y << (1 - d) : y >> (d - 1)) & 0xFFFF;
    p[3] = static_cast<uint16_t>(std::min(g, max));
    p[1] = 0;
    p[2] = 0;
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_lab2gray(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    p[3] = p[1];
    p[1] = 0;
    p[2] = 0;
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillGray(unsigned long* context, void* state) {
  return kill_state(context, state);
}

// ---- Masking ---------------------------------------------------------------------------

// One masking term over count codes, in fixed point of `scale`: a square
// term k i^2 / 255, or a linear ramp from base with a 0.2 bias that makes the
// truncation round (older private formats biased negative ramps without
// the base).
ZYL_INTERNAL void MV(computeMaskMtrxLUT)(int16_t* out, float coef, uint16_t count, uint16_t scale,
                                         uint16_t base, uint16_t square, uint32_t compat) {
  if (out == nullptr) return;
  const double bias = static_cast<double>(0.2f);
  if (square != 0) {
    const double k = single(static_cast<double>(coef) * scale);
    for (unsigned i = 0; i < count; ++i) out[i] = to_i16(trunc_sat(k * i * i / 255.0));
    return;
  }
  const double step = single(static_cast<double>(coef) * scale);
  double v = coef > 0 ? single(base + bias) : compat >= kMaskRoundingCompat ? single(base - bias) : -bias;
  for (unsigned i = 0; i < count; ++i) {
    out[i] = to_i16(trunc_sat(v));
    v = single(v + step);
  }
}

// The product K term takes K = p q r / 255^2, which stays inside the tables
// only for codes of at most 8 bits, so that mode is refused for deeper
// inputs; the tables are indexed by signed 16-bit counts (14 bits at most).
ZYL_KERNEL int ZYL_InitMasking(unsigned long* context, const zylInitMaskType* record, void** state) {
  zylContext* ctx = nullptr;
  if (int r = init_prologue<OutState::kUntouched>(context, record, state, &ctx)) return r;
  const auto& r = *record;
  const bool product = r.mode == kMaskProductMode;
  if (r.inBits < 1 || r.inBits > (product ? 8 : 14) || r.outBits < 1 || r.outBits > 15) return zylErrBadArgument;
  auto s = new_state<MaskState>(ctx);
  if (!s) return zylErrNoMemory;
  const int entries = 1 << r.inBits;
  auto tables = tw::ctx_new_array<int16_t>(ctx, 15 * static_cast<size_t>(entries));
  if (!tables) return zylErrNoMemory;
  for (int row = 0; row < 3; ++row) {
    for (int j = 0; j < 5; ++j) {
      MV(computeMaskMtrxLUT)(tables.get() + (5 * row + j) * entries, r.coef[row][j], static_cast<uint16_t>(entries),
                             16, j == 0 ? 8 : 0, j == 4 ? 1 : 0, r.compat);
    }
  }
  s->tables = tables.release();
  s->entries = static_cast<int16_t>(entries);
  s->shift = 4;
  s->product = product ? 1 : 0;
  s->outMax = static_cast<int16_t>((1 << r.outBits) - 1);
  s->rangeMask = static_cast<int16_t>(-(1 << r.outBits));
  *state = s.release();
  return zylOK;
}

ZYL_KERNEL int ZYL_Masking(unsigned long* context, uint16_t* pixels, void* state, uint16_t count) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylErrMissing;
  const auto& s = *static_cast<const MaskState*>(state);
  const unsigned last = static_cast<unsigned>(s.entries - 1);
  const size_t block = size_t{last} + 1;
  for (uint16_t* p = pixels; count != 0; --count, p += 4) {
    const unsigned c[3] = {limit(p[1], last), limit(p[2], last), limit(p[3], last)};
    const unsigned k = s.product ? limit((c[0] * c[1] * c[2] + 32512u) / 65025u, last) : std::min({c[0], c[1], c[2]});
    for (int row = 0; row < 3; ++row) {
      const int16_t* t = s.tables + 5 * row * block;
      int v = (t[c[0]] + t[block + c[1]] + t[2 * block + c[2]] + t[3 * block + k] + t[4 * block + k]) >> s.shift;
      if (v & s.rangeMask) v = v < 0 ? 0 : s.outMax;
      p[1 + row] = static_cast<uint16_t>(v);
    }
  }
  return zylOK;
}

ZYL_KERNEL int ZYL_KillMasking(unsigned long* context, void* state) {
  if (context == nullptr) return zylErrNoContext;
  if (state == nullptr) return zylOK;
  zylContext* ctx = tw::as_context(context);
  tw::ctx_free(ctx, static_cast<MaskState*>(state)->tables);
  tw::ctx_free(ctx, state);
  return zylOK;
}
