// The OPVP 1.0 adapter over the built-in 0.2 driver and the stand-in
// layer, whose call log shows what each 1.0 call became.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver02.h"
#include "opvp10_adapter.h"

namespace {

// Exercises the OPVP 1.0 procedure table that opvpOpenPrinter hands out, checking each 1.0 call
// against the lines the layer writes to a log file. Printer10 opens a printer with the log path in
// the environment, runs InitGS and clears the log. Each test then makes 1.0 calls and compares the
// log lines of chosen slots with the expected text. The layer lists image and pattern bytes by
// their count and FNV-1a hash, so the tests rebuild the bytes the layer should get and hash them
// the same way. The log file is shared, so each test clears it before the calls it checks.
const std::string kLog = std::string(JOB_TEST_TMP) + "/adapter.log";

// A missing or unreadable log gives an empty vector, because getline fails on a stream that did
// not open.
std::vector<std::string> layer_calls() {
  std::ifstream in(kLog);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Truncates the log, creating it if needed; if the open fails the old lines stay and later
// comparisons see them.
void clear_log() {
  const int fd = open(kLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

// Layer calls of the given slots since the log was cleared.
std::vector<std::string> calls_of(std::initializer_list<const char*> slots) {
  std::vector<std::string> out;
  for (const std::string& l : layer_calls()) {
    for (const char* s : slots) {
      // rfind at position 0 is a prefix test. The slot strings end in a space, so "2 " cannot
      // match a "25 ..." line; matches keep the log's order.
      if (l.rfind(s, 0) == 0) out.push_back(l);
    }
  }
  return out;
}

// 32-bit FNV-1a with its usual offset basis and prime, matching the "#%08x" hashes in the layer's
// log lines.
uint32_t fnv1a(const std::vector<uint8_t>& v) {
  uint32_t h = 2166136261u;
  for (uint8_t b : v) h = (h ^ b) * 16777619u;
  return h;
}

struct Printer10 {
  int fd = -1;
  int context = -1;
  OpvpProcs10* procs = nullptr;
  // fail names a layer procedure that is told to fail through V5PL_STANDIN_FAIL. The variable is
  // unset right after the open, so it reaches only the layer loaded by this open. The log is
  // cleared both before the open and after InitGS, so a test sees only its own calls.
  explicit Printer10(const char* fail = nullptr) {
    mkdir(JOB_TEST_TMP, 0755);
    clear_log();
    setenv("V5PL_STANDIN_LOG", kLog.c_str(), 1);
    if (fail != nullptr) setenv("V5PL_STANDIN_FAIL", fail, 1);
    fd = open((std::string(JOB_TEST_TMP) + "/out10.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    const int32_t version[2] = {1, 0};
    context = opvpOpenPrinter(fd, "TW-K100", version, &procs);
    unsetenv("V5PL_STANDIN_FAIL");
    if (procs != nullptr) procs->InitGS(context);
    clear_log();
  }
  // ClosePrinter is called only for a context of 0 or more; a failed open leaves context at -1 and
  // nothing to close.
  ~Printer10() {
    if (context >= 0) procs->ClosePrinter(context);
    close(fd);
  }
};

// Any version but {1, 0} is refused with the version error, and the procs pointer stays null.
TEST(Adapter10, OpenVersionsAndTable) {
  const int32_t versions[][2] = {{1, 1}, {0, 2}, {2, 0}};
  for (const auto& v : versions) {
    OpvpProcs10* procs = nullptr;
    opvpErrorNo = 0;
    EXPECT_EQ(opvpOpenPrinter(3, "TW-K100", v, &procs), -1);
    EXPECT_EQ(opvpErrorNo, kOpvpVersionError);
    EXPECT_EQ(procs, nullptr);
  }
  Printer10 p;
  ASSERT_GT(p.context, 0);
  // The table is read as an array of function pointers, slot 0 being OpenPrinter; the empty slots
  // listed below are the same as the built-in driver's 1.0 holes in the fake binding.
  void* const* slots = reinterpret_cast<void* const*>(p.procs);
  for (int i = 0; i < kOpvpSlots10; ++i) {
    const bool empty = i == 9 || i == 10 || i == 22 || i == 23 || i == 54 || i == 56 || i >= 61;
    EXPECT_EQ(slots[i] == nullptr, empty) << "slot " << i;
  }
}

TEST(Adapter10, ColourSpacesAndPaintMode) {
  Printer10 p;
  // Pairs of (1.0 value, 0.2 value): 6 and 8 both become 0.2 space 5, and an unknown -1 also
  // becomes 5.
  const int32_t to02[][2] = {{0, 0}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {8, 5}, {-1, 5}};
  for (const auto& c : to02) EXPECT_EQ(color_space_v1_to_v02(c[0]), c[1]) << c[0];
  // The reverse map: 0.2 space 5 and 7 and the unknown -1 all come back as 1.0 space 6, so 1.0
  // space 6 survives a round trip.
  const int32_t to1[][2] = {{0, 0}, {4, 4}, {5, 6}, {6, 7}, {7, 6}, {-1, 6}};
  for (const auto& c : to1) EXPECT_EQ(color_space_v02_to_v1(c[0]), c[1]) << c[0];

  ASSERT_EQ(p.procs->SetColorSpace(p.context, 6), 0);
  EXPECT_EQ(calls_of({"33 "}), std::vector<std::string>{"33 SetColorSpace h1 5"});
  int32_t space = -1;
  ASSERT_EQ(p.procs->GetColorSpace(p.context, &space), 0);
  EXPECT_EQ(space, 6) << "the layer's 3034 is no 1.0 space below 5";

  clear_log();
  int32_t mode = -1;
  // Neither call writes a log line, so the adapter keeps the paint mode itself.
  EXPECT_EQ(p.procs->SetPaintMode(p.context, 1), 0);
  EXPECT_EQ(p.procs->GetPaintMode(p.context, &mode), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_TRUE(layer_calls().empty()) << "paint mode never reaches the driver";
  // The stack keeps the paint mode; InitGS empties it and resets the mode.
  ASSERT_EQ(p.procs->SaveGS(p.context), 0);
  p.procs->SetPaintMode(p.context, 0);
  ASSERT_EQ(p.procs->RestoreGS(p.context), 0);
  p.procs->GetPaintMode(p.context, &mode);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(p.procs->SaveGS(p.context), 0);
  ASSERT_EQ(p.procs->InitGS(p.context), 0);
  p.procs->GetPaintMode(p.context, &mode);
  EXPECT_EQ(mode, 0);
  opvpErrorNo = 0;
  // After InitGS the SaveGS just before it no longer has an entry, so RestoreGS fails with bad
  // request.
  EXPECT_EQ(p.procs->RestoreGS(p.context), -1) << "the stack was emptied";
  EXPECT_EQ(opvpErrorNo, kOpvpBadRequest);
}

TEST(Adapter10, QueryColorSpaceConvertsOnlyWhatWasFilled) {
  {
    Printer10 p;
    int32_t list[3] = {-7, -7, -7};
    // With a capacity of 2 the call still returns 0 and reports the layer's count of 3; only the
    // two filled entries are converted, each to 1.0 space 6.
    int32_t count = 2;  // the layer has three
    ASSERT_EQ(p.procs->QueryColorSpace(p.context, &count, list), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list[0], 6);
    EXPECT_EQ(list[1], 6);
    EXPECT_EQ(list[2], -7) << "beyond the capacity: untouched";
  }
  Printer10 failing("QueryColorSpace");
  int32_t list[3] = {1, 5, 6};
  int32_t count = 3;
  EXPECT_EQ(failing.procs->QueryColorSpace(failing.context, &count, list), -1);
  EXPECT_EQ(list[1], 5) << "nothing is converted after a failure";
  EXPECT_EQ(list[2], 6);
}

TEST(Adapter10, LineDashArgumentOrder) {
  Printer10 p;
  const int32_t dashes[2] = {3, 5};
  ASSERT_EQ(p.procs->SetLineDash(p.context, 2, dashes), 0);
  // The 1.0 call takes (count, dashes); the layer gets the array first, then the count.
  EXPECT_EQ(calls_of({"45 "}), std::vector<std::string>{"45 SetLineDash h1 [3 5] 2"});
}

TEST(Adapter10, ImageDepths) {
  // Rows of (format, depth index, expected bits): format 0 maps 0, 1, 2 and 6 to 1, 8, 24 and 24;
  // format 1 is always 1 bit; format 2 gives -1, and StartDrawImage refuses it.
  const int32_t rows[][3] = {{0, 0, 1}, {0, 1, 8}, {0, 2, 24}, {0, 6, 24}, {1, 0, 1}, {1, 2, 1}, {2, 0, -1}};
  for (const auto& r : rows) EXPECT_EQ(get_color_depth(r[0], r[1]), r[2]) << r[0] << " " << r[1];
  Printer10 p;
  opvpErrorNo = 0;
  EXPECT_EQ(p.procs->StartDrawImage(p.context, 2, 2, 4, 2, 2, 2), -1);
  EXPECT_EQ(opvpErrorNo, kOpvpBadRequest) << "format 2";
}

// A raw 24-bit image of 3 x 2 pixels (tight rows of 9 bytes, packed rows of
// 12) at a pitch, the bytes after each row's pixels 0xee.
std::vector<uint8_t> image_rows(int pitch) {
  // Pad bytes are 0xee, so any pad byte that reaches the packed image changes the hash.
  std::vector<uint8_t> data(size_t(2 * pitch), 0xee);
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 9; ++i) data[size_t(row * pitch + i)] = uint8_t(row * 16 + i);
  }
  return data;
}

TEST(Adapter10, RepackAndCtm) {
  const struct {
    int pitch;     // as the client gives it
    int sent_at;   // pitch of the rows in the data
    int kept;      // bytes of each row that reach the layer; the rest of 12 is 0
    const char* why;
  } rows[] = {
      {16, 16, 12, "pitch above the packed row: rows move down"},
      {12, 12, 12, "pitch equal: unchanged"},
      {11, 11, 11, "pitch between the tight and the packed row: rows move up"},
      {9, 9, 9, "tight rows move up"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    Printer10 p;
    ASSERT_EQ(p.procs->SetCurrentPoint(p.context, 512, 768), 0);
    clear_log();
    const std::vector<uint8_t> data = image_rows(row.sent_at);
    // A 3 x 2 image drawn into 6 x 2. The layer's rectangle is the destination times 256, 6 x 256
    // = 1536 by 2 x 256 = 512, and the current point 512, 768 becomes the CTM's e and f, 2 and 3.
    ASSERT_EQ(p.procs->DrawImage(p.context, 3, 2, row.pitch, 0, 6, 2, data.data()), 0);
    // Expected data: two packed rows of 12 bytes. Each keeps its first kept bytes from the row at
    // sent_at; for pitch 9, bytes 9 to 11 of each row are 0.
    std::vector<uint8_t> packed(24, 0);
    for (int r = 0; r < 2; ++r) {
      for (int i = 0; i < row.kept; ++i) packed[size_t(r * 12 + i)] = data[size_t(r * row.sent_at + i)];
    }
    char want[64];
    std::snprintf(want, sizeof want, "25 TransferDrawImage h1 24b#%08x", fnv1a(packed));
    EXPECT_EQ(calls_of({"25 "}), std::vector<std::string>{want});
    // Width doubled: a and b scale, c and d stay; e and f are the point.
    EXPECT_EQ(calls_of({"30 "}), std::vector<std::string>{"30 SetCTM h1 [4 0 0 2 2 3]"});
    EXPECT_EQ(calls_of({"24 "}), std::vector<std::string>{"24 StartDrawImage h1 3 2 24 0 r(0,0,1536,512)"});
  }
}

// A pitch of 0 repeats one row: DrawImage reads that row, StartDrawImage
// takes it from the transfers.
TEST(Adapter10, PitchZeroRepeatsTheRow) {
  // Both packed rows are copies of the first row's 9 bytes followed by 3 zeros.
  const std::vector<uint8_t> data = image_rows(9);
  std::vector<uint8_t> packed(24, 0);
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 9; ++i) packed[size_t(r * 12 + i)] = data[size_t(i)];
  }
  char want[64];
  std::snprintf(want, sizeof want, "25 TransferDrawImage h1 24b#%08x", fnv1a(packed));
  for (bool bracket : {false, true}) {
    SCOPED_TRACE(bracket ? "StartDrawImage, TransferDrawImage, EndDrawImage" : "DrawImage");
    Printer10 p;
    if (bracket) {
      // Pitch 0. The 5 and 4 byte transfers add up to one tight row of 9 bytes, which is all the
      // image holds.
      ASSERT_EQ(p.procs->StartDrawImage(p.context, 3, 2, 0, 0, 3, 2), 0);
      ASSERT_EQ(p.procs->TransferDrawImage(p.context, 5, data.data()), 0);
      ASSERT_EQ(p.procs->TransferDrawImage(p.context, 4, data.data() + 5), 0);
      clear_log();
      ASSERT_EQ(p.procs->EndDrawImage(p.context), 0);
    } else {
      clear_log();
      // Only the first row's 9 bytes may be read.
      const std::vector<uint8_t> row(data.begin(), data.begin() + 9);
      ASSERT_EQ(p.procs->DrawImage(p.context, 3, 2, 0, 0, 3, 2, row.data()), 0);
    }
    EXPECT_EQ(calls_of({"25 "}), std::vector<std::string>{want});
    EXPECT_EQ(calls_of({"24 "}), std::vector<std::string>{"24 StartDrawImage h1 3 2 24 0 r(0,0,768,512)"});
  }
  Printer10 p;
  // A height of 0 with null data succeeds, since there is no row to read.
  EXPECT_EQ(p.procs->DrawImage(p.context, 3, 0, 0, 0, 3, 0, nullptr), 0) << "no rows: no row to read";
}

// What EndDrawImage hands the layer when the client sent fewer bytes than
// the image holds, or an image with nothing in it. The rows are 24-bit
// (tight 3 x width bytes, packed to r = whole words); the expected bytes are
// worked out row by row from what was sent: a row keeps the smaller of its
// pitch and r bytes of the data, and everything not sent is 0.
TEST(Adapter10, ImageWorkFollowsTheBytesSent) {
  const struct {
    int32_t width, height, pitch;
    int sent;  // bytes transferred; -1: one DrawImage without data
    bool drawn;
    const char* why;
  } rows[] = {
      {0, 0x2b000000, 0, -1, false, "DrawImage of no bytes a row over 2^29 rows: nothing to walk (found by fuzzing)"},
      {0, 0x7fffffff, 0, 0, false, "no bytes a row, repeated over every row"},
      {0, 1 << 20, 4, 0, false, "no bytes a row, at a pitch"},
      {3, 0, 12, 0, false, "no rows"},
      {1, 7, 0, 3, true, "one row repeated over seven: the doubling copy ends on a partial block"},
      {2, 5, 0, 6, true, "one row of two pixels repeated over five"},
      {1, 6, 9, 14, true, "pitch above the row, a row and a half sent: old bytes past the moved rows cleared"},
      {2, 4, 7, 10, true, "pitch between the tight and the packed row, rows never sent stay 0"},
      {1, 3, 5, 40, true, "more sent than the buffer holds"},
      {1, 1 << 16, 8, 16, true, "many rows, two sent"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    Printer10 p;
    // Bytes 7 x i + 1 repeat only every 256 bytes, so a byte copied to the wrong place changes the
    // hash.
    std::vector<uint8_t> data(size_t(row.sent > 0 ? row.sent : 0));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(7 * i + 1);
    if (row.sent < 0) {
      ASSERT_EQ(p.procs->DrawImage(p.context, row.width, row.height, row.pitch, 0, row.width, 6, nullptr), 0);
    } else {
      ASSERT_EQ(p.procs->StartDrawImage(p.context, row.width, row.height, row.pitch, 0, row.width, 6), 0);
      if (row.sent > 0) {
        ASSERT_EQ(p.procs->TransferDrawImage(p.context, row.sent, data.data()), 0);
      }
      clear_log();
      ASSERT_EQ(p.procs->EndDrawImage(p.context), 0);
    }
    if (!row.drawn) {
      // Slots 24, 25 and 26 are StartDrawImage, TransferDrawImage and EndDrawImage; an image with
      // no bytes or no rows reaches none of them.
      EXPECT_TRUE(calls_of({"24 ", "25 ", "26 "}).empty()) << "an empty image reaches no layer";
      continue;
    }
    // r is the tight row rounded up to 4 bytes, and held is height times r (pitch 0) or height
    // times the pitch rounded up to 4. Example, width 1, height 3, pitch 5: tight 3, r 4, held 3 x
    // 8 = 24. Of the 40 bytes sent, 24 are kept, and row i takes min(5, 4) = 4 bytes from offset 5
    // x i.
    const int tight = 3 * row.width;
    const int r = (tight + 3) / 4 * 4;
    const size_t held = size_t(row.height) * size_t(row.pitch == 0 ? r : (row.pitch + 3) / 4 * 4);
    data.resize(std::min(data.size(), held));
    std::vector<uint8_t> packed(size_t(row.height) * size_t(r), 0);
    for (size_t i = 0; i < size_t(row.height); ++i) {
      const size_t from = row.pitch == 0 ? 0 : i * size_t(row.pitch);
      const int kept = row.pitch == 0 ? tight : std::min(row.pitch, r);
      for (size_t k = 0; k < size_t(kept) && from + k < data.size(); ++k) packed[i * size_t(r) + k] = data[from + k];
    }
    char want[64];
    // Here the byte count is part of the expected line, since it varies from row to row.
    std::snprintf(want, sizeof want, "25 TransferDrawImage h1 %zub#%08x", packed.size(), fnv1a(packed));
    EXPECT_EQ(calls_of({"25 "}), std::vector<std::string>{want});
  }
}

TEST(Adapter10, BadImageArguments) {
  Printer10 p;
  const std::vector<uint8_t> data(64, 1);
  const struct {
    int32_t w, h, pitch;
    const char* why;
  } refused[] = {
      {3, 2, 8, "pitch below the tight row of 9 bytes: rows would overlap"},
      {3, 2, -1, "negative pitch"},
      {-1, 2, 12, "negative width"},
      {3, -2, 12, "negative height"},
      {1, 0x7fffffff, 0x7ffffff0, "height x pitch beyond any buffer"},
      {0x76800000, 0x61900002, 0, "a wide repeated row over many rows: the size's product passes 64 bits (found by fuzzing)"},
      {1, (1 << 28) + 1, 0, "one repeated 4-byte row, one row past the buffer cap"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    opvpErrorNo = 0;
    EXPECT_EQ(p.procs->StartDrawImage(p.context, r.w, r.h, r.pitch, 0, 3, 2), -1);
    EXPECT_EQ(opvpErrorNo, kOpvpParamError);
  }
  // Destinations are stored with 8 fraction bits: 0x800000 x 256 is 2^31, one past the largest
  // int32, and 0x7fffffff overflows likewise.
  const int32_t destinations[][2] = {{0x800000, 2}, {3, -0x800000}, {0x7fffffff, 1}};
  for (const auto& d : destinations) {
    SCOPED_TRACE("a destination size that 8 fraction bits overflow");
    opvpErrorNo = 0;
    EXPECT_EQ(p.procs->StartDrawImage(p.context, 3, 2, 12, 0, d[0], d[1]), -1);
    EXPECT_EQ(opvpErrorNo, kOpvpParamError);
  }
  opvpErrorNo = 0;
  EXPECT_EQ(p.procs->TransferDrawImage(p.context, 4, data.data()), -1) << "no image started";
  EXPECT_EQ(opvpErrorNo, kOpvpBadRequest);
  ASSERT_EQ(p.procs->StartDrawImage(p.context, 3, 2, 12, 0, 3, 2), 0);
  EXPECT_EQ(p.procs->TransferDrawImage(p.context, -1, data.data()), -1) << "negative count";
  EXPECT_EQ(opvpErrorNo, kOpvpParamError);
  // More than the buffer holds: only what fits is kept.
  ASSERT_EQ(p.procs->TransferDrawImage(p.context, 64, data.data()), 0);
  clear_log();
  ASSERT_EQ(p.procs->EndDrawImage(p.context), 0);
  char want[64];
  std::snprintf(want, sizeof want, "25 TransferDrawImage h1 24b#%08x", fnv1a(std::vector<uint8_t>(24, 1)));
  EXPECT_EQ(calls_of({"25 "}), std::vector<std::string>{want});
  // The image was consumed by the EndDrawImage above, so this one has nothing to draw and still
  // returns 0.
  EXPECT_EQ(p.procs->EndDrawImage(p.context), 0) << "no image: nothing to do";
}

// An 8 x 1 mask (format 1) drawn into 8 x 1, so the rectangle is 2048 by 256. In paint mode 1 the
// layer gets two more fills and draws, with ROP 34 and then 238; in mode 0 it gets one draw in the
// fill brush with ROP 204.
TEST(Adapter10, MaskRopSequences) {
  const struct {
    int32_t paint_mode;
    std::vector<std::string> calls;
  } rows[] = {
      {1,
       {"60 SetFillColor h1 brush(5,0,0,0,0,0,0,null)", "60 SetFillColor h1 brush(5,65535,65535,65535,0,0,0,null)",
        "36 SetROP h1 34", "24 StartDrawImage h1 8 1 1 0 r(0,0,2048,256)",
        "60 SetFillColor h1 brush(5,1,2,3,0,0,0,null)", "36 SetROP h1 238",
        "24 StartDrawImage h1 8 1 1 0 r(0,0,2048,256)"}},
      {0,
       {"60 SetFillColor h1 brush(5,1,2,3,0,0,0,null)", "36 SetROP h1 204",
        "24 StartDrawImage h1 8 1 1 0 r(0,0,2048,256)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.paint_mode);
    Printer10 p;
    const OpvpBrush fill{6, {1, 2, 3, 0}, 0, 0, nullptr};  // 1.0 space 6 is 0.2 space 5
    ASSERT_EQ(p.procs->SetFillColor(p.context, &fill), 0);
    p.procs->SetPaintMode(p.context, row.paint_mode);
    clear_log();
    const uint8_t mask[4] = {0xa5, 0, 0, 0};
    ASSERT_EQ(p.procs->DrawImage(p.context, 8, 1, 4, 1, 8, 1, mask), 0);
    EXPECT_EQ(calls_of({"60 ", "36 ", "24 "}), row.calls);
  }
}

// The fill brush of a masked image is drawn with at EndDrawImage, after
// the request that brought it has gone: its pattern must be a copy.
TEST(Adapter10, MaskedImageKeepsTheFillPattern) {
  for (int32_t paint_mode : {0, 1}) {
    SCOPED_TRACE(paint_mode);
    Printer10 p;
    // The pattern is this four-word header followed by 8 bytes 0 to 7; the expected log line shows
    // the header fields and the hash of those 8 bytes.
    const int32_t header[4] = {1, 8, 2, 4};
    std::vector<uint8_t> pattern_bytes(sizeof header + 8);
    std::memcpy(pattern_bytes.data(), header, sizeof header);
    for (int i = 0; i < 8; ++i) pattern_bytes[sizeof header + size_t(i)] = uint8_t(i);
    char want[96];
    std::snprintf(want, sizeof want, "60 SetFillColor h1 brush(5,1,2,3,0,0,0,pat(1,8,2,4,8b#%08x))",
                  fnv1a(std::vector<uint8_t>(pattern_bytes.begin() + sizeof header, pattern_bytes.end())));
    {
      // The request buffer: filled, used, then overwritten and released.
      std::vector<uint8_t> request(pattern_bytes);
      const OpvpBrush fill{6, {1, 2, 3, 0}, 0, 0, reinterpret_cast<const OpvpBrushData*>(request.data())};
      ASSERT_EQ(p.procs->SetFillColor(p.context, &fill), 0);
      // The request buffer is overwritten before the draw, so the expected hash can only match if
      // SetFillColor copied the pattern.
      std::fill(request.begin(), request.end(), uint8_t(0x5a));
    }
    p.procs->SetPaintMode(p.context, paint_mode);
    clear_log();
    const uint8_t mask[4] = {0xa5, 0, 0, 0};
    ASSERT_EQ(p.procs->DrawImage(p.context, 8, 1, 4, 1, 8, 1, mask), 0);
    const std::vector<std::string> fills = calls_of({"60 "});
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back(), want) << "the last draw is in the fill brush";
  }
}

}  // namespace
