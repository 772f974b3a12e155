// Job options and paper tables: the option-string grammar, the device and
// page option readers, FormParam, the paper tables and page sizes in dots,
// each against values written here from the option and paper definitions.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "job_options.h"
#include "option_list.h"
#include "paper_tables.h"
#include "printer_registry.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Owns one OptionList for a single test case and frees it in the destructor, so each row starts
// from an empty list and nothing carries over between rows.
struct ListOwner {
  OptionList* list = optionListNew(5);
  ~ListOwner() { optionListFree(list); }
};

// The list's entries, newest first.
Pairs entries(const OptionList* list) {
  Pairs out;
  for (const OptionNode* n = list->head; n != nullptr; n = n->next) out.emplace_back(n->key, n->value);
  return out;
}

// option_list_get_value hands back a string the caller must free, which is freed here once it is
// copied. A missing key becomes the marker "<absent>", so one string comparison covers both the
// present and the missing case.
std::string value_of(const OptionList* list, const char* key) {
  char* v = option_list_get_value(list->head, key);
  std::string s = v != nullptr ? v : "<absent>";
  std::free(v);
  return s;
}

// Each row lists one or more option strings, parsed in order into one fresh list, and the entries
// expected afterwards, newest first. For example, "  Resolution =  600  ;x=1" gives key
// "Resolution " and value "600  ": the leading spaces are skipped, the trailing ones are kept. The
// x=1 entry is listed first because it was parsed last.
TEST(OptionGrammar, Entries) {
  struct Row {
    std::vector<const char*> strings;
    Pairs want;
    const char* why;
  } rows[] = {
      {{"ps:PageSize=A3;updf:Duplex=True"}, {{"Duplex", "True"}, {"PageSize", "A3"}}, "prefixes dropped"},
      {{"PS:PageSize=A3"}, {{"PS:PageSize", "A3"}}, "prefixes compare case-sensitively"},
      {{"  Resolution =  600  ;x=1"}, {{"x", "1"}, {"Resolution ", "600  "}}, "leading space skipped, trailing kept"},
      {{"a;b=c"}, {{"a;b", "c"}}, "a ';' does not end a key"},
      {{"PageSize=A4", "pagesize=A5"}, {{"PageSize", "A5"}}, "a later string replaces, keys case-insensitive"},
      {{"k=v;last"}, {{"k", "v"}}, "a last entry without '=' is dropped"},
      {{"noequals"}, {}, "a lone entry without '='"},
      {{"k="}, {{"k", ""}}, "an empty value is a value"},
      {{"k=v;;j=w"}, {{";j", "w"}, {"k", "v"}}, "an empty entry: its ';' joins the next key"},
      {{""}, {}, "an empty string"},
      {{"MediaSize=iso_a4_210x297mm"}, {{"PageSize", "A4"}}, "media name"},
      {{"MediaSize=ISO_A4_210X297MM"}, {{"PageSize", "A4"}}, "media names case-insensitive"},
      {{"MediaSize=custom_450x320mm"}, {{"PageSize", "SRA3"}}, "custom size in mm"},
      {{"MediaSize=custom_A_450x320MM"}, {{"PageSize", "SRA3"}}, "after the last '_', unit case-insensitive"},
      {{"MediaSize=custom_320x450mm"}, {}, "a custom size matches in its own order only"},
      {{"MediaSize=Custom_450x320mm"}, {}, "'custom' is case-sensitive"},
      {{"MediaSize=custom_450x320cm"}, {}, "unknown unit"},
      {{"MediaSize=custom_450x320"}, {}, "no unit"},
      {{"MediaSize=custom_19x13in"}, {{"PageSize", "13x19"}}, "whole inches, within the table's millimetre"},
      {{"MediaSize=custom_99999999999x1mm"}, {}, "an overlong number"},
      {{"MediaSize=letter"}, {}, "a MediaSize that names nothing is dropped"},
      {{"PageSize=B5;MediaSize=iso_a3_297x420mm"}, {{"PageSize", "A3"}}, "MediaSize replaces PageSize"},
      {{"MediaPageRotation=landscape"}, {{"Orientation", "landscape"}}, "stored as Orientation"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ListOwner l;
    // Rows with several strings feed them into the same list, which is how replacement by a later
    // string is checked. Every string, even one that yields no entry, must still parse with result
    // 0.
    for (const char* s : row.strings) EXPECT_EQ(optionListParse(l.list, s), 0);
    EXPECT_EQ(entries(l.list), row.want);
  }
  ListOwner l;
  // Only a null string or a null list is refused with -1. Malformed text still returns 0 and just
  // yields fewer entries.
  EXPECT_EQ(optionListParse(l.list, nullptr), -1);
  EXPECT_EQ(optionListParse(nullptr, "a=b"), -1);
}

TEST(OptionGrammar, EveryMediaName) {
  // Written from the media-name definitions, not from the server's table.
  const std::pair<const char*, const char*> rows[] = {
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
      {"custom_450x320mm", "SRA3"},
      {"custom_200x296mm", "4x_postcard"},
      {"custom_114x162mm", "jenv_you2"},
      {"custom_195x270mm", "16K"},
      {"custom_482x330mm", "13x19"},
  };
  for (const auto& [media, paper] : rows) {
    SCOPED_TRACE(media);
    ListOwner l;
    // A MediaSize entry is stored under the key PageSize as a paper name, so the test looks it up
    // by that key rather than by MediaSize.
    ASSERT_EQ(optionListParse(l.list, (std::string("MediaSize=") + media).c_str()), 0);
    EXPECT_EQ(value_of(l.list, "PageSize"), paper);
    // Every name a MediaSize can give is a paper the paper tables know.
    EXPECT_GE(paperNameToCode(paper), 1);
  }
}

// optionListSet with "B" replaces the existing "b", because key lookup ignores case, and the
// stored key and order stay those of the first entry.
TEST(OptionList, SetGetAndPairs) {
  ListOwner l;
  ASSERT_EQ(optionListParse(l.list, "a=1;b=2;c=3"), 0);
  ASSERT_EQ(optionListSet(l.list, "B", "two"), 0);
  EXPECT_EQ(value_of(l.list, "b"), "two");
  EXPECT_EQ(value_of(l.list, "missing"), "<absent>");
  bool ok;
  // copyOptionPairs builds a separate chain that the caller releases with freeOptionPairs. Its
  // order is the reverse of the list, so "a" parsed first comes out first.
  VkoefOptionPair* pairs = copyOptionPairs(l.list, &ok);
  ASSERT_TRUE(ok);
  Pairs got;
  for (const VkoefOptionPair* p = pairs; p != nullptr; p = p->next) got.emplace_back(p->key, p->value);
  freeOptionPairs(pairs);
  EXPECT_EQ(got, (Pairs{{"a", "1"}, {"b", "two"}, {"c", "3"}})) << "the list reversed: oldest first";
  ListOwner empty;
  // An empty list gives a null chain while ok stays true, so a null result alone does not mean the
  // copy failed. Only ok tells failure apart.
  EXPECT_EQ(copyOptionPairs(empty.list, &ok), nullptr);
  EXPECT_TRUE(ok);
}

// The options of an option text, as `read` takes them from the parsed list.
template <class Options>
Options read_options(const char* text, int (*read)(const OptionList*, Options*)) {
  // Both the parse and the reader must return 0. A failure is recorded but the options are still
  // returned, so later checks report their own mismatches.
  ListOwner l;
  EXPECT_EQ(optionListParse(l.list, text), 0);
  Options o;
  EXPECT_EQ(read(l.list, &o), 0);
  return o;
}

DeviceOptions device_options(const char* text) { return read_options(text, readDeviceOptions); }

TEST(DeviceOptionsTest, Keys) {
  // With no keys at all, the reader fills in its defaults: PDL KLT2, colour space 1 and output
  // adjustment 1.
  const DeviceOptions none = device_options("");
  EXPECT_STREQ(none.printer_name, "");
  EXPECT_STREQ(none.plugin_name, "");
  EXPECT_EQ(none.pdl_type, kPdlKlt2);
  EXPECT_EQ(none.printer_color_space, 1) << "absent means K";
  EXPECT_EQ(none.output_adjustment, 1);
  // The six fields are summed so that one check expects them to total zero.
  EXPECT_EQ(none.calibration_type + none.device_type + none.need_interp_data + none.draft + none.host_rotation +
                none.output_depth,
            0);

  // Each row names a DeviceOptions field through a pointer to member, so one table can check many
  // different fields with a single loop.
  struct Row {
    const char* text;
    int32_t DeviceOptions::*field;
    int32_t want;
    const char* why;
  } rows[] = {
      {"QZPDLType=KLT2", &DeviceOptions::pdl_type, 0x6000, "KLT2"},
      {"QZPDLType=vasp", &DeviceOptions::pdl_type, 0xc000, "VASP, case-insensitive"},
      {"QZPDLType=HB", &DeviceOptions::pdl_type, 0xd000, "HB"},
      {"QZPDLType=other", &DeviceOptions::pdl_type, 0x6000, "other"},
      {"QZPrtColorSpace=RGB", &DeviceOptions::printer_color_space, 0, "RGB"},
      {"QZPrtColorSpace=Gray", &DeviceOptions::printer_color_space, 0, "Gray"},
      {"QZPrtColorSpace=cmyk", &DeviceOptions::printer_color_space, 1, "CMYK"},
      {"QZPrtColorSpace=K", &DeviceOptions::printer_color_space, 1, "K"},
      {"QZPrtColorSpace=Lab", &DeviceOptions::printer_color_space, 0, "other"},
      {"QZOptCalibType=3", &DeviceOptions::calibration_type, 3, "calibration type"},
      {"QZOptCalibType=x", &DeviceOptions::calibration_type, 0, "not a number"},
      {"QZOptDevType=2", &DeviceOptions::device_type, 2, "device type"},
      {"QZNeedInterpData=true", &DeviceOptions::need_interp_data, 1, "True"},
      {"QZNeedInterpData=yes", &DeviceOptions::need_interp_data, 0, "other"},
      {"QZHostRotation=True", &DeviceOptions::host_rotation, 1, "host rotation"},
      {"QZOutputDepth=4", &DeviceOptions::output_depth, 4, "output depth"},
      {"QZOutputDepth=99999999999", &DeviceOptions::output_depth, 0, "out of range"},
      {"QZOutputAdjustment=false", &DeviceOptions::output_adjustment, 0, "FALSE, case-insensitive"},
      {"QZOutputAdjustment=no", &DeviceOptions::output_adjustment, 1, "other"},
      {"QZDraftMode=True;QZHostDraftMode=8,1,abc", &DeviceOptions::draft, 1, "draft mode 8"},
      {"QZDraftMode=True", &DeviceOptions::draft, 0, "no host draft mode"},
      {"QZDraftMode=False;QZHostDraftMode=8,1,abc", &DeviceOptions::draft, 0, "draft mode off"},
      {"QZHostDraftMode=8,1,abc", &DeviceOptions::draft, 0, "no draft mode"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(device_options(row.text).*row.field, row.want);
  }

  // A 100-character printer name comes back as its first 63 characters.
  const std::string long_name(100, 'n');
  const DeviceOptions named = device_options(("QZPrinterName=" + long_name + ";QZOEFLibName=filter").c_str());
  EXPECT_EQ(std::string(named.printer_name), long_name.substr(0, 63)) << "cut to 63 characters";
  EXPECT_STREQ(named.plugin_name, "filter");
}

// Per these rows, parseHostDraftMode accepts three comma-separated fields. The first is a number
// from 7 to 10 and may have spaces around it, the second is 0 to 2, and the third is exactly three
// characters. Anything else returns 0.
TEST(DeviceOptionsTest, HostDraftMode) {
  struct Row {
    const char* value;
    int32_t want;
    const char* why;
  } rows[] = {
      {"7,0,abc", 1, "mode 7"},   {"10,2,xyz", 1, "mode 10"},      {"6,0,abc", 0, "mode 6"},
      {"  9,1,abc", 1, "leading spaces"}, {"11,0,abc", 0, "mode above 10"}, {"-1,0,abc", 0, "negative mode"},
      {"8,3,abc", 0, "second field above 2"}, {"8,1,ab", 0, "last field too short"},
      {"8,1,abcd", 0, "last field too long"}, {"8,1", 0, "two fields"}, {"x,1,abc", 0, "mode not a number"},
      {"8 ,1,abc", 1, "space after the number"}, {"", 0, "empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(parseHostDraftMode(row.value), row.want);
  }
  // A 300-digit first field returns 0 rather than being accepted.
  const std::string long_field = std::string(300, '1') + ",1,abc";
  EXPECT_EQ(parseHostDraftMode(long_field.c_str()), 0) << "an overlong field";
}

// The list is made of comma-separated "name:number" items, and names compare without regard to
// case. The first matching item wins, so "A4:2,A4:1" gives 2. A newline ends the list, and a
// negative or missing number gives 0. "A4X" does not match "A4", so the name must match in full.
TEST(PageOptionsTest, FeedDirection) {
  struct Row {
    const char* list;
    const char* paper;
    int32_t want;
    const char* why;
  } rows[] = {
      {"A4:2,A3:1", "A4", 2, "first item"},   {"A4:2,A3:1", "A3", 1, "second item"},
      {"a4:2", "A4", 2, "names case-insensitive"}, {"A4:2,A4:1", "A4", 2, "the first match"},
      {"A3:1", "A4", 0, "not listed"},        {"A4:-1", "A4", 0, "negative"},
      {"A3:1\nA4:2", "A4", 0, "a newline ends the list"}, {"A4", "A4", 0, "no number"},
      {"A4X:1,A4:2", "A4", 2, "a longer name does not match"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(parseFeedDirection(row.list, row.paper), row.want);
  }
}

PageOptions page_options(const char* text) { return read_options(text, qzpkGetPageInfo); }

TEST(PageOptionsTest, TextsAndFormParam) {
  const PageOptions none = page_options("");
  EXPECT_STREQ(none.paper, "A4");
  EXPECT_STREQ(none.orientation, "portrait");
  EXPECT_STREQ(none.resolution, "600");
  EXPECT_STREQ(none.color_mode, "gray") << "no colour mode: the page is gray";
  EXPECT_STREQ(none.duplex, "False");
  EXPECT_STREQ(none.bind_edge, "Left");
  EXPECT_STREQ(none.bind_edge_shift, "0");
  EXPECT_STREQ(none.color_halftone, "Gradation");
  EXPECT_STREQ(none.halftone, "Gradation");
  EXPECT_STREQ(none.keep_gray, "Never");
  EXPECT_STREQ(none.rotate_print, "False");
  EXPECT_STREQ(none.default_color_space, "RGB");
  EXPECT_STREQ(none.monitor_profile, "");
  EXPECT_STREQ(none.matching_method, "");
  EXPECT_EQ(none.feed_direction, 0);

  // errorno is cleared first because getFormParam is checked for leaving it at 0 on success. A
  // stale value from an earlier test would otherwise look like a conversion error.
  errorno = 0;
  FormParam f{};
  // paper_reserved is preset to 77, while the expected defaults hold 0 there, so the memcmp proves
  // that getFormParam writes those two words too.
  f.paper_reserved[0] = f.paper_reserved[1] = 77;
  getFormParam(&none, &f);
  // In word order: paper 2 (A4), two reserved words, orientation 0, resolution 600, then colour
  // mode to keep gray as 0 except keep gray 2 (Never), rotate 0, default colour space 1 (RGB), and
  // -1 for the empty monitor profile and matching method.
  const FormParam defaults{2, {0, 0}, 0, 600, 0, 0, 0, 0, 0, 0, 2, 0, 1, -1, -1};
  EXPECT_EQ(std::memcmp(&f, &defaults, sizeof f), 0);
  EXPECT_EQ(errorno, 0) << "the defaults all convert";

  // (option string, FormParam word, value, parameter error expected, why)
  struct Row {
    const char* text;
    int word;
    int32_t want;
    bool param_error;
    const char* why;
  } rows[] = {
      {"PageSize=A3", 0, 1, false, "paper code"},
      {"PageSize=8K", 0, 32, false, "last paper"},
      {"PageSize=a4", 0, 2, true, "paper names are case-sensitive: default and -6"},
      {"MediaSize=custom_195x270mm", 0, 30, false, "custom size through MediaSize"},
      {"Orientation=Landscape", 3, 1, false, "landscape"},
      {"MediaPageRotation=landscape", 3, 1, false, "MediaPageRotation as Orientation"},
      {"Orientation=upside", 3, 0, true, "unknown orientation"},
      {"Resolution=1200", 4, 1200, false, "resolution"},
      {"Resolution=9600", 4, 9600, false, "highest resolution"},
      {"Resolution=1", 4, 1, false, "lowest resolution"},
      {"Resolution=0", 4, 600, true, "zero resolution refused"},
      {"Resolution=-300", 4, 600, true, "negative resolution refused"},
      {"Resolution=70000", 4, 600, true, "a resolution beyond 16 bits refused"},
      {"Resolution=600dpi", 4, 600, true, "not a number"},
      {"QZColorMode=Color", 5, 1, false, "colour"},
      {"QZColorMode=Mono", 5, 0, false, "Mono is gray"},
      {"QZColorMode=auto", 5, 2, false, "auto"},
      {"QZColorMode=anything", 5, 1, false, "anything else is colour"},
      {"Duplex=True", 6, 1, false, "duplex"},
      {"Duplex=LongEdge", 6, 1, false, "any value but None or False"},
      {"Duplex=None", 6, 0, false, "None"},
      {"BindEdge=Right", 7, 1, false, "right"},
      {"BindEdge=bottom", 7, 3, false, "bottom, case-insensitive"},
      {"BindEdge=", 7, -1, false, "empty: none"},
      {"BindEdge=Middle", 7, -1, true, "unknown bind edge"},
      {"QZBindEdgeShift=30", 8, 30, false, "shift"},
      {"QZBindEdgeShift=31", 8, 0, false, "31 or more becomes 0"},
      {"QZBindEdgeShift=-1", 8, 0, false, "negative, as unsigned, becomes 0"},
      {"QZBindEdgeShift=abc", 8, 0, true, "not a number"},
      {"QZBindEdgeShift=99999999999", 8, 0, false, "an overlong shift becomes 0"},
      {"QZBindEdgeShift=5mm", 8, 0, true, "kept by its leading number, then not a number"},
      {"QZColorHalftone=pattern2", 9, 1, false, "pattern2 is Resolution"},
      {"QZColorHalftone=pattern3", 9, 2, false, "pattern3 is ColorTone"},
      {"QZColorHalftone=Off", 9, 3, false, "off"},
      {"QZHalftone=pattern1", 10, 0, false, "pattern1 is Gradation"},
      {"QZHalftone=ColorTone", 10, 2, false, "as given"},
      {"QZKeepGray=Always", 11, 0, false, "always"},
      {"QZKeepGray=standard", 11, 1, false, "standard"},
      {"QZKeepGray=sometimes", 11, 2, false, "unknown: never"},
      {"QZRotatePrint=True", 12, 1, false, "rotate"},
      {"QZDefaultCS=Gray", 13, 0, false, "gray"},
      {"QZDefaultCS=CMYK", 13, 1, false, "anything else RGB"},
      {"QZMonitorProfile=sRGBv3.0(Ostrel)", 14, 6, false, "monitor profile"},
      {"QZMonitorProfile=HDTVgamma2.4", 14, 4, false, "monitor profile 4"},
      {"QZMonitorProfile=srgbv3.0(ostrel)", 14, -1, false, "monitor profiles exact case"},
      {"QZMatchingMethod=Vividphoto", 15, 5, false, "matching method"},
      {"QZMatchingMethod=Photographic", 15, 4, false, "matching method 4"},
      {"QZMatchingMethod=vividphoto", 15, -1, false, "matching methods exact case"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const PageOptions p = page_options(row.text);
    errorno = 0;
    FormParam form{};
    getFormParam(&p, &form);
    // The copy reads FormParam as sixteen 32-bit words, with words 1 and 2 being paper_reserved.
    // That lets a row pick its field by index instead of by name.
    int32_t words[16];
    std::memcpy(words, &form, sizeof words);
    EXPECT_EQ(words[row.word], row.want);
    EXPECT_EQ(errorno, row.param_error ? kOpvpParamError : 0);
  }

  // The feed direction list is matched against the page's own paper, A3, and case is ignored. So
  // "a3:1" matches and gives 1, even though "A4:2" comes first.
  const PageOptions fed = page_options("PageSize=A3;QZFeedDirection=A4:2,a3:1");
  EXPECT_EQ(fed.feed_direction, 1) << "matched against the page's paper";
}

// Page sizes in dots, from sizes written here in millimetres as decimal
// numbers (not the server's single-precision table).
TEST(PaperTables, MetricsAgainstReference) {
  // Expected dots are round(dpi * mm / 25.4) on exact decimal millimetres. For example, A4 at 600
  // dpi gives 210 * 600 / 25.4 = 4960.6, so 4961, and 297 * 600 / 25.4 = 7015.7, so 7016.
  const struct {
    int32_t code;
    double width_mm, height_mm;
    int32_t size_id;
  } rows[] = {
      {0, 0, 0, -1},           {1, 297, 420, 8},          {2, 210, 297, 9},         {3, 148, 210, 11},
      {4, 105, 148, 70},       {5, 100, 148, 43},         {6, 257, 364, 12},        {7, 182, 257, 13},
      {8, 128, 182, -1},       {9, 215.9, 279.4, 1},      {10, 215.9, 355.6, 5},    {11, 279.4, 431.8, 4},
      {12, 184.15, 266.7, 7},  {13, 105, 235, 91},        {14, 240, 332, 71},       {15, 200, 296, 4300},
      {16, 148, 200, 69},      {17, 120, 235, 73},        {18, 320, 450, 4318},     {19, 304.8, 457.2, 4446},
      {20, 330.2, 482.6, 4323}, {21, 114, 162, 262},      {22, 104.77, 241.3, 20},  {23, 98.42, 190.5, 37},
      {24, 162, 229, 28},      {25, 176, 250, 34},        {26, 110, 220, 27},       {27, 139.7, 215.9, 6},
      {28, 279.4, 431.8, 3},   {29, 76.2, 127, 4600},     {30, 195, 270, 4328},     {31, 215.9, 330.2, 14},
      {32, 270, 390, 4327},
  };
  for (const auto& row : rows) {
    for (const int32_t dpi : {300, 600, 1200}) {
      SCOPED_TRACE(testing::Message() << "code " << row.code << " at " << dpi);
      uint16_t w = 0, h = 0;
      // Each code is checked at three resolutions, so a table value that rounds right at one
      // resolution but not at another still shows up.
      ASSERT_EQ(getPaperMetrics(row.code, dpi, &w, &h), 0);
      EXPECT_EQ(w, std::llround(dpi * row.width_mm / 25.4));
      EXPECT_EQ(h, std::llround(dpi * row.height_mm / 25.4));
    }
    EXPECT_EQ(paperCodeToSizeId(row.code), row.size_id);
  }

  const struct {
    int32_t code, dpi, width, height;
    const char* why;
  } spots[] = {
      {2, 600, 4961, 7016, "A4 at 600 dpi"},
      {9, 300, 2550, 3300, "Letter at 300 dpi: 8.5 x 11 in"},
      {12, 1200, 8700, 12600, "Executive: 7.25 x 10.5 in"},
      {20, 1200, 15600, 22800, "13x19 in"},
      {2, 3000, 24803, 35079, "A4 at 3000 dpi still fits 16 bits"},
  };
  for (const auto& s : spots) {
    SCOPED_TRACE(s.why);
    uint16_t w, h;
    ASSERT_EQ(getPaperMetrics(s.code, s.dpi, &w, &h), 0);
    EXPECT_EQ(w, s.width);
    EXPECT_EQ(h, s.height);
  }

  const struct {
    int32_t code, dpi;
    const char* why;
  } failures[] = {
      {33, 600, "paper code above 32"}, {-1, 600, "negative paper code"}, {2, 0, "no resolution"},
      {2, -600, "negative resolution"}, {20, 9600, "13x19 at 9600 dpi exceeds 16 bits"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.why);
    // The outputs are preset to 11 and 12 to show that a failed call leaves them untouched rather
    // than writing partial results.
    uint16_t w = 11, h = 12;
    EXPECT_EQ(getPaperMetrics(f.code, f.dpi, &w, &h), -1);
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 12);
  }
  // Only the low 16 bits of the code pick the paper: 0x10002 is read as code 2, A4, whose size id
  // is 9.
  EXPECT_EQ(paperCodeToSizeId(0x10002), 9) << "the low 16 bits of the code";
  EXPECT_EQ(paperCodeToSizeId(33), -1);
  EXPECT_EQ(paperNameToCode("11x17"), 28);
  // Halves round away from zero in both directions, so 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(roundHalfAway(2.5), 3);
  EXPECT_EQ(roundHalfAway(-2.5), -3);
}

TEST(PrinterRegistry, WriteToPrinter) {
  int fds[2];
  // A pipe stands in for the printer's output descriptor, so the bytes written can be read back
  // and compared exactly.
  ASSERT_EQ(pipe(fds), 0);
  PrinterRecord record{};
  record.output_fd = fds[1];
  // Both writers return 1 on success. writeToPrinter takes an explicit length, so the embedded NUL
  // is written too, making five bytes in all.
  EXPECT_EQ(writeStringToPrinter(&record, "PJL"), 1);
  EXPECT_EQ(writeToPrinter(&record, "\x1b\0", 2), 1);
  char got[8] = {};
  ASSERT_EQ(read(fds[0], got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), std::string("PJL\x1b\0", 5));
  close(fds[0]);
  // As in the server, a reader that went away fails the write instead of
  // killing the process.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  errorno = 0;
  EXPECT_EQ(writeStringToPrinter(&record, "lost"), 0) << "no reader: the write fails";
  // A failed write returns 0 and sets errorno to kOpvpBadRequest.
  EXPECT_EQ(errorno, kOpvpBadRequest);
  signal(SIGPIPE, previous);
  close(fds[1]);
}

TEST(PrinterRegistry, ModelTable) {
  int32_t pdl = -1, code = -1;
  const char* plugin = nullptr;
  // prtConvTable ends at a row with an empty key. Every row before it must look up to its own full
  // name with either KLT2 and code 3 or VASP and code 2.
  for (const PrinterModelRow* row = prtConvTable; row->key[0] != '\0'; ++row) {
    SCOPED_TRACE(row->key);
    EXPECT_STREQ(lookupPrinterModel(row->key, &pdl, &code, &plugin), row->full_name);
    EXPECT_TRUE((pdl == kPdlKlt2 && code == 3) || (pdl == kPdlVasp && code == 2));
  }
  EXPECT_EQ(lookupPrinterModel("tw-k100", &pdl, &code, &plugin), nullptr) << "keys are case-sensitive";
  // A null model key returns null rather than matching any row.
  EXPECT_EQ(lookupPrinterModel(nullptr, &pdl, &code, &plugin), nullptr);
}

}  // namespace
