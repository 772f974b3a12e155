// The differences of the legacy build that run through the whole engine,
// as one table of the cases that show them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "zyl_named.h"
#include "zyl_pixmap.h"
#include "zyl_profile.h"
#include "zyl_profile_info.h"

namespace {

class LegacyConfig : public EngineTest {};

// A stream that serves zeros and records the largest single request the
// library passes down (unbuffered, so each fread reaches it unchanged).
struct Recorder {
  size_t largest = 0, total = 0;
};
ssize_t record_read(void* cookie, char* buffer, size_t size) {
  auto* r = static_cast<Recorder*>(cookie);
  r->largest = std::max(r->largest, size);
  r->total += size;
  std::memset(buffer, 0, size);
  return static_cast<ssize_t>(size);
}

TEST_F(LegacyConfig, EdgeCases) {
  zylContext* other = nullptr;
  struct VersionRow {
    uint32_t requested;
    int result;
    const char* why;
  } versions[] = {
      {0x02020000, zylOK, "the legacy engine version"},
      {0x02020001, zylErrEngineVersion, "just above it"},
  };
  for (const VersionRow& row : versions) {
    SCOPED_TRACE(row.why);
    uint32_t requested = row.requested;
    EXPECT_EQ(ZYL_Initialize(&requested, &record_, &other), row.result);
    if (other != nullptr) {
      EXPECT_EQ(ZYL_Terminate(other), zylOK);
    }
    other = nullptr;
  }

  struct NullProfileRow {
    int result;
    const char* why;
  } null_profiles[] = {
      {ZYL_CloseProfile(context_, nullptr), "closing no profile"},
      {ZYL_ValidateProfile(context_, nullptr), "validating no profile"},
  };
  for (const NullProfileRow& row : null_profiles) EXPECT_EQ(row.result, zylErrMissing) << row.why;

  struct TableRow {
    int value, expected;
    const char* why;
  } tables[] = {
      {g5bitsLUT[1], 8, "5 bits to 8"},         {g6bitsLUT[1], 4, "6 bits to 8"},
      {gRev5bitsLUT[255], 31, "8 bits to 5"},   {gRev6bitsLUT[4], 1, "8 bits to 6"},
      {g5bitsLUT[31], 255, "top of 5 bits"},    {gRev6bitsLUT[2], 0, "rounds down below half"},
  };
  for (const TableRow& row : tables) EXPECT_EQ(row.value, row.expected) << row.why;

  // The default read of 70,000 bytes reaches the stream in pieces of at
  // most 32,767 bytes and still reports whole items.
  Recorder recorder;
  cookie_io_functions_t io{record_read, nullptr, nullptr, nullptr};
  FILE* stream = fopencookie(&recorder, "r", io);
  ASSERT_NE(stream, nullptr);
  setvbuf(stream, nullptr, _IONBF, 0);
  std::vector<uint8_t> buffer(70000);
  EXPECT_EQ(MV(pfread)(buffer.data(), 7000, 10, stream), 10u);
  std::fclose(stream);
  EXPECT_EQ(recorder.total, 70000u);
  EXPECT_LE(recorder.largest, 32767u);
}

}  // namespace
