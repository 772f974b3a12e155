/*
 * Turns printer paper and option names into numbers. paperNameToCode, paperCodeToSizeId and
 * namedValue walk their table to its end row, comparing names with exact case or the code's low 16
 * bits. getPaperMetrics instead indexes paperMetricsTable by code, which the static_assert below
 * keeps in step with kMaxPaperCode. mediaSizeToPaperName first tries the media names, ignoring
 * case, then parses a custom size against the custom-size rows. Both of those tables give names
 * that appear in paperNameConvTable, so the caller can then look up a code.
 */
#include "paper_tables.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>


extern "C" {

// Codes run from 1 to 32 but skip 8, so no name gives code 8, even though it has a metrics row.
const PaperNameRow paperNameConvTable[] = {
    {"A3", 1},           {"A4", 2},           {"A5", 3},           {"A6", 4},
    {"Postcard", 5},     {"B4", 6},           {"B5", 7},           {"Letter", 9},
    {"Legal", 10},       {"Ledger", 11},      {"Executive", 12},   {"jenv_you4", 13},
    {"jenv_kaku2", 14},  {"4x_postcard", 15}, {"dbl_postcard", 16}, {"jenv_chou3", 17},
    {"SRA3", 18},        {"12x18", 19},       {"13x19", 20},       {"jenv_you2", 21},
    {"Com10", 22},       {"Monarch", 23},     {"Envelope_C5", 24}, {"Envelope_B5", 25},
    {"dl_envelope", 26}, {"Statement", 27},   {"11x17", 28},       {"Index_3x5", 29},
    {"16K", 30},         {"Foolscap", 31},    {"8K", 32},          {nullptr, -1},
};

// The loop stops at the first negative code, so the {-1, -1} row ends the table; code 8 has no row
// and gives -1.
const PaperSizeRow paperSizeConvTable[] = {
    {1, 8},     {2, 9},     {3, 11},    {4, 70},    {5, 43},    {6, 12},    {7, 13},    {9, 1},
    {10, 5},    {11, 4},    {12, 7},    {13, 91},   {14, 71},   {15, 4300}, {16, 69},   {17, 73},
    {18, 4318}, {19, 4446}, {20, 4323}, {21, 262},  {22, 20},   {23, 37},   {24, 28},   {25, 34},
    {26, 27},   {27, 6},    {28, 3},    {29, 4600}, {30, 4328}, {31, 14},   {32, 4327}, {-1, -1},
};

// Row i holds code i, and getPaperMetrics relies on that when it indexes by code without a search.
// Codes 11 and 28 have the same size.
const PaperMetricsRow paperMetricsTable[] = {
    {0, 0, 0},            {1, 297, 420},        {2, 210, 297},       {3, 148, 210},
    {4, 105, 148},        {5, 100, 148},        {6, 257, 364},       {7, 182, 257},
    {8, 128, 182},        {9, 215.9f, 279.4f},  {10, 215.9f, 355.6f}, {11, 279.4f, 431.8f},
    {12, 184.15f, 266.7f}, {13, 105, 235},      {14, 240, 332},      {15, 200, 296},
    {16, 148, 200},       {17, 120, 235},       {18, 320, 450},      {19, 304.8f, 457.2f},
    {20, 330.2f, 482.6f}, {21, 114, 162},       {22, 104.77f, 241.3f}, {23, 98.42f, 190.5f},
    {24, 162, 229},       {25, 176, 250},       {26, 110, 220},      {27, 139.7f, 215.9f},
    {28, 279.4f, 431.8f}, {29, 76.2f, 127},     {30, 195, 270},      {31, 215.9f, 330.2f},
    {32, 270, 390},       {-1, 0, 0},
};

// A paper name is returned only for an exact media name, letter case aside; other "MediaSize"
// values go on to the custom-size parse.
const MediaNameRow gluecode_page_name_table[] = {
    {"iso_a3_297x420mm", "A3"},
    {"iso_a4_210x297mm", "A4"},
    {"jis_b4_257x364mm", "B4"},
    {"jis_b5_182x257mm", "B5"},
    {"na_letter_8.5x11in", "Letter"},
    {"na_legal_8.5x14in", "Legal"},
    {"jpn_hagaki_100x148mm", "Postcard"},
    {"iso_a5_148x210mm", "A5"},
    {"iso_dl_110x220mm", "dl_envelope"},
    {"iso_b5_176x250mm", "Envelope_B5"},
    {"iso_c5_162x229mm", "Envelope_C5"},
    {"jpn_oufuku_148x200mm", "dbl_postcard"},
    {"na_number-10_4.125x9.5in", "Com10"},
    {"na_executive_7.25x10.5in", "Executive"},
    {"na_monarch_3.875x7.5in", "Monarch"},
    {"na_invoice_5.5x8.5in", "Statement"},
    {"na_ledger_11x17in", "Ledger"},
    {"jpn_you4_105x235mm", "jenv_you4"},
    {"jpn_kaku2_240x332mm", "jenv_kaku2"},
    {"jpn_chou3_120x235mm", "jenv_chou3"},
    {"na_arch-b_12x18in", "12x18"},
    {"na_index-3x5_3x5in", "Index_3x5"},
    {"na_foolscap_8.5x13in", "Foolscap"},
    {nullptr, nullptr},
};

// SRA3 matches "custom_450x320mm" but not "custom_320x450mm", because a and b are compared in
// order.
const CustomSizeRow gluecode_page_size_table[] = {
    {"SRA3", 450, 320}, {"4x_postcard", 200, 296}, {"jenv_you2", 114, 162},
    {"16K", 195, 270},  {"13x19", 482, 330},       {nullptr, 0, 0},
};

// These three tables are read only through namedValue, which returns the caller's fallback for an
// unknown name.
const NamedValueRow srcProfileConvTable[] = {
    {"sRGBv1.20(Ostrel)", 0}, {"HDTVgamma1.5", 1}, {"HDTVgamma1.8", 2}, {"HDTVgamma2.1", 3},
    {"HDTVgamma2.4", 4},      {"sRGBv3.0(Ostrel)", 6}, {nullptr, -1},
};

const NamedValueRow matchingMethodConvTable[] = {
    {"Monitor", 0}, {"Colorimetric", 1}, {"Saturation", 2}, {"Photographic", 4}, {"Vividphoto", 5}, {nullptr, -1},
};

const NamedValueRow bindEdgeConvTable[] = {
    {"Left", 0}, {"Right", 1}, {"Top", 2}, {"Bottom", 3}, {nullptr, -1},
};
}

// 34 rows: codes 0 to 32 plus the end row, so any code that passes getPaperMetrics' range check
// indexes a real row.
static_assert(sizeof(paperMetricsTable) / sizeof(paperMetricsTable[0]) == kMaxPaperCode + 2,
              "one metrics row per paper code and the end row");

int32_t paperNameToCode(const char* name) {
  if (name == nullptr) return -1;
  for (const PaperNameRow* row = paperNameConvTable; row->name != nullptr; ++row) {
    if (std::strcmp(row->name, name) == 0) return row->code;
  }
  return -1;
}

int32_t paperCodeToSizeId(int32_t code) {
  // Higher bits are ignored: 0x10002 looks up code 2 and gives 9. A code of -1 becomes 65535,
  // matches no row and gives -1.
  const int32_t low = code & 0xFFFF;
  for (const PaperSizeRow* row = paperSizeConvTable; row->code >= 0; ++row) {
    if (row->code == low) return row->size_id;
  }
  return -1;
}

// 2.5 gives 3, and -2.5 gives -3.
int64_t roundHalfAway(double value) { return static_cast<int64_t>(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5)); }

int getPaperMetrics(int32_t code, int32_t resolution, uint16_t* width, uint16_t* height) {
  // Every check comes before the table is indexed or an output written, so a failed call leaves
  // width and height untouched.
  if (code < 0 || code > kMaxPaperCode || resolution < 1 || width == nullptr || height == nullptr) return -1;
  const PaperMetricsRow& row = paperMetricsTable[code];
  // The sizes are single-precision; the product is taken in double so the
  // result does not depend on the order of the float operations.
  const int64_t w = roundHalfAway(double(resolution) * double(row.width_mm) / 25.4);
  // A4 at 600 dpi: 600 x 210 / 25.4 = 4960.63 rounds to 4961; 600 x 297 / 25.4 = 7015.75 rounds to
  // 7016.
  const int64_t h = roundHalfAway(double(resolution) * double(row.height_mm) / 25.4);
  // A3 at 4000 dpi: 4000 x 420 / 25.4 = 66141.7 rounds to 66142, which is above 65535, so the call
  // returns -1.
  if (w > 0xFFFF || h > 0xFFFF) return -1;
  *width = static_cast<uint16_t>(w);
  *height = static_cast<uint16_t>(h);
  return 0;
}

namespace {

// A run of decimal digits; false when there is none or it exceeds any size
// the tables hold (so a long run cannot overflow).
bool read_digits(const char** p, int32_t* out) {
  const char* s = *p;
  int32_t n = 0;
  if (*s < '0' || *s > '9') return false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Before each step n is at most 100000, so after it n is at most 1000009 and never overflows
    // int32.
    if (n > 100000) return false;
    n = n * 10 + (*s - '0');
  }
  *p = s;
  *out = n;
  return true;
}

const char* custom_size_name(const char* value) {
  if (std::strncmp(value, "custom", 6) != 0) return nullptr;
  // The size is read after the last underscore, so "custom_min_450x320mm" parses "450x320mm".
  const char* p = std::strrchr(value, '_');
  if (p == nullptr) return nullptr;
  ++p;
  int32_t a, b;
  if (!read_digits(&p, &a) || *p++ != 'x' || !read_digits(&p, &b)) return nullptr;
  // The table holds whole millimetres cut from the exact size, while whole
  // inches convert to the nearest millimetre: 13 x 19 in is 330.2 x 482.6 mm,
  // stored as 330 and 482 but rounded to 330 and 483. An inch size matches a
  // row within that one millimetre; millimetre sizes match exactly.
  int32_t slack = 0;
  if (strncasecmp(p, "in", 2) == 0) {
    // With a at most 1000009, a x 25.4 is about 25.4 million, which fits in int32.
    a = static_cast<int32_t>(a * 25.4 + 0.5);
    b = static_cast<int32_t>(b * 25.4 + 0.5);
    slack = 1;
  } else if (strncasecmp(p, "mm", 2) != 0) {
    return nullptr;
  }
  // The first row within the slack wins.
  for (const CustomSizeRow* row = gluecode_page_size_table; row->paper_name != nullptr; ++row) {
    if (std::abs(row->a_mm - a) <= slack && std::abs(row->b_mm - b) <= slack) return row->paper_name;
  }
  return nullptr;
}

}  // namespace

// A null value gives null before any table is read.
const char* mediaSizeToPaperName(const char* value) {
  if (value == nullptr) return nullptr;
  for (const MediaNameRow* row = gluecode_page_name_table; row->media_name != nullptr; ++row) {
    if (strcasecmp(row->media_name, value) == 0) return row->paper_name;
  }
  return custom_size_name(value);
}

int32_t namedValue(const NamedValueRow* table, const char* name, int32_t fallback) {
  // The table must end with a row whose name is null, or this scan runs past it.
  if (name == nullptr) return fallback;
  for (const NamedValueRow* row = table; row->name != nullptr; ++row) {
    if (std::strcmp(row->name, name) == 0) return row->value;
  }
  return fallback;
}
