// One-dimensional CRD writers: the byte and digit vectors, the procedure's
// layout, and Ghostscript running the procedure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "legacy/legacy.h"
#include "outside_data.h"

namespace {

// Slots 0..2 get fixed fillers and slot 3 the given value. A writer that read the wrong slot would
// therefore show the filler digits.
std::vector<uint16_t> pixels_with_slot3(const std::vector<uint16_t>& values) {
  std::vector<uint16_t> px;
  for (uint16_t v : values) px.insert(px.end(), {0x1111, 0x2222, 0x3333, v});
  return px;
}

TEST(Crd1D, HexDigitsOfElevenBitValues) {
  // The values are 11-bit and lose three low bits: 2047 >> 3 = 255 gives "ff", 8 >> 3 = 1 gives
  // "01" and 7 >> 3 = 0 gives "00".
  struct Row {
    std::vector<uint16_t> slot3;
    int spaced, line_end;
    std::string expected;
    const char* why;
  } rows[] = {
      {{2047, 8, 7}, 0, 0, "ff0100", "2047, 8 and 7 reduce to ff, 01, 00"},
      {{2047, 8}, 1, 1, "ff 01 \r", "a blank after each pair, CR at the end"},
      {{0xFFFF}, 0, 0, "ff", "bits above the 11th are masked"},
      {{}, 0, 1, "\r", "no pixels: only the CR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<uint16_t> px = pixels_with_slot3(row.slot3);
    // The 0xEE fill reveals any byte written past the expected text.
    std::vector<uint8_t> out(64, 0xEE);
    // count starts at 5, so the expected 5 + length shows the writer adds to count instead of
    // setting it.
    uint32_t count = 5;
    byte2HexStr1DCRDHQ(px.data(), out.data(), static_cast<uint32_t>(row.slot3.size()), row.spaced,
                       row.line_end, &count);
    EXPECT_EQ(count, 5 + row.expected.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + row.expected.size()), row.expected);
    EXPECT_EQ(out[row.expected.size()], 0xEE) << "nothing written past the text";
  }
}

TEST(Crd1D, RawBytesTakeTheLowByteOfSlot3) {
  const std::vector<uint16_t> px = pixels_with_slot3({0x0102, 0x00FF, 0x0A00});
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint32_t count = 1;
  // The writer takes bytes, so the word pixels are passed reinterpreted. 0x0102 yields 0x02, the
  // low byte of slot 3.
  byte2Bin1DCRD(reinterpret_cast<const uint8_t*>(px.data()), out, 3, &count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x02, 0xFF, 0x00, 0xEE}))
      << "no binary-token header";
}

// A procedure holds two digits per pixel plus 302 fixed bytes. The 16 spare bytes let the check on
// out[count] catch an overrun.
std::string procedure(const std::vector<uint16_t>& slot3) {
  const std::vector<uint16_t> px = pixels_with_slot3(slot3);
  std::vector<uint8_t> out(2 * slot3.size() + 302 + 16, 0xEE);
  uint32_t count = 0;
  genIdenLut1DHQ(out.data(), &count, px.data(), static_cast<uint32_t>(slot3.size()));
  EXPECT_EQ(count, 2 * slot3.size() + 302);
  EXPECT_EQ(out[count], 0xEE);
  return std::string(out.begin(), out.begin() + count);
}

// 256 pixels: one row of 512 digits and a CR between "< " and "> ".
TEST(Crd1D, ProcedureLayout) {
  std::vector<uint16_t> ramp(256);
  // Shifting by 3 makes pixel i reduce to i, so the digits run 00 to ff.
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint16_t>(i << 3);
  const std::string text = procedure(ramp);
  const size_t open = text.find("< \r"), close = text.find("> ");
  ASSERT_NE(open, std::string::npos);
  // The 3 bytes of "< \r" come first, then 512 digits, then one CR.
  ASSERT_EQ(close, open + 3 + 512 + 1);
  EXPECT_EQ(text.substr(open + 3, 6), "000102");
  // Offset 506 = 512 - 6 holds the last three pairs, which are followed by the CR.
  EXPECT_EQ(text.substr(open + 3 + 506, 7), "fdfeff\r");
  EXPECT_EQ(text.front(), '{') << "no leading CR";
  EXPECT_EQ(text.substr(text.size() - 9), " } bind \r");
}

// Ghostscript runs the procedure over a 5-entry table: the operand is
// clamped to 0..1 and the table interpolated linearly, divided by 255.
TEST(Crd1D, GhostscriptRunsTheProcedure) {
  const std::string gs = "/usr/bin/gs";
  // Without a usable interpreter the test returns and passes.
  if (!tw_test::outside_file_usable(gs)) return;
  const std::vector<uint16_t> table = {0, 64 << 3, 128 << 3, 200 << 3, 2047};  // 0 64 128 200 255
  const char* dir_env = std::getenv("TW_TEST_TMP");
  const std::string dir = dir_env ? dir_env : "/tmp";
  // The mkdir result is ignored because the folder may already exist.
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/crd_1d.ps";
  {
    std::ofstream ps(path, std::ios::binary);
    ps << "/p " << procedure(table) << " def\n";
    // Each operand is followed by "p ==", so the interpreter prints one result per line.
    for (const char* x : {"-0.5", "0", "0.125", "0.5", "0.8", "1", "2"}) ps << x << " p ==\n";
  }
  const std::string command = gs + " -q -dSAFER -dNODISPLAY -dBATCH -dNOPAUSE '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<double> got;
  char line[128];
  while (std::fgets(line, sizeof line, pipe) != nullptr) got.push_back(std::atof(line));
  ASSERT_EQ(pclose(pipe), 0);
  // 0.125 over 4 intervals is position 0.5, halfway from 0 to 64, giving 32. 0.8 is position 3.2,
  // giving 200 + 0.2 * 55. -0.5 and 2 clamp to the ends.
  const double expected[] = {0, 0, 32 / 255.0, 128 / 255.0, (200 + 0.2 * 55) / 255.0, 1, 1};
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << i;
  // The file is removed only when every ASSERT above has passed.
  std::remove(path.c_str());
}

}  // namespace
