// Sampled tables: the grid of a composed transform's one operation written
// as a PostScript table (/Table of a CIE-based colour-space array, device
// values in and Lab out; /RenderTable of a rendering dictionary, Lab in and
// device values out), the one-input /DecodeA procedure, and the gray-axis
// procedures of a one-channel rendering dictionary.
//
// A table of N inputs is
//   /Table [ g g g [ <plane> ... ] ] def                   (three inputs)
//   /Table [ g g g g [ [ <plane> ... ] ... ] ] def          (four inputs)
//   /RenderTable [ g g g [ <plane> ... ] n T1 ... Tn ] def
// where each plane of the first input is one string, hexadecimal text
// ("< ", g lines of n g bytes, "> ") or one binary string token (byte 144,
// length low, length high, bytes), and T1..Tn are identity lookup
// procedures.
#ifndef TW_POSTSCRIPT_PS_SAMPLED_H
#define TW_POSTSCRIPT_PS_SAMPLED_H

#include <cstdint>
#include <type_traits>

#include "postscript/ps_append.h"
#include "xform/items.h"
#include "zyl_pixmap.h"
#include "zyl_postscript.h"

namespace tw::postscript {

// What a grid-kernel state holds, read in one place so no writer casts a
// state to a family's layout. Exactly one of bytes and words is set.
struct GridView {
  const uint8_t* bytes = nullptr;   // 8-bit grids
  const uint16_t* words = nullptr;  // 16-bit grids of 11-bit values
  uint32_t points = 0;              // g
  uint32_t outputs = 0;             // n
  const uint16_t* l_star_to_y = nullptr;  // one-input states: L* code to Y code
  uint32_t l_star_codes = 0;              // 256 (8-bit) or 2048 (16-bit)
};

enum class GridFamily { kUniform8, kUniform16 };

// The view of a state of the given family and input count (1, 3 or 4);
// false for a null state or grid.
bool grid_view(const void* state, GridFamily family, int inputs, GridView* view);

// The family of the grid in operation slot `slot`, told by the slot's Kill:
// the composer binds either layout whatever the caller's flags (a side in
// XYZ is always composed to 16 bits). False when the slot holds no uniform
// grid of 1, 3 or 4 inputs.
bool slot_grid_family(const zylXformOperType* xform, int slot, int inputs, GridFamily* family);

// An 11-bit grid value as a table byte: (v + 4) >> 3, 2047 capped to 255.
constexpr uint8_t hq_byte(uint16_t v) {
  const uint32_t b = (static_cast<uint32_t>(v) + 4) >> 3;
  return static_cast<uint8_t>(b > 255 ? 255 : b);
}

// The L*-to-Y byte of a node's first entry; the 16-bit form reads the entry
// as a signed index and clamps it to the table.
uint8_t l_star_byte(const uint16_t* table, uint8_t l_star);
uint8_t l_star_byte_hq(const uint16_t* table, uint32_t codes, uint16_t l_star);

// The gray axis of a one-channel device: 33 samples of t (96.42, 100, 82.49),
// t = i / 32, through a colorimetric-to-device transform of the profile;
// `out` receives channel 0 of each device colour. Errors of the transform's
// creation and conversion pass through.
int sample_gray_axis(unsigned long* context, zylProfile* profile, uint32_t flags,
                     uint16_t intent, zylExColor16 colours[33]);
constexpr int kGrayAxisSamples = 33;
// Sample i of the gray axis, in single precision as the samples are built.
void gray_axis_sample(int i, float xyz[3]);

// The gray axis through a chain of our own (an XYZ connection, then the
// mapping's own items), bound without composition: the same 33 samples as
// four-slot internal pixels, XYZ in the 11-bit encoding (2047 is 100
// percent) in slots 1..3 going in, the device value in slot 3 coming out,
// 8-bit or, when *eleven_bit is set, 11-bit.
int sample_gray_axis_chain(unsigned long* context, zylProfileMapping* mapping, uint32_t flags,
                           uint16_t pixels[4 * kGrayAxisSamples], bool* eleven_bit);

// One interpolating lookup procedure over the high bytes of channel 0 of n
// colours: hexadecimal (form 0) or one binary string token (form 1).
void make1dCrdData(TextAppender& out, const zylExColor16* colours, uint32_t n, int form);
void byte2Bin1dCRDTable(TextAppender& out, const zylExColor16* colours, uint32_t n);
void byte2Str1dCRDTable(TextAppender& out, const zylExColor16* colours, uint32_t n, bool blanks,
                        bool cr);
// The three procedures of a gray rendering dictionary's encode array.
int make1dCrdGrayAxis(unsigned long* context, zylProfile* profile, uint32_t flags,
                      uint16_t intent, TextAppender& out, int form);

// Passes a writer to its caller's fragment table, without allocating.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cv_t<F>, FunctionRef>>>
  FunctionRef(F& f)  // NOLINT: a borrowed callable
      : object_(&f), call_([](void* o, A... a) -> R { return (*static_cast<F*>(o))(a...); }) {}
  R operator()(A... a) const { return call_(object_, a...); }

 private:
  void* object_;
  R (*call_)(void*, A...);
};

using FragmentWriter = FunctionRef<int(char**, uint32_t*, uint32_t*)>;
using AddFragment = FunctionRef<int(FragmentWriter)>;

// The sampled road. The list is bound with composition into one grid
// operation and written through `add`; *bound receives from which item the
// list still owns its tables. The composed transform is always disposed.
// Colour space: *channels gets the input count. Rendering: *outputs gets
// the output count.
int sampled_colour_space(unsigned long* context, zylXformListType* list, uint32_t flags,
                         uint32_t* binary, AddFragment add, uint32_t* channels, int* bound);
int sampled_rendering(unsigned long* context, zylProfile* profile, uint32_t intent,
                      zylXformListType* list, uint32_t flags, uint32_t* binary, AddFragment add,
                      uint32_t* outputs, int* bound);

}  // namespace tw::postscript

// The table writers. mode non-zero writes "/Table " (colour space), zero
// "/RenderTable " (rendering dictionary). *binary is read and rewritten: 1
// asks for binary string tokens and stays 1, any other value gives
// hexadecimal text and becomes 0. On success *text is a block from the
// context (owned by the caller), *length its size, and one entry is added.
// Results: 1680 without a context, 1100 for a null out pointer, 1115 for a
// missing state or grid, 1430 for a grid whose size or output count the
// writer has no form for, 1105 out of memory.
#define TW_PS_TABLE_WRITER(name)                                                         \
  ZYL_INTERNAL int MV(name)(unsigned long* context, void* state, uint32_t flags,         \
                            uint32_t inputs, uint32_t outputs, char** text,              \
                            uint32_t* length, uint32_t* entries, int32_t mode,           \
                            uint32_t* binary)
TW_PS_TABLE_WRITER(genPS2fromXform);
TW_PS_TABLE_WRITER(genPS2fromXformHQ);
TW_PS_TABLE_WRITER(genPS2fromXform4D);
TW_PS_TABLE_WRITER(genPS2fromXform4DHQ);
#undef TW_PS_TABLE_WRITER
// One input: in table mode the state's grid as a /DecodeA procedure (the
// L* of a Lab grid turned into Y); in rendering mode three gray-axis
// procedures of the mapping's profile, no entry counted.
ZYL_INTERNAL int MV(genPS2fromXform1D)(unsigned long* context, void* state, uint32_t flags,
                                       uint32_t inputs, uint32_t outputs, char** text,
                                       uint32_t* length, uint32_t* entries, int32_t mode,
                                       uint32_t* binary, uint32_t dstSpace,
                                       zylProfileMapping* mapping);
ZYL_INTERNAL int MV(genPS2fromXform1DHQ)(unsigned long* context, void* state, uint32_t flags,
                                         uint32_t inputs, uint32_t outputs, char** text,
                                         uint32_t* length, uint32_t* entries, int32_t mode,
                                         uint32_t* binary, uint32_t dstSpace,
                                         zylProfileMapping* mapping);
// In place, count nodes: the first entry of each node becomes its Y byte
// (8-bit nodes of 3 bytes; 16-bit nodes of three entries, the byte stored
// as the low byte of the first entry).
ZYL_INTERNAL void MV(genPS2L2y)(uint8_t* nodes, const uint16_t* table, uint32_t count);
ZYL_INTERNAL void MV(genPS2L2yHQ)(uint16_t* nodes, const uint16_t* table, uint32_t count);

// The one-dimensional rendering procedures over colour records, under the
// names other engine code links against. Each writes at the address it is
// given (the caller guarantees the room) and adds what it wrote to the
// count; the table bytes are the high bytes of channel 0 of n records.
// byte2Bin1dCRDTable: one binary string token. byte2Str1dCRDTable: two hex
// digits a byte, a blank after each when blanks is non-zero, one carriage
// return at the end when cr is. make1dCrdData: one interpolating lookup
// procedure, form 1 binary, any other hexadecimal.
ZYL_INTERNAL void byte2Bin1dCRDTable(const zylExColor16* colours, char* out, uint32_t n,
                                     uint32_t* count);
ZYL_INTERNAL void byte2Str1dCRDTable(const zylExColor16* colours, char* out, uint32_t n,
                                     int blanks, int cr, uint32_t* count);
ZYL_INTERNAL void make1dCrdData(char* buffer, uint32_t* length, const zylExColor16* colours,
                                uint32_t n, int form);
// The three gray-axis procedures of a one-channel rendering dictionary:
// 33 samples of the D50 gray axis through a colorimetric-to-device
// transform of the profile. 1115 without a context, 1100 without a buffer
// or length, 1105 out of memory; the transform's creation and conversion
// errors pass through (the legacy build, which has no such transform,
// answers 1430). Nothing is written and *length is unchanged on failure.
ZYL_INTERNAL int make1dCrdGrayAxis(unsigned long* context, zylProfile* profile, uint32_t flags,
                                   uint16_t intent, char* buffer, uint32_t* length, int form);

#endif
