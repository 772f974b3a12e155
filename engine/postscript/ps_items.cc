// Construction-list items to dictionary entries.
#include "postscript/ps_emit.h"
#include "postscript/ps_fragments.h"
#include "postscript/ps_generate.h"

using tw::postscript::emit_block;
using tw::postscript::Side;
using tw::postscript::TableView;
using tw::postscript::TextAppender;

namespace {

// Any non-zero mode selects the decoding side and zero the encoding side; every item writer below
// maps its mode through here.
Side side_of(int32_t mode) { return mode != 0 ? Side::kDecode : Side::kEncode; }

// Precision words hold bits, or ten times them until the precision pass
// has resolved them.
uint16_t bits_of(uint16_t precision, uint16_t entry_bytes) {
  // One-byte entries are always 8 bits, whatever the word says. A value of 10 or more is read as
  // ten times the bits, so 120 gives 12. Anything still outside 1..16 falls back to 16, such as 0,
  // or 170, which gives 17 after dividing.
  if (entry_bytes == 1) return 8;
  if (precision >= 10) precision = static_cast<uint16_t>(precision / 10);
  return precision >= 1 && precision <= 16 ? precision : 16;
}

}  // namespace

int MV(createPS2GammaModel)(unsigned long* context, gammaDataType* g, char** text,
                            uint32_t* length, uint32_t* entries, int32_t mode) {
  // A null context is reported before a null record, so when both are null the result is
  // zylErrNoContext; every writer here keeps that order.
  if (context == nullptr) return zylErrNoContext;
  if (g == nullptr) return zylErrBadArgument;
  return emit_block(context, text, length, entries, [&](TextAppender& out, uint32_t* n) {
    return tw::postscript::append_gamma(out, {g->channels, g->gamma, g->curveType, g->params},
                                        side_of(mode), n);
  });
}

int MV(createPS2MtrxModel)(unsigned long* context, mtrxDataType* m, char** text,
                           uint32_t* length, uint32_t* entries, int32_t mode) {
  if (context == nullptr) return zylErrNoContext;
  if (m == nullptr) return zylErrBadArgument;
  TableView curves;
  // Without an input curve, the default view is passed on. With one, the curve holds 2^bits
  // two-byte entries for each of three channels: a curvePrecision of 120 gives 12 bits and 4096
  // entries a channel.
  if (m->inputCurve != nullptr) {
    const uint16_t bits = bits_of(m->curvePrecision, 2);
    curves = TableView{m->inputCurve, 1u << bits, 2, 3, bits};
  }
  return emit_block(context, text, length, entries, [&](TextAppender& out, uint32_t* n) {
    return tw::postscript::append_matrix(out, {m->matrix, m->gamma, m->curveType, m->params, curves},
                                         side_of(mode), n);
  });
}

int MV(createPS2UpdtModel)(unsigned long* context, updtDataType* u, char** text,
                           uint32_t* length, uint32_t* entries, int32_t mode) {
  if (context == nullptr) return zylErrNoContext;
  if (u == nullptr) return zylErrBadArgument;
  // After the precision pass a table holds 2^inPrecision 16-bit entries per
  // channel of outPrecision-bit values, whatever its record said of the
  // curve it was made from.
  if (u->inPrecision < 8 || u->inPrecision > 16) return zylErrMalformed;
  // An inPrecision of 10 gives 1024 entries a channel; the range check above keeps the shift
  // between 256 and 65536 entries.
  const TableView t{u->table, 1u << u->inPrecision, 2, u->channels,
                    bits_of(u->outPrecision, 2)};
  return emit_block(context, text, length, entries, [&](TextAppender& out, uint32_t* n) {
    return tw::postscript::append_table(out, t, side_of(mode), n);
  });
}

int MV(createPS2GrayModel)(unsigned long* context, grayDataType* /*grayData*/, char** text,
                           uint32_t* length, uint32_t* entries, int32_t mode) {
  if (context == nullptr) return zylErrNoContext;
  // The gray record is never read, so the text depends on the side alone.
  return emit_block(context, text, length, entries, [&](TextAppender& out, uint32_t* n) {
    tw::postscript::append_gray(out, side_of(mode), n);
    return 0;
  });
}

int MV(genPS2FromXformList)(unsigned long* context, zylXfromItemType* item, char** text,
                            uint32_t* length, uint32_t* entries, int32_t mode) {
  if (context == nullptr) return zylErrNoContext;
  if (item == nullptr) return zylErrBadArgument;
  // Only four kinds reach a writer, and each is handed the union member that matches its kind.
  switch (item->kind) {
    case tw::xform::kKindMatrix:
      return MV(createPS2MtrxModel)(context, &item->data.mtrx, text, length, entries, mode);
    case tw::xform::kKindGamma:
      return MV(createPS2GammaModel)(context, &item->data.gamma, text, length, entries, mode);
    case tw::xform::kKindTable:
      return MV(createPS2UpdtModel)(context, &item->data.updt, text, length, entries, mode);
    case tw::xform::kKindGray:
      return MV(createPS2GrayModel)(context, &item->data.gray, text, length, entries, mode);
    // These kinds are known to the list but are turned away as unsupported (1180), not as kinds
    // without a writer.
    case tw::xform::kKindColorWarp:
    case tw::xform::kKindCMY2HLS:
    case tw::xform::kKindHLS2RGB:
    case tw::xform::kKindMatrixGamut:
      return zylErrUnsupported;
    default:
      // Kinds up to the CIECAM97s chain have no writer (1200); kinds after
      // it, and numbers no kind has, are not supported (1180).
      return tw::xform::kind_info(item->kind) != nullptr && item->kind <= tw::xform::kKindCam97
                 ? zylErrCancelled
                 : zylErrUnsupported;
  }
}
