// The one-dimensional rendering procedures over colour records through the
// names other engine code links against: where they write, what they add to
// the caller's count, the text against the literals of the lookup
// procedure, and the gray axis of a gray printer written three times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "postscript/ps_sampled.h"
#include "postscript/tests/gray_lab_profile.h"
#include "profile/tests/private_test_profiles.h"
#include "zyl_profile.h"

namespace {

// The lookup procedure's pieces, written out here rather than taken from
// the writer.
const std::string kClampLow = "{ 1.0 0.0 3 -1 roll 1 index 1 index le { exch pop} { pop } ifelse ";
const std::string kClampHigh = " 1 index 1 index ge { exch pop } { pop } ifelse ";
const std::string kIndex = " dup length 1 sub 3 -1 roll mul dup dup floor cvi exch ceiling ";
const std::string kFetch = " cvi 3 index exch get 4 -1 roll 3 -1 roll get ";
const std::string kBlend = " dup 3 1 roll sub 3 -1 roll dup floor cvi sub mul add 255 div } bind ";

// Colours whose channel 0 has the given high bytes and a low byte that must
// not show.
std::vector<zylExColor16> colours_of(const std::vector<uint8_t>& high) {
  std::vector<zylExColor16> colours(high.size());
  for (size_t k = 0; k < high.size(); ++k) {
    colours[k].channel[0] = static_cast<uint16_t>(high[k] << 8 | 0x5a);
    colours[k].channel[1] = 0xeeee;
  }
  return colours;
}

// A block with a prefix already counted and a sentinel after whatever the
// writer is expected to add.
struct Block {
  static constexpr uint32_t kPrefix = 5;
  std::vector<char> bytes = std::vector<char>(8192, '#');
  uint32_t count = kPrefix;
  char* at() { return bytes.data() + count; }
  std::string written() const {
    return std::string(bytes.data() + kPrefix, bytes.data() + count);
  }
  // Nothing before the prefix's end or after the counted text was touched.
  void expect_bounds() const {
    for (uint32_t k = 0; k < kPrefix; ++k) EXPECT_EQ(bytes[k], '#') << "byte " << k;
    EXPECT_EQ(bytes[count], '#') << "the byte after the counted text";
  }
};

TEST(CrdProcedures, BinaryTokenOfChannelZeroHighBytes) {
  const struct {
    std::vector<uint8_t> high;
    std::string token_head;
    const char* why;
  } rows[] = {
      {{0x00, 0x7f, 0xff}, std::string("\x90\x03\x00", 3), "three records"},
      {std::vector<uint8_t>(300, 0x41), std::string("\x90\x2c\x01", 3),
       "a length above 255 (44 + 256)"},
      {{}, std::string("\x90\x00\x00", 3), "no records: the token alone"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<zylExColor16> colours = colours_of(row.high);
    Block b;
    byte2Bin1dCRDTable(colours.data(), b.at(), static_cast<uint32_t>(colours.size()), &b.count);
    EXPECT_EQ(b.written(),
              row.token_head + std::string(row.high.begin(), row.high.end()));
    b.expect_bounds();
  }
}

TEST(CrdProcedures, HexLineOfChannelZeroHighBytes) {
  const std::vector<zylExColor16> colours = colours_of({0x00, 0xab, 0xff});
  const struct {
    int blanks, cr;
    uint32_t n;
    std::string text;
    const char* why;
  } rows[] = {
      {0, 0, 3, "00abff", "bare digits, lower case"},
      {1, 0, 3, "00 ab ff ", "a blank after every value, the last one included"},
      {0, 1, 3, "00abff\r", "one carriage return after all values"},
      {7, 2, 3, "00 ab ff \r", "any non-zero flag counts"},
      {0, 1, 0, "\r", "no values: only the carriage return"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    Block b;
    byte2Str1dCRDTable(colours.data(), b.at(), row.n, row.blanks, row.cr, &b.count);
    EXPECT_EQ(b.written(), row.text);
    b.expect_bounds();
  }
}

TEST(CrdProcedures, LookupProcedureInEitherForm) {
  const std::vector<zylExColor16> colours = colours_of({0x00, 0x7f, 0xff});
  const std::string tail = kIndex + "\r" + kFetch + "\r" + kBlend + "\r";
  const struct {
    int form;
    std::string table;
    const char* why;
  } rows[] = {
      {0, "< \r007fff\r> ", "hexadecimal: one line between the brackets"},
      {1, std::string("\x90\x03\x00\x00\x7f\xff", 6), "binary: the bare token"},
      {2, "< \r007fff\r> ", "a form other than 1 is hexadecimal"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    Block b;
    make1dCrdData(b.at(), &b.count, colours.data(), 3, row.form);
    EXPECT_EQ(b.written(), kClampLow + "\r" + kClampHigh + row.table + tail);
    b.expect_bounds();
  }
}

class CrdGrayAxis : public EngineTest {};

// A gray printer whose device value is the L* code: black first, white
// last, the same procedure three times, appended where the caller asked.
TEST_F(CrdGrayAxis, ThreeProceduresOfTheGrayAxis) {
  const std::vector<uint8_t> bytes = tw_test::gray_lab_printer_profile();
  zylProfile* p = nullptr;
  ASSERT_EQ(tw_test::open_from_memory(context_, bytes, zylAccessRead, &p), zylOK);
  for (int form : {0, 1}) {
    SCOPED_TRACE(form);
    Block b;
    const int rc = make1dCrdGrayAxis(words(), p, 0, 1, b.at(), &b.count, form);
    if (TW_LEGACY) {
      // No colorimetric-to-device transform to sample through.
      EXPECT_EQ(rc, zylErrNotImplemented);
      EXPECT_EQ(b.count, Block::kPrefix);
      b.expect_bounds();
      continue;
    }
    ASSERT_EQ(rc, zylOK);
    const std::string text = b.written();
    ASSERT_EQ(text.size() % 3, 0u);
    const std::string one = text.substr(0, text.size() / 3);
    EXPECT_EQ(text, one + one + one);
    const std::string head = kClampLow + "\r" + kClampHigh;
    ASSERT_EQ(one.compare(0, head.size(), head), 0) << one;
    const std::string table = one.substr(head.size());
    if (form == 0) {
      ASSERT_EQ(table.compare(0, 3, "< \r"), 0);
      EXPECT_EQ(table.substr(3, 2), "00") << "black";
      EXPECT_EQ(table.substr(3 + 2 * 32, 2), "ff") << "white";
      EXPECT_EQ(table[3 + 2 * 33], '\r');
    } else {
      ASSERT_EQ(table.compare(0, 3, std::string("\x90\x21\x00", 3)), 0) << "33 samples";
      EXPECT_EQ(static_cast<uint8_t>(table[3]), 0x00) << "black";
      EXPECT_EQ(static_cast<uint8_t>(table[3 + 32]), 0xff) << "white";
    }
    b.expect_bounds();
  }
  ZYL_CloseProfile(context_, p);
}

// Refusals write nothing and leave the count alone.
TEST_F(CrdGrayAxis, RefusalsLeaveTheBlockAlone) {
  const struct {
    bool context, buffer, length;
    int expect;
    const char* why;
  } rows[] = {
      {false, true, true, zylErrMissing, "no context"},
      {true, false, true, zylErrBadArgument, "no buffer"},
      {true, true, false, zylErrBadArgument, "no length"},
      {true, true, true, TW_LEGACY ? zylErrNotImplemented : zylErrLocation,
       "no profile: the transform's own refusal passes through"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    Block b;
    const int rc = make1dCrdGrayAxis(row.context ? words() : nullptr, nullptr, 0, 1,
                                     row.buffer ? b.at() : nullptr,
                                     row.length ? &b.count : nullptr, 0);
    EXPECT_EQ(rc, row.expect);
    EXPECT_EQ(b.count, Block::kPrefix);
    b.expect_bounds();
  }
}

}  // namespace
