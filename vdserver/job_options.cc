/*
 * Turns a printer's key/value option list into typed device options, page option texts and the
 * sixteen FormParam words. readDeviceOptions and qzpkGetPageInfo fetch each value by key, hold the
 * malloc'ed string in a Text so it is freed, and put a fixed default in place of an absent key.
 * getFormParam then converts the page texts into numbers; when a conversion fails it keeps a
 * default and, for some words, sets errorno. qzpkGetPageInfo must run before getFormParam, since
 * getFormParam reads only the texts it leaves behind.
 */
#include "job_options.h"

#include <errno.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "opvp_procs.h"
#include "paper_tables.h"

// getFormParam reports rejected conversions here; it never clears the word, so an earlier code
// stays set after a run with no errors.
extern "C" int errorno;

namespace {

// Deleter that lets each value string fetched from the list be released with free when its Text is
// reassigned or goes out of scope.
struct FreeText {
  void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

bool equals(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// strncpy leaves no terminator when the text is too long, so index 63 is always set: a
// 70-character value keeps its first 63 characters.
void set_text(OptionText out, const char* text) {
  std::strncpy(out, text, kOptionTextMax);
  out[kOptionTextMax] = '\0';
}

// A whole decimal number (surrounding white space allowed) that fits an
// int32; false for anything else.
bool parse_decimal(const char* text, int32_t* out) {
  if (text == nullptr) return false;
  char* end;
  // Cleared first so that an ERANGE left by an earlier call is not read as an overflow of this
  // one.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // Rejects an empty or non-numeric text, and values such as "3000000000" that fit a long long but
  // not an int32.
  if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Trailing text other than white space fails the whole value, so "600dpi" is rejected.
  if (*end != '\0') return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// A decimal option read as the device options read numbers: 0 when it does
// not convert.
int32_t decimal_or_zero(const char* text) {
  int32_t v = 0;
  return parse_decimal(text, &v) ? v : 0;
}

// Case-insensitive linear search of a table ended by a null name; *known tells the caller whether
// the fallback was returned.
int32_t named_ci(const NamedValueRow* table, const char* name, int32_t fallback, bool* known) {
  for (const NamedValueRow* row = table; row->name != nullptr; ++row) {
    if (equals(row->name, name)) {
      *known = true;
      return row->value;
    }
  }
  *known = false;
  return fallback;
}

}  // namespace

int32_t parseHostDraftMode(const char* value) {
  if (value == nullptr) return 0;
  while (*value == ' ') ++value;
  const char* comma1 = std::strchr(value, ',');
  if (comma1 == nullptr) return 0;
  const char* comma2 = std::strchr(comma1 + 1, ',');
  if (comma2 == nullptr) return 0;
  // Each of the first two fields is parsed from its own bounded copy.
  char field[257];
  int32_t mode, second;
  // A field longer than 256 characters is cut before parsing. Example: "8,1,abc" gives mode 8,
  // second field 1 and a three-character tail, so the result is 1; "6,0,abc" gives 0.
  size_t n = std::min<size_t>(size_t(comma1 - value), 256);
  std::memcpy(field, value, n);
  field[n] = '\0';
  if (!parse_decimal(field, &mode) || mode < 0 || mode > 10) return 0;
  n = std::min<size_t>(size_t(comma2 - comma1 - 1), 256);
  std::memcpy(field, comma1 + 1, n);
  field[n] = '\0';
  if (!parse_decimal(field, &second) || second < 0 || second > 2) return 0;
  // Everything after the second comma counts, spaces and further commas included.
  if (std::strlen(comma2 + 1) != 3) return 0;
  return mode >= 7 ? 1 : 0;
}

int32_t parseFeedDirection(const char* list, const char* paper) {
  if (list == nullptr || paper == nullptr) return 0;
  const char* p = list;
  // Items run up to a comma, a newline or the end of the text; an item with no colon is skipped.
  // Example: list "A4:1,Letter:2" and paper "letter" match the second item and return 2.
  while (*p != '\0' && *p != '\n') {
    const char* item_end = p;
    while (*item_end != '\0' && *item_end != '\n' && *item_end != ',') ++item_end;
    const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(item_end - p)));
    if (colon != nullptr && size_t(colon - p) == std::strlen(paper) && strncasecmp(p, paper, size_t(colon - p)) == 0) {
      char number[32];
      const size_t n = std::min<size_t>(size_t(item_end - colon - 1), sizeof number - 1);
      std::memcpy(number, colon + 1, n);
      number[n] = '\0';
      int32_t direction;
      // The first matching item decides: a bad or negative number there gives 0, and later items
      // are not tried.
      if (!parse_decimal(number, &direction) || direction < 0) return 0;
      return direction;
    }
    p = *item_end == ',' ? item_end + 1 : item_end;
  }
  return 0;
}

int readDeviceOptions(const OptionList* list, DeviceOptions* out) {
  if (list == nullptr || out == nullptr) return -1;
  const OptionNode* head = list->head;
  auto get = [head](const char* key) { return Text(option_list_get_value(head, key)); };
  *out = DeviceOptions{};

  Text v = get("QZPrinterName");
  set_text(out->printer_name, v ? v.get() : "");
  v = get("QZOEFLibName");
  set_text(out->plugin_name, v ? v.get() : "");

  out->pdl_type = kPdlKlt2;
  // A PDL type that is not recognised keeps the KLT2 default.
  if ((v = get("QZPDLType"))) {
    if (equals(v.get(), "VASP")) out->pdl_type = kPdlVasp;
    if (equals(v.get(), "HB")) out->pdl_type = kPdlHb;
  }
  out->printer_color_space = 1;  // "K" when absent
  if ((v = get("QZPrtColorSpace"))) {
    // Any value other than CMYK or K, in any case, gives 0.
    out->printer_color_space = equals(v.get(), "CMYK") || equals(v.get(), "K") ? 1 : 0;
  }
  // An absent key passes null, which parse_decimal rejects, so the word becomes 0.
  out->calibration_type = decimal_or_zero(get("QZOptCalibType").get());
  out->device_type = decimal_or_zero(get("QZOptDevType").get());
  v = get("QZNeedInterpData");
  out->need_interp_data = v && equals(v.get(), "True") ? 1 : 0;
  v = get("QZDraftMode");
  // Draft stays 0 unless QZDraftMode is True and QZHostDraftMode is present.
  if (v && equals(v.get(), "True")) {
    Text host = get("QZHostDraftMode");
    if (host) out->draft = parseHostDraftMode(host.get());
  }
  v = get("QZHostRotation");
  out->host_rotation = v && equals(v.get(), "True") ? 1 : 0;
  out->output_depth = decimal_or_zero(get("QZOutputDepth").get());
  v = get("QZOutputAdjustment");
  // Only "FALSE", in any case, turns adjustment off; an absent or other value gives 1.
  out->output_adjustment = v && equals(v.get(), "FALSE") ? 0 : 1;
  return 0;
}

int qzpkGetPageInfo(const OptionList* list, PageOptions* out) {
  if (list == nullptr || out == nullptr) return -1;
  const OptionNode* head = list->head;
  auto get = [head](const char* key) { return Text(option_list_get_value(head, key)); };
  auto as_given = [&get](OptionText field, const char* key, const char* absent) {
    Text v = get(key);
    set_text(field, v ? v.get() : absent);
  };
  auto halftone = [&get](OptionText field, const char* key) {
    Text v = get(key);
    // Other names pass through unchanged, and getFormParam maps any name not in its table to 0.
    const char* text = !v ? "Gradation"
                       : equals(v.get(), "pattern1") ? "Gradation"
                       : equals(v.get(), "pattern2") ? "Resolution"
                       : equals(v.get(), "pattern3") ? "ColorTone"
                                                     : v.get();
    set_text(field, text);
  };
  *out = PageOptions{};

  as_given(out->paper, "PageSize", "A4");
  as_given(out->orientation, "Orientation", "portrait");
  as_given(out->resolution, "Resolution", "600");
  Text v = get("QZColorMode");
  // "auto" is kept as a text that getFormParam matches case-insensitively as 2; any value other
  // than Mono or auto counts as colour.
  set_text(out->color_mode, !v ? "gray" : equals(v.get(), "Mono") ? "gray" : equals(v.get(), "auto") ? "auto" : "color");
  v = get("Duplex");
  set_text(out->duplex, !v ? "False" : equals(v.get(), "None") || equals(v.get(), "False") ? "False" : "True");
  as_given(out->bind_edge, "BindEdge", "Left");
  v = get("QZBindEdgeShift");
  // The leading number of the value decides; taken as unsigned, a negative
  // shift is huge and falls back to "0" too.
  const long long shift = v ? std::strtoll(v.get(), nullptr, 10) : 31;
  set_text(out->bind_edge_shift, shift >= 0 && shift < 31 ? v.get() : "0");
  halftone(out->color_halftone, "QZColorHalftone");
  halftone(out->halftone, "QZHalftone");
  as_given(out->keep_gray, "QZKeepGray", "Never");
  as_given(out->rotate_print, "QZRotatePrint", "False");
  as_given(out->default_color_space, "QZDefaultCS", "RGB");
  as_given(out->monitor_profile, "QZMonitorProfile", "");
  as_given(out->matching_method, "QZMatchingMethod", "");
  v = get("QZFeedDirection");
  // Uses the paper text filled above, so PageSize must be read first.
  out->feed_direction = v ? parseFeedDirection(v.get(), out->paper) : 0;
  return 0;
}

void getFormParam(const PageOptions* page, FormParam* out) {
  bool known;
  const int32_t code = paperNameToCode(page->paper);
  // An unknown paper gives code 2 and leaves both reserved words as they were.
  if (code >= 0) {
    out->paper_code = code;
    out->paper_reserved[0] = out->paper_reserved[1] = 0;
  } else {
    out->paper_code = 2;
    errorno = kOpvpParamError;
  }

  if (equals(page->orientation, "portrait")) {
    out->orientation = 0;
  } else if (equals(page->orientation, "landscape")) {
    out->orientation = 1;
  } else {
    out->orientation = 0;
    errorno = kOpvpParamError;
  }

  int32_t resolution;
  // Example: "1200" is kept, while "0" or "12000" becomes 600 and sets errorno.
  if (parse_decimal(page->resolution, &resolution) && resolution >= kMinResolution && resolution <= kMaxResolution) {
    out->resolution = resolution;
  } else {
    out->resolution = 600;
    errorno = kOpvpParamError;
  }

  // Any other text gives colour.
  out->color_mode = equals(page->color_mode, "color") ? 1 : equals(page->color_mode, "gray") ? 0
                    : equals(page->color_mode, "Auto")  ? 2 : 1;
  out->duplex = equals(page->duplex, "True") ? 1 : 0;

  // An empty bind edge means none and is not an error; a name missing from the table also gives -1
  // but sets errorno.
  if (page->bind_edge[0] == '\0') {
    out->bind_edge = -1;
  } else {
    out->bind_edge = named_ci(bindEdgeConvTable, page->bind_edge, -1, &known);
    if (!known) errorno = kOpvpParamError;
  }

  int32_t shift;
  if (parse_decimal(page->bind_edge_shift, &shift)) {
    out->bind_edge_shift = shift;
  } else {
    out->bind_edge_shift = 0;
    errorno = kOpvpParamError;
  }

  static const NamedValueRow kHalftones[] = {
      {"Gradation", 0}, {"Resolution", 1}, {"ColorTone", 2}, {"Off", 3}, {nullptr, 0}};
  // Unknown halftone and keep-gray names take their defaults silently and leave errorno as it was.
  out->color_halftone = named_ci(kHalftones, page->color_halftone, 0, &known);
  out->halftone = named_ci(kHalftones, page->halftone, 0, &known);
  static const NamedValueRow kKeepGray[] = {{"Always", 0}, {"Standard", 1}, {"Never", 2}, {nullptr, 0}};
  out->keep_gray = named_ci(kKeepGray, page->keep_gray, 2, &known);
  out->rotate_print = equals(page->rotate_print, "True") ? 1 : 0;
  // Only "Gray", in any case, gives 0; every other text counts as RGB.
  out->default_color_space = equals(page->default_color_space, "Gray") ? 0 : 1;
  out->monitor_profile = namedValue(srcProfileConvTable, page->monitor_profile, -1);
  out->matching_method = namedValue(matchingMethodConvTable, page->matching_method, -1);
}
