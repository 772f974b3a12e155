// The sampled-table writers and the one-dimensional procedures.
#include <cstring>

#include "frame/frame.h"
#include "interp/states.h"
#include "postscript/ps_sampled.h"
#include "zyl_interp.h"
#include "zyl_kernel.h"
#include "zyl_xform.h"

#if TW_LEGACY
#include "legacy/legacy.h"
#else
#include "frame/match_colors.h"
#endif

namespace tw::postscript {

namespace {

constexpr uint32_t kSpaceLab = 0x4C616220;  // 'Lab '

// The largest output count a table node carries (a rendering table writes
// at most four device channels; colour-space tables three Lab values).
constexpr uint32_t kMaxTableOutputs = 4;

// Copies the grid pointer, point count and output count out of an 8-bit state into the view's byte
// member.
template <class State>
void view_8bit(const State* st, GridView* v) {
  v->bytes = st->grid_table;
  v->points = st->grid_points;
  v->outputs = st->out_channels;
}

// Same as view_8bit, but the table lands in the view's 16-bit member.
template <class State>
void view_16bit(const State* st, GridView* v) {
  v->words = st->grid_table;
  v->points = st->grid_points;
  v->outputs = st->out_channels;
}

}  // namespace

// Resets *view, then casts state by family and input count to the matching interpolation state and
// copies its grid description. One-input states also supply their L*-to-Y table and code count
// (256 for 8-bit, kHQLStarCodes for 16-bit). Returns false for a null state, an input count other
// than 1, 3 or 4, or a null table, so the view's pointer is usable only after true.
bool grid_view(const void* state, GridFamily family, int inputs, GridView* view) {
  *view = GridView{};
  if (state == nullptr) return false;
  using namespace tw::interp;
  // Any family other than kUniform8 is read as 16-bit.
  if (family == GridFamily::kUniform8) {
    switch (inputs) {
      case 1: {
        auto* st = static_cast<const OneDimState*>(state);
        view_8bit(st, view);
        view->l_star_to_y = st->l_star_to_y;
        view->l_star_codes = 256;
        break;
      }
      case 3: view_8bit(static_cast<const Uniform3State*>(state), view); break;
      case 4: view_8bit(static_cast<const Uniform4State*>(state), view); break;
      default: return false;
    }
    return view->bytes != nullptr;
  }
  switch (inputs) {
    case 1: {
      auto* st = static_cast<const HQOneDimState*>(state);
      view_16bit(st, view);
      view->l_star_to_y = st->l_star_to_y;
      view->l_star_codes = kHQLStarCodes;
      break;
    }
    case 3: view_16bit(static_cast<const HQUniformState<3>*>(state), view); break;
    case 4: view_16bit(static_cast<const HQUniformState<4>*>(state), view); break;
    default: return false;
  }
  return view->words != nullptr;
}

// Identifies a slot's grid by its kill function: input count and kill must match one row together,
// so a three-input tetrahedral kill asked for as four inputs is refused. A null transform or an
// out-of-range slot returns false without touching *family.
bool slot_grid_family(const zylXformOperType* xform, int slot, int inputs, GridFamily* family) {
  if (xform == nullptr || slot < 0 || slot >= xform->opCount) return false;
  const zylKernelKill kill = xform->kill[slot];
  struct Row {
    int inputs;
    zylKernelKill kill;
    GridFamily family;
  };
  static constexpr Row kRows[] = {
      {1, ZYL_Kill1DtoNDIntrp, GridFamily::kUniform8},
      {3, ZYL_Kill3DtoNDTetraIntrp, GridFamily::kUniform8},
      {4, ZYL_Kill4DtoNDTetraIntrp, GridFamily::kUniform8},
      {1, ZYL_Kill1DtoNDIntrpHQ, GridFamily::kUniform16},
      {3, ZYL_Kill3DtoNDTetraIntrpHQ, GridFamily::kUniform16},
      {4, ZYL_Kill4DtoNDTetraIntrpHQ, GridFamily::kUniform16},
  };
  for (const Row& row : kRows) {
    if (row.inputs == inputs && row.kill == kill) {
      *family = row.family;
      return true;
    }
  }
  return false;
}

// Reads the 16-bit entry for an 8-bit L* code and drops its two low bits, saturating at 255: 400
// gives 100, 1020 gives 255, 1024 gives 256 and is clamped to 255. The table must hold 256
// entries.
uint8_t l_star_byte(const uint16_t* table, uint8_t l_star) {
  const uint32_t y = table[l_star] >> 2;
  return static_cast<uint8_t>(y > 255 ? 255 : y);
}

uint8_t l_star_byte_hq(const uint16_t* table, uint32_t codes, uint16_t l_star) {
  // The entry is read as a signed code: anything below 0 is the first row,
  // anything past the table its last.
  int32_t index = static_cast<int16_t>(l_star);
  // Codes 0x8000 and above read negative as int16_t, so they land on row 0 rather than on the last
  // row.
  if (index < 0) index = 0;
  if (index >= static_cast<int32_t>(codes)) index = static_cast<int32_t>(codes) - 1;
  const uint32_t y = table[index] >> 2;
  return static_cast<uint8_t>(y > 255 ? 255 : y);
}

namespace {

// A zeroed block sized once for the worst case, written in one pass.
struct TextBlock {
  Owned<char> block;
  uint32_t capacity = 0;
};

// Integer power in 64 bits, so the table size cannot wrap for the accepted grids: 33^3 times 4
// outputs is 143748 and 17^4 times 4 is 334084.
uint64_t power(uint32_t g, int n) {
  uint64_t p = 1;
  for (int k = 0; k < n; ++k) p *= g;
  return p;
}

// Block size: the table's bytes in its form, the framing of each plane and
// line, the key, and n identity procedures.
uint64_t table_block_size(uint32_t g, int inputs, uint32_t n, bool binary, size_t key) {
  // Four-input tables write g*g strings, one per pair of steps on the first two axes; the others
  // write g strings.
  const uint64_t planes = inputs == 4 ? static_cast<uint64_t>(g) * g : g;
  // Example: g 17, three inputs, n 3, hexadecimal, key "/RenderTable " of 13 bytes gives 29478
  // table bytes, (4+34+2+102)*17 = 2414 of framing, then 13 + 100 + 2496, so 34501 in all. The 832
  // per output covers one identity procedure of kLookupProcedureBytes.
  return power(g, inputs) * n * (binary ? 1 : 2) + (4 + 2 * g + 2 + 2 * n * g) * planes + key +
         100 + 832 * n;
}

// 1 asks for binary tokens; anything else is hexadecimal and reads back 0.
bool take_form(uint32_t* binary) {
  // Any value other than 1 is overwritten with 0, so the caller reads back which form was used.
  if (*binary == 1) return true;
  *binary = 0;
  return false;
}

// Writes v in decimal with no leading zeros, then one blank: 0 gives "0 ", 33 gives "33 "; a
// uint32_t has at most ten digits.
void append_count(TextAppender& out, uint32_t v) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.put_byte(static_cast<uint8_t>(digits[--n]));
  out.put_byte(' ');
}

// One string of `rows` rows of `row_bytes` bytes from src.
void append_string(TextAppender& out, const uint8_t* src, uint32_t rows, uint32_t row_bytes,
                   bool binary) {
  // Binary form is one token covering all rows; hexadecimal sends each row through append_hex
  // separately, then closes with "> " and a line end.
  if (binary) {
    append_bin_token(out, ByteSource::of_bytes(src), rows * row_bytes, true);
    return;
  }
  out.put("< ");
  for (uint32_t r = 0; r < rows; ++r)
    append_hex(out, ByteSource::of_bytes(src + static_cast<size_t>(r) * row_bytes), row_bytes,
               false, true);
  out.put("> ");
  out.cr();
}

// The grid sizes a writer meets: the transform builder composes three
// inputs on 17 or 33 points, four on 9 or 17 and one on 17 or 33. Anything
// else is not a composed grid, and nothing is read from it.
bool grid_size_known(int inputs, uint32_t g) {
  if (inputs == 4) return g == 9 || g == 17;
  return g == 17 || g == 33;
}

// Writes one /RenderTable (mode 0) or /Table (any other mode) entry for a 3- or 4-input grid into
// a new block whose ownership passes to *text. *length gets the bytes written and *entries is
// incremented only on success; every refusal returns before *text, *length or *entries change.
int write_table(unsigned long* context, void* state, GridFamily family, int inputs,
                uint32_t outputs, char** text, uint32_t* length, uint32_t* entries, int32_t mode,
                uint32_t* binary) {
  if (context == nullptr) return zylErrNoContext;
  if (text == nullptr || length == nullptr || entries == nullptr || binary == nullptr)
    return zylErrBadArgument;
  GridView grid;
  if (!grid_view(state, family, inputs, &grid)) return zylErrMissing;
  // The state says how big its grid is; the caller's counts and flags only
  // have to agree with it.
  const uint32_t g = grid.points, n = grid.outputs;
  if (!grid_size_known(inputs, g) || n == 0 || n > kMaxTableOutputs || n != outputs)
    return zylErrNotImplemented;
  // A /Table takes only three outputs; a render table takes one to four.
  if (mode != 0 && n != 3) return zylErrNotImplemented;
  zylContext* ctx = as_context(context);
  const bool bin = take_form(binary);
  const char* key = mode != 0 ? "/Table " : "/RenderTable ";
  const uint64_t bytes = power(g, inputs) * n;
  const uint64_t size = table_block_size(g, inputs, n, bin, std::strlen(key));
  Owned<uint8_t> converted;
  const uint8_t* table = grid.bytes;
  // 16-bit grids are narrowed through hq_byte into a temporary array; 8-bit grids are read in
  // place.
  if (grid.words != nullptr) {
    converted = ctx_new_array<uint8_t>(ctx, static_cast<size_t>(bytes));
    if (!converted) return zylErrNoMemory;
    for (uint64_t k = 0; k < bytes; ++k) converted.get()[k] = hq_byte(grid.words[k]);
    table = converted.get();
  }
  auto block = ctx_new_array<char>(ctx, static_cast<size_t>(size));
  if (!block) return zylErrNoMemory;
  // The zeroed block leaves a zero byte after the text whenever the text is shorter than the
  // block.
  std::memset(block.get(), 0, static_cast<size_t>(size));
  TextAppender out(block.get(), static_cast<uint32_t>(size));
  out.put(key);
  out.put("[ ");
  // The size array repeats g once per input, e.g. "[ 17 17 17 " for a three-input grid.
  for (int k = 0; k < inputs; ++k) append_count(out, g);
  out.cr();
  out.put("[ ");
  // A row is n*g bytes, the last axis with its outputs interleaved, and a plane is g rows; each
  // string holds one plane. With g 17 and n 3 that is 51 and 867 bytes.
  const uint32_t row = n * g;
  const uint64_t plane = static_cast<uint64_t>(row) * g;
  if (inputs == 3) {
    for (uint32_t p = 0; p < g; ++p) append_string(out, table + p * plane, g, row, bin);
  } else {
    // Four-input grids nest: one array per first-axis step, each holding g plane strings, one for
    // every second-axis step.
    for (uint32_t p = 0; p < g; ++p) {
      out.put("[ ");
      for (uint32_t q = 0; q < g; ++q)
        append_string(out, table + (static_cast<uint64_t>(p) * g + q) * plane, g, row, bin);
      out.put("] ");
    }
  }
  out.put("] ");
  // Only a render table ends with its output count and one identity procedure per output channel.
  if (mode == 0) {
    append_count(out, n);
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t written = 0;
      char identity[kLookupProcedureBytes];
      // The buffer is kLookupProcedureBytes long, the size one identity procedure takes.
      MV(genIdenLut)(identity, &written);
      out.put(identity, written);
    }
  }
  out.put("] ");
  out.put("def ");
  out.cr();
  // The appender refuses once the block would overflow and stays failed, so a size shortfall
  // returns zylErrMalformed instead of writing past the block, which its owner then frees.
  if (out.failed()) return zylErrMalformed;
  *text = block.release();
  *length = out.length();
  *entries += 1;
  return zylOK;
}

}  // namespace

// Writes a binary token head of byte 144 and a 16-bit count, low byte first (300 gives 44, 1),
// then the high byte of channel 0 of each colour.
void byte2Bin1dCRDTable(TextAppender& out, const zylExColor16* colours, uint32_t n) {
  const uint8_t head[3] = {144, static_cast<uint8_t>(n & 0xff),
                           static_cast<uint8_t>((n >> 8) & 0xff)};
  out.put(head, 3);
  for (uint32_t k = 0; k < n; ++k) out.put_byte(static_cast<uint8_t>(colours[k].channel[0] >> 8));
}

// Writes each colour's channel 0 high byte as two lower-case hex digits, with a blank after each,
// the last included, when blanks is set, and one line end after all of them when cr is set; n of 0
// with cr writes only the line end.
void byte2Str1dCRDTable(TextAppender& out, const zylExColor16* colours, uint32_t n, bool blanks,
                        bool cr) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t v = static_cast<uint8_t>(colours[k].channel[0] >> 8);
    const char text[3] = {kDigits[v >> 4], kDigits[v & 15], ' '};
    out.put(text, blanks ? 3 : 2);
  }
  if (cr) out.cr();
}

// Frames the table between the lookup procedure's head and tail; form 1 writes the binary token,
// any other form a hexadecimal string on its own line.
void make1dCrdData(TextAppender& out, const zylExColor16* colours, uint32_t n, int form) {
  append_lookup_head(out);
  if (form == 1) {
    byte2Bin1dCRDTable(out, colours, n);
  } else {
    out.put("< ");
    out.cr();
    byte2Str1dCRDTable(out, colours, n, false, true);
    out.put("> ");
  }
  append_lookup_tail(out);
}

// Sample i is i/32 of the D50 white (96.42, 100, 82.49): i 0 is black, i 16 half the white, i 32
// the white itself.
void gray_axis_sample(int i, float xyz[3]) {
  const float t = static_cast<float>(i) * 0.03125f;
  xyz[0] = t * 96.42f;
  xyz[1] = t * 100.0f;
  xyz[2] = t * 82.49f;
}

// Builds a colorimetric-to-device transform of the profile for the intent, sends kGrayAxisSamples
// neutral XYZ samples through it in place, and disposes the transform whatever the conversion
// returned; the conversion's code is returned.
int sample_gray_axis(unsigned long* context, zylProfile* profile, uint32_t flags,
                     uint16_t intent, zylExColor16 colours[kGrayAxisSamples]) {
  if (context == nullptr) return zylErrMissing;
#if TW_LEGACY
  // The legacy build has no colorimetric-to-device conversion to sample
  // through.
  (void)profile, (void)flags, (void)intent, (void)colours;
  return zylErrNotImplemented;
#else
  // The default viewing condition: no adaptation model, surround 1, white
  // mix 1, the D50 white, adaptation word 1 and every private mode unset.
  viewingCondition record{};
  record.camInfo.surround = 1;
  record.camInfo.whiteMix = 1.0f;
  record.white[0] = 96.42f;
  record.white[1] = 100.0f;
  record.white[2] = 82.49f;
  record.tableModel = 1;
  for (uint32_t& mode : record.privMode) mode = 0xFFFFFFFFu;
  unsigned char* xform = nullptr;
  int rc = ZYL_CreateColorimetricToDeviceColorsHdl(context, profile, &xform, nullptr, 0, flags,
                                                   intent, &record);
  if (rc != zylOK) return rc;
  for (int i = 0; i < kGrayAxisSamples; ++i) {
    // Each record is cleared before its float values are set, so no channel carries leftovers into
    // the conversion.
    std::memset(&colours[i], 0, sizeof colours[i]);
    gray_axis_sample(i, colours[i].floatValue);
  }
  // Source and destination are the same array: the device values overwrite the XYZ samples.
  rc = xformColorimetric2DeviceColors(context, xform, colours, colours, nullptr,
                                      kGrayAxisSamples, 0, -1, 0);
  ZYL_DisposeXform(as_context(context), reinterpret_cast<zylXformOperType*>(xform));
  return rc;
#endif
}

// Samples the gray axis once and appends the same lookup procedure three times; a sampling failure
// returns before anything is appended.
int make1dCrdGrayAxis(unsigned long* context, zylProfile* profile, uint32_t flags,
                      uint16_t intent, TextAppender& out, int form) {
  if (context == nullptr) return zylErrMissing;
  auto colours = ctx_new_array<zylExColor16>(as_context(context), kGrayAxisSamples);
  if (!colours) return zylErrNoMemory;
  std::memset(colours.get(), 0, sizeof(zylExColor16) * kGrayAxisSamples);
  const int rc = sample_gray_axis(context, profile, flags, intent, colours.get());
  if (rc != zylOK) return rc;
  for (int k = 0; k < 3; ++k) make1dCrdData(out, colours.get(), kGrayAxisSamples, form);
  return zylOK;
}

namespace {

constexpr char kDecodeClampHigh[] = "1 index 1 index ge { exch pop } { pop } ifelse ";

// Mode 0 writes three gray-axis lookup procedures through the mapping and does not read state; any
// other mode writes a /DecodeA procedure from the first entry of each node of the one-input grid.
// Only the /DecodeA path adds to *entries.
int write_one_input(unsigned long* context, void* state, GridFamily family, uint32_t flags,
                    uint32_t outputs, char** text, uint32_t* length, uint32_t* entries,
                    int32_t mode, uint32_t* binary, uint32_t dst_space,
                    zylProfileMapping* mapping) {
  if (context == nullptr) return zylErrNoContext;
  if (text == nullptr || length == nullptr || entries == nullptr || binary == nullptr)
    return zylErrBadArgument;
  zylContext* ctx = as_context(context);
  if (mode == 0) {
    if (mapping == nullptr) return zylErrMissing;
    // Three procedures of 33 entries: the pieces, the framing and the
    // table in hexadecimal.
    uint32_t pieces = 0;
    for (int k = 0; k < 5; ++k) pieces += static_cast<uint32_t>(std::strlen(lookup_piece(k)));
    // Per procedure: the five pieces' lengths, 16 bytes of framing and two hex digits per sample,
    // times three procedures.
    const uint32_t size = 3 * (pieces + 16 + 2 * kGrayAxisSamples);
    auto block = ctx_new_array<char>(ctx, size);
    if (!block) return zylErrNoMemory;
    std::memset(block.get(), 0, size);
    TextAppender out(block.get(), size);
#if TW_LEGACY
    // The legacy build runs the axis through a chain of its own and writes
    // hexadecimal procedures only.
    uint16_t pixels[4 * kGrayAxisSamples];
    bool eleven_bit = false;
    const int rc = sample_gray_axis_chain(context, mapping, flags, pixels, &eleven_bit);
    if (rc != zylOK) return rc;
    *binary = 0;
    // The legacy output is hexadecimal only, so *binary reads back 0.
    for (int k = 0; k < 3; ++k) {
      char procedure[kLookupProcedureBytes];
      uint32_t written = 0;
      if (eleven_bit)
        MV(genIdenLut1DHQ)(reinterpret_cast<uint8_t*>(procedure), &written, pixels,
                           kGrayAxisSamples);
      else
        MV(genIdenLut1D)(procedure, &written, pixels, kGrayAxisSamples);
      out.put(procedure, written);
    }
#else
    const bool bin = take_form(binary);
    const int rc = make1dCrdGrayAxis(context, mapping->profile, flags,
                                     mapping->requestedIntent, out, bin ? 1 : 0);
    if (rc != zylOK) return rc;
#endif
    if (out.failed()) return zylErrMalformed;
    *text = block.release();
    *length = out.length();
    return zylOK;
  }
  GridView grid;
  if (!grid_view(state, family, 1, &grid)) return zylErrMissing;
  const uint32_t g = grid.points;
  // The nodes of a one-input grid are three entries: a grid of another
  // width has no /DecodeA form.
  if (!grid_size_known(1, g) || grid.outputs != 3 || outputs != 3) return zylErrNotImplemented;
  const bool bin = take_form(binary);
  auto bytes = ctx_new_array<uint8_t>(ctx, g);
  if (!bytes) return zylErrNoMemory;
  // With a Lab destination the first node entry is an L* code turned into a Y byte; otherwise the
  // entry itself is used, with 16-bit values narrowed by hq_byte.
  const bool lab = dst_space == kSpaceLab;
  for (uint32_t k = 0; k < g; ++k) {
    if (grid.bytes != nullptr) {
      // Only entry 0 of each three-entry node is written; the other two are skipped.
      const uint8_t v = grid.bytes[3 * k];
      bytes.get()[k] = lab ? l_star_byte(grid.l_star_to_y, v) : v;
    } else {
      const uint16_t v = grid.words[3 * k];
      bytes.get()[k] = lab ? l_star_byte_hq(grid.l_star_to_y, grid.l_star_codes, v) : hq_byte(v);
    }
  }
  // The size reuses the table formula with three outputs, which leaves room beyond the g bytes
  // actually written.
  const uint64_t size = table_block_size(g, 1, 3, bin, std::strlen("/DecodeA "));
  auto block = ctx_new_array<char>(ctx, static_cast<size_t>(size));
  if (!block) return zylErrNoMemory;
  std::memset(block.get(), 0, static_cast<size_t>(size));
  TextAppender out(block.get(), static_cast<uint32_t>(size));
  out.put("/DecodeA ");
  out.cr();
  out.put(lookup_piece(0));
  out.cr();
  // Piece 1 is not written here; kDecodeClampHigh stands between piece 0's line and the table.
  out.put(kDecodeClampHigh);
  if (bin) {
    append_bin_token(out, ByteSource::of_bytes(bytes.get()), g, true);
  } else {
    out.put("< ");
    out.cr();
    append_hex(out, ByteSource::of_bytes(bytes.get()), g, false, true);
    out.put("> ");
  }
  out.put(lookup_piece(2));
  out.put(lookup_piece(3));
  out.put(lookup_piece(4));
  out.put("def ");
  out.cr();
  if (out.failed()) return zylErrMalformed;
  *text = block.release();
  *length = out.length();
  *entries += 1;
  return zylOK;
}

}  // namespace

}  // namespace tw::postscript

using tw::postscript::GridFamily;

// The grid size and output count come from the state; the flags and the
// caller's input count only name the table the driver expects.
int MV(genPS2fromXform)(unsigned long* context, void* state, uint32_t, uint32_t,
                        uint32_t outputs, char** text, uint32_t* length, uint32_t* entries,
                        int32_t mode, uint32_t* binary) {
  // The caller's flags and input count are ignored; the family and input count fixed here decide
  // how state is cast.
  return tw::postscript::write_table(context, state, GridFamily::kUniform8, 3, outputs, text,
                                     length, entries, mode, binary);
}

int MV(genPS2fromXformHQ)(unsigned long* context, void* state, uint32_t, uint32_t,
                          uint32_t outputs, char** text, uint32_t* length, uint32_t* entries,
                          int32_t mode, uint32_t* binary) {
  return tw::postscript::write_table(context, state, GridFamily::kUniform16, 3, outputs, text,
                                     length, entries, mode, binary);
}

int MV(genPS2fromXform4D)(unsigned long* context, void* state, uint32_t, uint32_t,
                          uint32_t outputs, char** text, uint32_t* length, uint32_t* entries,
                          int32_t mode, uint32_t* binary) {
  return tw::postscript::write_table(context, state, GridFamily::kUniform8, 4, outputs, text,
                                     length, entries, mode, binary);
}

int MV(genPS2fromXform4DHQ)(unsigned long* context, void* state, uint32_t, uint32_t,
                            uint32_t outputs, char** text, uint32_t* length, uint32_t* entries,
                            int32_t mode, uint32_t* binary) {
  return tw::postscript::write_table(context, state, GridFamily::kUniform16, 4, outputs, text,
                                     length, entries, mode, binary);
}

// write_one_input reads flags only in mode 0, where it samples the gray axis.
int MV(genPS2fromXform1D)(unsigned long* context, void* state, uint32_t flags, uint32_t,
                          uint32_t outputs, char** text, uint32_t* length, uint32_t* entries,
                          int32_t mode, uint32_t* binary, uint32_t dstSpace,
                          zylProfileMapping* mapping) {
  return tw::postscript::write_one_input(context, state, GridFamily::kUniform8, flags, outputs,
                                         text, length, entries, mode, binary, dstSpace, mapping);
}

int MV(genPS2fromXform1DHQ)(unsigned long* context, void* state, uint32_t flags, uint32_t,
                            uint32_t outputs, char** text, uint32_t* length, uint32_t* entries,
                            int32_t mode, uint32_t* binary, uint32_t dstSpace,
                            zylProfileMapping* mapping) {
  return tw::postscript::write_one_input(context, state, GridFamily::kUniform16, flags, outputs,
                                         text, length, entries, mode, binary, dstSpace, mapping);
}

// Rewrites the first entry of each three-entry node in place with its Y byte; count is in nodes,
// so nodes must hold 3*count bytes.
void MV(genPS2L2y)(uint8_t* nodes, const uint16_t* table, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k)
    nodes[3 * k] = tw::postscript::l_star_byte(table, nodes[3 * k]);
}

void MV(genPS2L2yHQ)(uint16_t* nodes, const uint16_t* table, uint32_t count) {
  // The byte goes to the low byte of the entry, whatever the host's order.
  for (uint32_t k = 0; k < count; ++k) {
    // The table length is fixed at kHQLStarCodes here, and the high byte of each entry is kept.
    const uint8_t y = tw::postscript::l_star_byte_hq(table, tw::interp::kHQLStarCodes, nodes[3 * k]);
    nodes[3 * k] = static_cast<uint16_t>((nodes[3 * k] & 0xff00u) | y);
  }
}
