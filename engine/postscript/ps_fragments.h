// The analytic pieces of colour-space arrays and rendering dictionaries.
//
// A colour-space array is
//   [ /CIEBasedABC N dict dup begin /WhitePoint [...] def <entries> end ]
// and a rendering dictionary
//   N dict dup begin /ColorRenderingType 1 def ... <entries> end
// where each fragment below is a run of complete "/Key value def" entries,
// and N counts the entries of the header and of every fragment. The writers
// here work on an appender, so a block sized from a measuring pass can
// never be overrun; they read plain views of the list items.
#ifndef TW_POSTSCRIPT_PS_FRAGMENTS_H
#define TW_POSTSCRIPT_PS_FRAGMENTS_H

#include <cstdint>

#include "postscript/ps_append.h"

namespace tw::postscript {

// Which side a fragment is written for.
enum class Side { kEncode = 0, kDecode = 1 };

// Curve types: ICC parametric types 0..4; kInverseCurve + t is the inverse of
// type t, as gamma items on the rendering side carry them.
constexpr uint16_t kInverseCurve = 0x8000;

struct CurveView {
  uint16_t type;
  float gamma;
  const float* params;  // a, b, c, d, e, f
};

// A table of per-channel runs of `entries` values; the writers take 256
// 8-bit values per channel from it (see table_bytes).
struct TableView {
  const void* table = nullptr;
  uint32_t entries = 0;      // per channel
  uint16_t entry_bytes = 2;  // 1 or 2
  uint16_t channels = 0;
  uint16_t value_bits = 8;   // bits of each value
};

struct MatrixView {
  const float (*matrix)[3];  // row-major; output i = sum_j m[i][j] x input j
  const float* gamma;        // per channel; gamma[0] near -1.0 means no curves
  const uint16_t* curve_type;
  const float (*params)[6];
  TableView curves;  // table == nullptr without a curve table
};

struct GammaView {
  uint16_t channels;
  const float* gamma;
  const uint16_t* curve_type;
  const float (*params)[6];
};

// Each writer returns 0 or 1020 (a curve type outside its side's table, or
// a table it cannot read) and adds the entries it wrote to *entries.
int append_curve(TextAppender& out, const CurveView& curve, Side side);
void append_cs_header(TextAppender& out, uint32_t entries, bool table, uint32_t channels);
void append_crd_header(TextAppender& out, uint32_t entries, const uint16_t date[6]);
int append_gamma(TextAppender& out, const GammaView& g, Side side, uint32_t* entries);
int append_matrix(TextAppender& out, const MatrixView& m, Side side, uint32_t* entries);
int append_table(TextAppender& out, const TableView& t, Side side, uint32_t* entries);
void append_gray(TextAppender& out, Side side, uint32_t* entries);
void append_lab2xyz(TextAppender& out, uint32_t* entries);
void append_lab2xyz_1d(TextAppender& out, uint32_t* entries);
void append_xyz2lab(TextAppender& out, uint32_t* entries);
void append_xyz2lab_1d(TextAppender& out, uint32_t* entries);

// The 256 8-bit values of channel c of a table. Tables of 256 entries of
// 8-bit values give the low byte of each entry; other tables (the 2048-entry
// high-quality form of 11-bit values, or curves not yet resampled) are
// sampled at 256 points and scaled to 8 bits, so a curve is never cut to its
// first eighth or to the low bits of its values. False for a table shorter
// than 256 entries or a missing one.
bool table_bytes(const TableView& t, uint32_t channel, uint8_t out[256]);

}  // namespace tw::postscript

#endif
