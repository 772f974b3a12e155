// Paper tables: names and codes, the conversion library's paper ids, paper
// sizes and their size in dots; the media-name and custom-size tables that
// turn a "MediaSize" option into a paper name; the monitor-profile and
// matching-method tables of the page options.
#ifndef VDSERVER_PAPER_TABLES_H
#define VDSERVER_PAPER_TABLES_H

#include <cstdint>

#include "vdserver_export.h"

constexpr int32_t kMaxPaperCode = 32;

struct PaperNameRow {
  const char* name;
  int32_t code;
};
struct PaperSizeRow {
  int32_t code;
  int32_t size_id;  // the conversion library's paper id
};
struct PaperMetricsRow {
  int32_t code;
  float width_mm;
  float height_mm;
};
struct MediaNameRow {
  const char* media_name;
  const char* paper_name;
};
struct CustomSizeRow {
  const char* paper_name;
  int32_t a_mm, b_mm;  // in the order a custom size names them
};
struct NamedValueRow {
  const char* name;
  int32_t value;
};

// Each table ends with a row whose name is null (code -1 for the size rows).
extern "C" {
VDSERVER_EXPORT extern const PaperNameRow paperNameConvTable[];
VDSERVER_EXPORT extern const PaperSizeRow paperSizeConvTable[];
VDSERVER_EXPORT extern const PaperMetricsRow paperMetricsTable[];  // codes 0 to 32, indexed by code
VDSERVER_EXPORT extern const MediaNameRow gluecode_page_name_table[];
VDSERVER_EXPORT extern const CustomSizeRow gluecode_page_size_table[];
VDSERVER_EXPORT extern const NamedValueRow srcProfileConvTable[];
VDSERVER_EXPORT extern const NamedValueRow matchingMethodConvTable[];
VDSERVER_EXPORT extern const NamedValueRow bindEdgeConvTable[];
}

// Paper code of a paper name (exact case), or -1.
int32_t paperNameToCode(const char* name);

// The conversion library's paper id of a code (its low 16 bits), or -1.
int32_t paperCodeToSizeId(int32_t code);

// The page size in dots: round(resolution x size / 25.4), half away from
// zero. -1 for a paper code outside 0..32, a resolution below 1, or a size
// that does not fit 16 bits (it would be cut to a wrong page size); else 0.
int getPaperMetrics(int32_t code, int32_t resolution, uint16_t* width, uint16_t* height);

// Rounds half away from zero.
int64_t roundHalfAway(double value);

// Paper name of a "MediaSize" value: a media name (case-insensitive) or a
// custom size "custom..._<a>x<b><unit>" with unit "mm" or whole inches
// "in"; null when it names neither.
const char* mediaSizeToPaperName(const char* value);

// Value of a name in a named-value table (exact case), or fallback.
int32_t namedValue(const NamedValueRow* table, const char* name, int32_t fallback);

#endif
