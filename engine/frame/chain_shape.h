// The shape of a chain of operations: which pixel layout its runs use and
// how wide they are. Two places must agree on it: the transform builder,
// which binds kernels of one pixel form into the slots, and the matching
// drivers, which hand those slots runs in the layout they infer from the
// record. Both derive it here, from the same header fields, so a builder
// that binds compact kernels cannot meet a driver that feeds them words.
//
// It lives in frame/ because the drivers do; the builder (xform/) includes
// it, and frame/ never includes xform/.
#ifndef TW_ENGINE_FRAME_CHAIN_SHAPE_H
#define TW_ENGINE_FRAME_CHAIN_SHAPE_H

#include <cstdint>

#include "frame/pixel_layout.h"
#include "zyl_xform.h"

namespace tw::chain {

// What one operation slot's apply receives: 16-bit slots, single-byte slots
// (draft and composed normal-precision chains), or floats (the float flag).
enum class PixelForm : uint8_t { kWord, kCompact, kFloat };

// The header fields that decide the shape, as the builder has them before
// it writes the record.
struct ChainHeader {
  uint32_t flags;       // creation flags as bound
  uint32_t src_space;
  uint32_t dst_space;
  uint16_t in_channels;
  uint16_t out_channels;
  uint16_t max_channels;  // widest stage inside the chain
};

struct ChainShape {
  bool hq = false;               // 11-bit slots everywhere
  bool xyz_in = false;           // XYZ source at normal precision (11-bit side)
  bool xyz_out = false;          // XYZ destination at normal precision
  bool compact_request = false;  // draft or compose flag
  bool compact = false;          // runs in the compact byte layout
  bool float_ops = false;        // runs in the float work layout
  bool wide_in = false;          // the run enters in 10-slot pixels
  bool wide_out = false;         // and leaves in 10-slot pixels
  bool wide_middle = false;      // a stage inside has more than four channels

  // A chain whose any stage has more than four channels runs in 10-slot
  // pixels throughout.
  constexpr bool wide_chain() const { return wide_in || wide_out || wide_middle; }
  // The form of every kernel the chain's slots hold. The float layout wins
  // over compact: the drivers convert the run to floats whenever the float
  // flag is set, so a builder must never bind compact kernels under it.
  constexpr PixelForm form() const {
    return float_ops ? PixelForm::kFloat : compact ? PixelForm::kCompact : PixelForm::kWord;
  }
};

// Compact runs need 8-bit values on both sides: high precision and an XYZ
// side (11-bit at normal precision) keep the word layout even when the
// caller asked for draft or composition.
constexpr ChainShape shape_of(const ChainHeader& h) {
  ChainShape s;
  s.hq = (h.flags & ZYL_XFORM_HIGH_QUALITY) != 0;
  s.xyz_in = !s.hq && h.src_space == px::kSpaceXyz;
  s.xyz_out = !s.hq && h.dst_space == px::kSpaceXyz;
  s.compact_request = (h.flags & (ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE)) != 0;
  s.compact = s.compact_request && !s.hq && !s.xyz_in && !s.xyz_out;
  s.float_ops = (h.flags & ZYL_XFORM_FLOAT) != 0;
  s.wide_in = h.in_channels > 4;
  s.wide_out = h.out_channels > 4;
  s.wide_middle = h.max_channels > 4;
  return s;
}

inline ChainHeader header_of(const zylXformOperType& xform) {
  return ChainHeader{xform.flags,      xform.srcSpace,     xform.dstSpace,
                     xform.inChannels, xform.outChannels, xform.maxChannels};
}

inline ChainShape chain_shape(const zylXformOperType& xform) { return shape_of(header_of(xform)); }

// The builder's side: writes the header fields the shape is read from, so
// what the drivers infer is exactly the shape the builder bound for.
inline void write_header(const ChainHeader& h, zylXformOperType* xform) {
  xform->flags = h.flags;
  xform->srcSpace = h.src_space;
  xform->dstSpace = h.dst_space;
  xform->inChannels = h.in_channels;
  xform->outChannels = h.out_channels;
  xform->maxChannels = h.max_channels;
}

}  // namespace tw::chain

#endif
