// Headers, curve procedures, matrix, table, gray and Lab/XYZ fragments.
#include "postscript/ps_fragments.h"

#include "zyl_result.h"

namespace tw::postscript {

namespace {

constexpr char kWhitePoint[] = "/WhitePoint [ 0.9642 1.0 0.8249 ] def ";
constexpr char kRangeLMN[] = "/RangeLMN [ 0.0 2.0 0.0 2.0 0.0 2.0 ] def ";
constexpr char kGrayMatrixABC[] = "/MatrixABC [0.0 0.0 0.0 1.0 1.0 1.0 0.0 0.0 0.0] def ";
constexpr char kMatrixA[] = "/MatrixA [ 0.9642 1.0 0.8249 ] def ";
// Clamp to 0..1, as in the lookup procedures.
constexpr char kClampLow[] = "{ 1.0 0.0 3 -1 roll 1 index 1 index le { exch pop} { pop } ifelse ";
// kClampHigh continues the procedure that kClampLow opens with "{". The caller appends the scaling
// and the closing "} bind".
constexpr char kClampHigh[] = "1 index 1 index ge { exch pop } { pop } ifelse ";

// Five decimal places are used for curve parameters and matrix cells. The 0 and 2 bounds of
// RangeLMN use two places.
constexpr int kPlaces = 5;
constexpr int kRangePlaces = 2;

void num(TextAppender& out, float v) { append_fixed(out, v, kPlaces); }

// Decode side: the ICC parametric curve of type 0..4.
int append_decode_curve(TextAppender& out, uint16_t type, float g, const float* p) {
  // All six parameters are read whatever the type, so params must point to six floats even for
  // type 0.
  const float a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5];
  out.put("{ ");
  switch (type) {
    case 0:
      num(out, g), out.put(" exp ");
      break;
    case 1:
    case 2: {
      // For types 1 and 2, the threshold is where a*x+b reaches zero, computed in float. For
      // example, a=2.0 and b=-0.5 give t=0.25.
      const float t = -b / a;
      out.put("dup "), num(out, t), out.put(" ge "), out.put("{ "), num(out, a), out.put(" mul ");
      num(out, b), out.put(" add "), num(out, g), out.put(" exp ");
      // At or above t, type 1 yields (a*x+b)^g. Below t, "0.0 exch pop" replaces the input with 0.
      // Type 2 adds c above t and yields c below it.
      if (type == 1) {
        out.put(" }"), out.put("{ 0.0 exch pop } "), out.put(" ifelse ");
      } else {
        num(out, c), out.put(" add "), out.put(" }"), out.put("{ "), num(out, c);
        out.put(" exch pop "), out.put("} ifelse ");
      }
      break;
    }
    case 3:
    case 4:
      // For types 3 and 4, the threshold is d itself. Above it the result is (a*x+b)^g, plus e for
      // type 4. Below it the result is c*x, plus f for type 4.
      out.put("dup "), num(out, d), out.put(" ge "), out.put("{ "), num(out, a), out.put(" mul ");
      num(out, b), out.put(" add "), num(out, g), out.put(" exp ");
      if (type == 4) num(out, e), out.put(" add ");
      out.put(" }"), out.put("{ "), num(out, c), out.put(" mul ");
      if (type == 4) num(out, f), out.put(" add ");
      out.put("} ifelse ");
      break;
    default:
      // An unknown type returns after "{ " has already been appended. emit_block returns this code
      // from the measuring pass, before it allocates anything.
      return zylErrMalformed;
  }
  out.put("} bind ");
  return 0;
}

// Encode side: the inverse of the curve of type 0..4; the exponent is
// already the inverse one.
int append_encode_curve(TextAppender& out, uint16_t type, float g, const float* p) {
  const float a = p[0], b = p[1], c = p[2], d = p[3], e = p[4], f = p[5];
  out.put("{ ");
  switch (type) {
    case 0:
      num(out, g), out.put(" exp ");
      break;
    case 1:
      // Type 1 has no branch: the inverse is (y^g - b)/a over the whole input.
      num(out, g), out.put(" exp "), num(out, b), out.put(" sub "), num(out, a), out.put(" div ");
      break;
    case 2:
      // At or above c, the result is ((y-c)^g - b)/a. Below c, the result is 0.
      out.put("dup "), num(out, c), out.put(" ge "), out.put("{ "), num(out, c), out.put(" sub ");
      num(out, g), out.put(" exp "), num(out, b), out.put(" sub "), num(out, a), out.put(" div ");
      out.put(" }"), out.put("{ 0.0 exch pop } "), out.put(" ifelse ");
      break;
    case 3:
    case 4: {
      // The threshold is moved to the output side: the linear segment reaches c*d at x=d, plus f
      // for type 4. For example, c=0.5, d=0.2 and f=0.1 give t=0.2.
      const float t = type == 3 ? c * d : c * d + f;
      out.put("dup "), num(out, t), out.put(" ge "), out.put("{ ");
      if (type == 4) num(out, e), out.put(" sub ");
      num(out, g), out.put(" exp "), num(out, b), out.put(" sub "), num(out, a), out.put(" div ");
      out.put(" }"), out.put("{ ");
      if (type == 4) num(out, f), out.put(" sub ");
      num(out, c), out.put(" div "), out.put("} ifelse ");
      break;
    }
    default:
      return zylErrMalformed;
  }
  out.put("} bind ");
  return 0;
}

}  // namespace

int append_curve(TextAppender& out, const CurveView& curve, Side side) {
  return side == Side::kDecode ? append_decode_curve(out, curve.type, curve.gamma, curve.params)
                               : append_encode_curve(out, curve.type, curve.gamma, curve.params);
}

void append_cs_header(TextAppender& out, uint32_t entries, bool table, uint32_t channels) {
  out.put("[ ");
  if (table) {
    // With a table, 4 channels give DEFG, 3 give DEF and any other count gives A. Without a table,
    // only 1 channel gives A and every other count gives ABC.
    out.put(channels == 4 ? "/CIEBasedDEFG " : channels == 3 ? "/CIEBasedDEF " : "/CIEBasedA ");
  } else {
    out.put(channels == 1 ? "/CIEBasedA " : "/CIEBasedABC ");
  }
  // The size is announced as a byte; Level 2 dictionaries grow past it.
  const uint8_t size = static_cast<uint8_t>(entries + 1);
  // The +1 counts the WhitePoint entry written below. The cast wraps modulo 256, so 255 fragment
  // entries announce 0.
  append_decimal_bytes(out, ByteSource::of_bytes(&size), 1, true, false);
  out.put("dict "), out.put("dup "), out.put("begin "), out.cr();
  out.put(kWhitePoint), out.cr();
}

namespace {

// At least two digits are written: values below 10 get a leading zero, and larger values keep
// every digit. For example, 7 gives "07" and 2024 gives "2024". Ten characters hold any uint32_t.
void two_digits(TextAppender& out, uint32_t v) {
  if (v < 10) out.put_byte('0');
  char text[10];
  int n = 0;
  do {
    text[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.put_byte(static_cast<uint8_t>(text[--n]));
}

}  // namespace

void append_crd_header(TextAppender& out, uint32_t entries, const uint16_t date[6]) {
  // The +6 counts this header's own entries: ColorRenderingType, CreationDate, WhitePoint,
  // MatrixPQR, TransformPQR and RangePQR.
  const uint8_t size = static_cast<uint8_t>(entries + 6);
  append_decimal_bytes(out, ByteSource::of_bytes(&size), 1, true, false);
  out.put("dict "), out.put("dup "), out.put("begin "), out.cr();
  out.put("/ColorRenderingType 1 def "), out.cr();
  out.put("/CreationDate (");
  // Two-digit years from old headers: 0..89 are this century's, 90..99 the
  // last one's. Other years are written as they stand.
  uint32_t year = date[0];
  if (year < 90) {
    out.put("20"), two_digits(out, year);
  } else if (year < 100) {
    out.put("19"), two_digits(out, year);
  } else {
    two_digits(out, year);
  }
  // Month, day, hour, minute and second follow, each as two digits. For example, {5,3,9,14,7,2}
  // gives "20050309140702".
  for (int k = 1; k < 6; ++k) two_digits(out, date[k]);
  out.put(") def"), out.cr();
  out.put(kWhitePoint), out.cr();
  out.put("/MatrixPQR [ 0.40024 -0.22630 0.0 0.70760 1.16532 0.0 -0.08081 0.04570 0.91822 ] def ");
  out.cr();
  // Von Kries in PQR: each component scaled by the ratio of the whites.
  out.put("/TransformPQR [ { 4 index 3 get div 2 index 3 get mul 4 {exch pop} repeat } bind ");
  out.cr();
  out.put(" { 4 index 4 get div 2 index 4 get mul 4 {exch pop} repeat } bind ");
  out.cr();
  out.put(" { 4 index 5 get div 2 index 5 get mul 4 {exch pop} repeat } bind ] def ");
  out.cr();
  out.put("/RangePQR [ 0.0 2.0 0.0 2.0 0.0 2.0 ] def "), out.cr();
}

int append_gamma(TextAppender& out, const GammaView& g, Side side, uint32_t* entries) {
  // A one-channel item written for the rendering side repeats its curve:
  // the other two channels of its record hold no curve.
  auto curve = [&](int ch) -> int {
    // A one-channel item reads its channel-0 curve for every channel index it is asked for.
    const int c = g.channels == 1 ? 0 : ch;
    uint16_t type = g.curve_type[c];
    if (side == Side::kEncode) {
      // On the encode side, only types carrying the inverse flag are accepted, and the flag is
      // stripped: 0x8001 becomes type 1. A result above 4 is rejected by append_curve.
      if (type < kInverseCurve) return zylErrMalformed;
      type = static_cast<uint16_t>(type - kInverseCurve);
    }
    return append_curve(out, CurveView{type, g.gamma[c], g.params[c]}, side);
  };
  int rc = 0;
  // Only decoding one channel writes a single /DecodeA procedure. Encoding one channel writes a
  // three-procedure array of copies of that curve.
  if (side == Side::kDecode && g.channels == 1) {
    out.put("/DecodeA ");
    if ((rc = curve(0)) != 0) return rc;
  } else {
    out.put(side == Side::kDecode ? "/DecodeABC " : "/EncodeABC "), out.put("[ ");
    for (int ch = 0; ch < 3; ++ch)
      if ((rc = curve(ch)) != 0) return rc;
    out.put("] ");
  }
  out.put("def "), out.cr();
  *entries += 1;
  return 0;
}

bool table_bytes(const TableView& t, uint32_t channel, uint8_t out[256]) {
  // A missing table, fewer than 256 entries per channel, a channel out of range, or an entry width
  // other than 1 or 2 bytes all give false, leaving out untouched.
  if (t.table == nullptr || t.entries < 256 || channel >= t.channels) return false;
  if (t.entry_bytes != 1 && t.entry_bytes != 2) return false;
  // The channel runs lie one after another, so channel c starts at c*entries.
  const size_t base = static_cast<size_t>(channel) * t.entries;
  auto entry = [&](size_t k) -> uint32_t {
    return t.entry_bytes == 1 ? static_cast<const uint8_t*>(t.table)[base + k]
                              : static_cast<const uint16_t*>(t.table)[base + k];
  };
  // A value_bits of 0 or above 16 is treated as 16.
  const uint32_t bits = t.value_bits == 0 || t.value_bits > 16 ? 16 : t.value_bits;
  // Only an exact 256-entry table of 8-bit values is copied entry by entry, keeping the low byte
  // of each.
  if (t.entries == 256 && bits <= 8) {
    for (size_t k = 0; k < 256; ++k) out[k] = static_cast<uint8_t>(entry(k) & 0xff);
    return true;
  }
  const uint32_t max_in = (1u << bits) - 1;
  for (size_t k = 0; k < 256; ++k) {
    // Output k takes the nearest entry to k*(entries-1)/255. For 2048 entries, k=1 reads entry 8
    // and k=255 reads entry 2047.
    const size_t i = (k * (t.entries - 1) + 127) / 255;
    uint32_t v = entry(i);
    if (v > max_in) v = max_in;
    // The value is clamped, then rounded to 0..255. With 11 bits, max_in is 2047, so v=1024 gives
    // (261120+1023)/2047 = 128. Because v is at most 65535, v*255 fits in 32 bits.
    out[k] = static_cast<uint8_t>((v * 255u + max_in / 2) / max_in);
  }
  return true;
}

namespace {

int append_table_procedure(TextAppender& out, const TableView& t, uint32_t channel,
                           bool trailing_cr) {
  uint8_t bytes[256];
  if (!table_bytes(t, channel, bytes)) return zylErrMalformed;
  append_lookup_procedure(out, ByteSource::of_bytes(bytes), 256, true, true, trailing_cr);
  return 0;
}

}  // namespace

int append_matrix(TextAppender& out, const MatrixView& m, Side side, uint32_t* entries) {
  const char* key = side == Side::kDecode ? "/DecodeABC " : "/EncodeABC ";
  const double g0 = m.gamma[0];
  // Only gamma[0] is tested: a value within 0.001 of -1.0 skips all three analytic curves.
  if (g0 < -1.001 || g0 > -0.999) {
    out.put(key), out.put("[ ");
    for (int ch = 0; ch < 3; ++ch) {
      int rc = append_curve(out, CurveView{m.curve_type[ch], m.gamma[ch], m.params[ch]}, side);
      if (rc != 0) return rc;
    }
    out.put("] "), out.put("def "), out.cr();
    *entries += 1;
  }
  // Every channel 0..2 must pass table_bytes, so a curve table here needs at least three channels.
  if (m.curves.table != nullptr) {
    out.put(key), out.put("[ ");
    for (uint32_t ch = 0; ch < 3; ++ch) {
      int rc = append_table_procedure(out, m.curves, ch, true);
      if (rc != 0) return rc;
    }
    out.put("] "), out.put("def "), out.cr();
    *entries += 1;
  }
  // The matrix is written column by column, so the first three numbers are m[0][0], m[1][0] and
  // m[2][0].
  out.put("/MatrixABC "), out.put("[ ");
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) num(out, m.matrix[row][col]), out.put(" ");
  out.put("] "), out.put("def "), out.cr();
  out.put("/RangeLMN "), out.put("[ ");
  for (int k = 0; k < 3; ++k) {
    append_fixed(out, 0.0f, kRangePlaces), out.put(" ");
    append_fixed(out, 2.0f, kRangePlaces), out.put(" ");
  }
  out.put("] "), out.put("def "), out.cr();
  *entries += 2;
  return 0;
}

int append_table(TextAppender& out, const TableView& t, Side side, uint32_t* entries) {
  // Only 1 or 3 channels are accepted. Encoding a one-channel table repeats channel 0 three times.
  if (t.channels != 1 && t.channels != 3) return zylErrMalformed;
  int rc = 0;
  if (side == Side::kDecode && t.channels == 1) {
    out.put("/DecodeA ");
    if ((rc = append_table_procedure(out, t, 0, false)) != 0) return rc;
  } else {
    out.put(side == Side::kDecode ? "/DecodeABC " : "/EncodeABC "), out.put("[ ");
    for (uint32_t ch = 0; ch < 3; ++ch)
      if ((rc = append_table_procedure(out, t, t.channels == 1 ? 0 : ch, true)) != 0) return rc;
    out.put("] ");
  }
  out.put("def "), out.cr();
  *entries += 1;
  return 0;
}

void append_gray(TextAppender& out, Side side, uint32_t* entries) {
  // The encode side gets a three-by-three MatrixABC, the decode side a one-input MatrixA. Either
  // way, two entries are written.
  out.put(side == Side::kEncode ? kGrayMatrixABC : kMatrixA), out.cr();
  out.put(kRangeLMN), out.cr();
  *entries += 2;
}

void append_lab2xyz(TextAppender& out, uint32_t* entries) {
  out.put("/DecodeABC "), out.put("[ ");
  // Each procedure clamps its input, then scales it: the first to (100x+16)/116, the second and
  // third to 255x-128.
  out.put(kClampLow), out.cr(), out.put(kClampHigh), out.put(" 100 mul 16 add 116 div } bind  ");
  out.cr();
  out.put(kClampLow), out.cr(), out.put(kClampHigh), out.put(" 255 mul 128 sub } bind ");
  out.cr();
  out.put(kClampLow), out.cr(), out.put(kClampHigh), out.put(" 255 mul 128 sub } bind ");
  out.put("] "), out.put("def "), out.cr();
  // Four entries are written here: DecodeABC, MatrixABC, RangeLMN and DecodeLMN.
  out.put("/MatrixABC [ 1 1 1 0.002 0 0 0 0 -0.005 ] def "), out.cr();
  out.put(kRangeLMN), out.cr();
  out.put("/DecodeLMN "), out.put("[ ");
  // Each procedure cubes values above 0.206897, otherwise subtracts 0.1379310 and divides by
  // 7.787. It then multiplies by the matching WhitePoint component.
  out.put("{ dup 0.206897 gt { 3 exp } {0.1379310 sub 7.787 div} ifelse 0.9642 mul } bind ");
  out.cr();
  out.put("{ dup 0.206897 gt { 3 exp } {0.1379310 sub 7.787 div} ifelse 1.0 mul } bind ");
  out.cr();
  out.put("{ dup 0.206897 gt { 3 exp } {0.1379310 sub 7.787 div} ifelse 0.8249 mul } bind ");
  out.put("] "), out.put("def "), out.cr();
  *entries += 4;
}

void append_lab2xyz_1d(TextAppender& out, uint32_t* entries) {
  out.put(kMatrixA), out.cr();
  out.put(kRangeLMN), out.cr();
  *entries += 2;
}

void append_xyz2lab(TextAppender& out, uint32_t* entries) {
  out.put(kRangeLMN), out.cr();
  out.put("/EncodeLMN "), out.put("[ ");
  // Each procedure divides by the matching WhitePoint component. It then takes the cube root above
  // 0.008856, otherwise applies the linear 7.787x+0.1379310.
  out.put("{ 0.9642 div dup 0.008856 le {7.787 mul 0.1379310 add} {1 3 div exp} ifelse} bind ");
  out.put("{ 1.00 div dup 0.008856 le {7.787 mul 0.1379310 add} {1 3 div exp} ifelse} bind ");
  out.put("{ 0.8249 div dup 0.008856 le {7.787 mul 0.1379310 add} {1 3 div exp} ifelse} bind ");
  out.put("] "), out.put("def "), out.cr();
  out.put("/MatrixABC [ 0 1 0 1 -1 1 0 0 -1 ] def "), out.cr();
  out.put("/EncodeABC [ { 116 mul 16 sub 100 div } bind { 500 mul 128 add 255 div } bind "
          "{ 200 mul 128 add 255 div } bind ] def ");
  out.cr();
  *entries += 4;
}

void append_xyz2lab_1d(TextAppender& out, uint32_t* entries) {
  out.put(kRangeLMN), out.cr();
  // The count of 3 includes /EncodeABC, even though its array is left open here.
  out.put(kGrayMatrixABC), out.cr();
  // The array stays open: the rendering driver closes it after the
  // one-output procedures.
  out.put("/EncodeABC "), out.put("[ "), out.cr();
  *entries += 3;
}

}  // namespace tw::postscript
