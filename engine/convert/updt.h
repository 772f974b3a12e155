// State of the per-channel table kernels, shared with the tone-curve Init
// that builds its tables and hands them over.
#ifndef TW_ENGINE_CONVERT_UPDT_H
#define TW_ENGINE_CONVERT_UPDT_H

#include <cstdint>

#include "zyl_frame.h"

namespace tw::convert {

constexpr int kMaxUpdtChannels = 10;

struct UpdtState {
  uint16_t* table;   // channels blocks of 2^inBits entries, owned
  int16_t channels;
  uint16_t entries;  // 2^inBits (0 when inBits is 16)
  int16_t inBits;    // kept by the separate-depth Init only
  int16_t outBits;
  uint16_t last;     // highest index of a block
};

// Builds the state over `table`; on success the state owns the table, on
// failure it stays the caller's.
int init_updt(zylContext* ctx, uint16_t* table, int channels, int in_bits, int out_bits, bool with_depths,
              void** state);

}  // namespace tw::convert

#endif
