// Readers that turn a printer's option list into device options, page
// option texts and the page's FormParam block.
#ifndef VDSERVER_JOB_OPTIONS_H
#define VDSERVER_JOB_OPTIONS_H

#include <cstdint>

#include "option_list.h"

// Texts read from options are cut to this many characters.
constexpr int kOptionTextMax = 63;
using OptionText = char[kOptionTextMax + 1];

// Resolutions a page may ask for. Outside this range a page would have no
// dots (0 or less) or a size that no 16-bit page word can hold.
constexpr int32_t kMinResolution = 1;
constexpr int32_t kMaxResolution = 9600;

constexpr int32_t kPdlKlt2 = 0x6000;
constexpr int32_t kPdlVasp = 0xc000;
constexpr int32_t kPdlHb = 0xd000;

// Sixteen words describing a page.
struct FormParam {
  int32_t paper_code;
  int32_t paper_reserved[2];  // set to 0 when the paper name is known
  int32_t orientation;        // 0 portrait, 1 landscape
  int32_t resolution;         // dots per inch
  int32_t color_mode;         // 0 gray, 1 colour, 2 auto
  int32_t duplex;
  int32_t bind_edge;          // 0 left, 1 right, 2 top, 3 bottom, -1 none
  int32_t bind_edge_shift;
  int32_t color_halftone;
  int32_t halftone;
  int32_t keep_gray;
  int32_t rotate_print;
  int32_t default_color_space;  // 1 RGB, 0 gray
  int32_t monitor_profile;      // -1 none
  int32_t matching_method;      // -1 none
};
static_assert(sizeof(FormParam) == 64, "sixteen words");

struct DeviceOptions {
  OptionText printer_name;
  OptionText plugin_name;
  int32_t pdl_type;
  int32_t printer_color_space;  // 1 CMYK or K, 0 RGB or gray
  int32_t calibration_type;
  int32_t device_type;
  int32_t need_interp_data;
  int32_t draft;
  int32_t host_rotation;
  int32_t output_depth;
  int32_t output_adjustment;
};

// The page option texts, in FormParam order, and the feed direction.
struct PageOptions {
  OptionText paper;
  OptionText orientation;
  OptionText resolution;
  OptionText color_mode;
  OptionText bind_edge;
  OptionText bind_edge_shift;
  OptionText duplex;
  OptionText color_halftone;
  OptionText halftone;
  OptionText keep_gray;
  OptionText rotate_print;
  OptionText default_color_space;
  OptionText monitor_profile;
  OptionText matching_method;
  int32_t feed_direction;
};

// 0, or -1 for a null record (or no memory for a lookup).
int readDeviceOptions(const OptionList* list, DeviceOptions* out);
int qzpkGetPageInfo(const OptionList* list, PageOptions* out);

// Fills every word from the texts; a text that does not convert keeps the
// word's default, and the paper, orientation, resolution, bind-edge and
// bind-edge-shift conversions then also set errorno to the parameter
// error. Words 1 and 2 are set only when the paper name is known.
void getFormParam(const PageOptions* page, FormParam* out);

// The draft flag of a QZHostDraftMode value: "<mode 0-10>,<0-2>,<three
// characters>"; 1 for modes 7 to 10, 0 for any other or malformed value.
int32_t parseHostDraftMode(const char* value);

// The feed direction of a paper in a QZFeedDirection list
// "name:number,name:number...", ended by the end of the text or a newline;
// 0 when the paper is not listed or its number is negative.
int32_t parseFeedDirection(const char* list, const char* paper);

#endif
