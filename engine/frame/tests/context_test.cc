/*
 * Tests context creation and teardown through ZYL_Initialize and ZYL_Terminate, the global-context
 * forms, the entries that answer as unsupported or not implemented, and the system layer's default
 * file, chunked stream, memset and date functions. A counting allocator (twCounting) is used to
 * check that allocations balance and that refusals allocate nothing. The DefaultFileLayer fixture
 * builds file descriptors and temporary paths, and its file test runs in order: write, close,
 * reopen, seek, read, close, remove.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "frame/frame.h"
#include "zyl_profile.h"
#include "zyl_unsupported.h"

namespace {

TEST(Initialize, ArgumentChecksInOrder) {
  uint32_t version = ZYL_ENGINE_VERSION;
  // A null out-context pointer is refused before the version is examined.
  EXPECT_EQ(ZYL_Initialize(&version, nullptr, nullptr), zylErrBadArgument);
  // The non-null sentinel shows that a refused call writes nullptr through the out pointer.
  zylContext* context = reinterpret_cast<zylContext*>(0x10);
  EXPECT_EQ(ZYL_Initialize(nullptr, nullptr, &context), zylErrBadArgument);
  EXPECT_EQ(context, nullptr);

  struct Row {
    uint32_t version;
    int result;
    const char* why;
  } rows[] = {
      {ZYL_ENGINE_VERSION, zylOK, "the build's own version is the ceiling"},
      {ZYL_ENGINE_VERSION + 1, zylErrEngineVersion, "one above the ceiling"},
      {0xFFFFFFFFu, zylErrEngineVersion, "compared unsigned"},
      {0, zylOK, "0 is accepted and stored"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The sentinel is reset on every row so a nullptr left by an earlier row cannot make a later
    // check pass.
    context = reinterpret_cast<zylContext*>(0x10);
    EXPECT_EQ(ZYL_Initialize(&row.version, nullptr, &context), row.result);
    if (row.result != zylOK) {
      EXPECT_EQ(context, nullptr);
      continue;
    }
#if !TW_LEGACY
    // requestedVersion exists only in non-legacy builds, so the stored version can be checked only
    // there.
    EXPECT_EQ(context->requestedVersion, row.version);
#endif
    // A fresh context starts with templateCounter 0, reserved1 -1 and reserved2 0.
    EXPECT_EQ(context->templateCounter, 0);
    EXPECT_EQ(context->reserved1, -1);
    EXPECT_EQ(context->reserved2, 0);
    EXPECT_EQ(ZYL_Terminate(context), zylOK);
  }
#if TW_LEGACY
  // Legacy builds refuse ZYL_ENGINE_VERSION_CURRENT with the version error.
  uint32_t current = ZYL_ENGINE_VERSION_CURRENT;
  EXPECT_EQ(ZYL_Initialize(&current, nullptr, &context), zylErrEngineVersion);
#endif
}

TEST(Initialize, RecordSlotsAndDefaults) {
  twCounting counting;
  twCountingReset(&counting);
  // The file refcon is pointed at the same counter so that both refcon fields can be checked
  // against one pointer.
  zylSystemRecord record = twCountingRecord(&counting);
  record.fileRefcon = &counting;
  zylContext* context = nullptr;
  uint32_t version = ZYL_ENGINE_VERSION;
  ASSERT_EQ(ZYL_Initialize(&version, &record, &context), zylOK);
  // A live count of 1 shows the context itself came from the caller's allocator, and the 0 after
  // Terminate shows Terminate returned it.
  EXPECT_EQ(counting.live, 1) << "the context record comes from the caller's allocator";
  EXPECT_EQ(context->allocHandle, record.allocHandle);
  EXPECT_EQ(context->memoryRefcon, &counting);
  EXPECT_EQ(context->fileRefcon, &counting);
  // The file slots resolve to the system layer's default FOPEN and FTELL.
  EXPECT_EQ(context->fopen, &MV(zylSystem_FOPEN));
  EXPECT_EQ(context->ftell, &MV(zylSystem_FTELL));
  EXPECT_EQ(ZYL_Terminate(context), zylOK);
  EXPECT_EQ(counting.live, 0);

  // All function fields null: defaults everywhere, refcons still copied.
  zylSystemRecord empty{};
  // Each refcon gets a different pointer to show each one is copied to its own field.
  empty.memoryRefcon = &counting;
  empty.fileRefcon = &record;
  ASSERT_EQ(ZYL_Initialize(&version, &empty, &context), zylOK);
  EXPECT_EQ(context->allocHandle, &MV(zylSystem_ALLOC_HANDLE));
  EXPECT_EQ(context->freeHandle, &MV(zylSystem_FREE_HANDLE));
  EXPECT_EQ(context->memoryRefcon, &counting);
  EXPECT_EQ(context->fileRefcon, &record);
  EXPECT_EQ(ZYL_Terminate(context), zylOK);
}

TEST(Initialize, PartialMemorySetIsRefused) {
  twCounting counting;
  twCountingReset(&counting);
  uint32_t version = ZYL_ENGINE_VERSION;
  // Bits 1, 2 and 4 keep alloc, realloc and free. Masks 1 to 6 each leave one or two of them null;
  // 0 (all null, the defaults case) and 7 (all set) are excluded.
  for (int mask = 1; mask < 7; ++mask) {
    SCOPED_TRACE(mask);
    zylSystemRecord record = twCountingRecord(&counting);
    if (!(mask & 1)) record.allocHandle = nullptr;
    if (!(mask & 2)) record.reallocHandle = nullptr;
    if (!(mask & 4)) record.freeHandle = nullptr;
    zylContext* context = reinterpret_cast<zylContext*>(0x10);
    EXPECT_EQ(ZYL_Initialize(&version, &record, &context), zylErrBadArgument);
    EXPECT_EQ(context, nullptr);
  }
  // No allocation attempt at all means the partial set is refused before the allocator is called.
  EXPECT_EQ(counting.attempts, 0);
}

TEST(Initialize, AllocationFailure) {
  twCounting counting;
  twCountingReset(&counting);
  // Making the first allocation fail breaks the context allocation itself; the call then reports
  // no memory, clears the out pointer and leaves nothing live.
  counting.failAt = 1;
  zylSystemRecord record = twCountingRecord(&counting);
  zylContext* context = reinterpret_cast<zylContext*>(0x10);
  uint32_t version = ZYL_ENGINE_VERSION;
  EXPECT_EQ(ZYL_Initialize(&version, &record, &context), zylErrNoMemory);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(counting.live, 0);
}

TEST(GlobalForms, PairAndInformation) {
  uint32_t version = ZYL_ENGINE_VERSION;
  zylEngineInfo info;
  EXPECT_EQ(ZYLInitialize(nullptr), zylErrBadArgument);
  // Terminate with no global context reports zylErrNoContext.
  EXPECT_EQ(ZYLTerminate(), zylErrNoContext);
  EXPECT_EQ(MV(zyl_GlobalContext), nullptr);
  ASSERT_EQ(ZYLInitialize(&version), zylOK);
  zylContext* first = MV(zyl_GlobalContext);
  // A second initialize while a global context exists is refused with zylErrNoContext and leaves
  // the first context in place.
  EXPECT_EQ(ZYLInitialize(&version), zylErrNoContext);
  EXPECT_EQ(MV(zyl_GlobalContext), first);
  EXPECT_EQ(ZYLGetQARMSInfo(&info), zylOK);
  EXPECT_EQ(info.version, ZYL_ENGINE_VERSION);
  EXPECT_EQ(ZYLGetQARMSInfo(nullptr), zylErrBadArgument);
  EXPECT_EQ(ZYLTerminate(), zylOK);
  EXPECT_EQ(MV(zyl_GlobalContext), nullptr);
  uint32_t too_new = ZYL_ENGINE_VERSION + 1;
  // A refused version leaves the global context unset.
  EXPECT_EQ(ZYLInitialize(&too_new), zylErrEngineVersion);
  EXPECT_EQ(MV(zyl_GlobalContext), nullptr);
  // The info pointer is checked before the context.
  EXPECT_EQ(ZYL_GetQARMSInfo(nullptr, nullptr), zylErrBadArgument);
  // With a valid info pointer, the missing context is what gets reported.
  EXPECT_EQ(ZYL_GetQARMSInfo(nullptr, &info), zylErrNoContext);
}

TEST(Unsupported, EntriesAnswerWithoutLooking) {
  EXPECT_EQ(ZYL_XformToProfile(nullptr, nullptr, nullptr), zylErrUnsupported);
  EXPECT_EQ(ZYLGetSystemProfileDescriptor(nullptr), zylErrUnsupported);
  EXPECT_EQ(ZYL_SetSystemProfileDescriptor(nullptr, nullptr), zylErrUnsupported);
  EXPECT_EQ(ZYLDisposeSystemProfileDescriptor(nullptr), zylErrUnsupported);
#if !TW_LEGACY
// The macro expands each listed entry into a check that it returns zylErrNotImplemented with a
// null context; ZYL_UNPAREN strips the parentheses from the argument list.
#define TW_EXPECT_1430(name, params, args) \
  EXPECT_EQ(ZYL_##name(nullptr, ZYL_UNPAREN args), zylErrNotImplemented) << #name;
  unsigned long w1 = 1, w2 = 2, w3 = 3, w5 = 5, w6 = 6, w7 = 7;
  unsigned short w4 = 4;
  (void)w1, (void)w2, (void)w3, (void)w4, (void)w5, (void)w6, (void)w7;
  ZYL_NOT_IMPLEMENTED_ENTRIES(TW_EXPECT_1430)
  EXPECT_EQ(ZYL_OpenWCSProfiles(nullptr, 1, 2, 3, 4, 5), zylErrNotImplemented);
  EXPECT_EQ(ZYLSetBlackPoint(1, 2, 3, 4), zylErrNotImplemented);
#endif
}

class DefaultFileLayer : public EngineTest {
 protected:
  zylProfileDescriptor descriptor(const std::string& path) {
    zylProfileDescriptor d{};
    d.version = ZYL_DESCRIPTOR_VERSION;
    d.locationType = zylLocationFile;
    // snprintf truncates to the field and always terminates it.
    std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
    return d;
  }
  std::string temp_path(const char* name) {
    const char* dir = std::getenv("TW_TEST_TMP");
    std::string base = dir != nullptr ? dir : "/tmp";
    // The directory is created through the shell with the path in single quotes. If that fails,
    // the file goes directly under /tmp.
    std::string cmd = "mkdir -p '" + base + "'";
    if (std::system(cmd.c_str()) != 0) return "/tmp/" + std::string(name);
    return base + "/" + name;
  }
};

TEST_F(DefaultFileLayer, WriteReadSeekTellRemove) {
  zylProfileDescriptor d = descriptor(temp_path("frame_file.bin"));
  zylFile* f = MV(zylSystem_FOPEN)(context_, nullptr, &d, "wb");
  ASSERT_NE(f, nullptr);
  // FOPEN marks a record it opened with -1.
  EXPECT_EQ(f->isOpen, -1);
  const char text[] = "0123456789";
  // Two 5-byte items are written, so the position afterward is 10.
  EXPECT_EQ(MV(zylSystem_FWRITE)(context_, nullptr, text, 5, 2, f), 2u);
  EXPECT_EQ(MV(zylSystem_FTELL)(context_, nullptr, f), 10);
  EXPECT_EQ(MV(zylSystem_FCLOSE)(context_, nullptr, f), 0);
  f = MV(zylSystem_FOPEN)(context_, nullptr, &d, "rb");
  ASSERT_NE(f, nullptr);
  char back[11] = {};
  EXPECT_EQ(MV(zylSystem_FSEEK)(context_, nullptr, f, 3, SEEK_SET), 0);
  // After seeking to 3, 7 of the 10 bytes remain; asking for two 4-byte items returns one.
  EXPECT_EQ(MV(zylSystem_FREAD)(context_, nullptr, back, 4, 2, f), 1u) << "whole items only";
  EXPECT_EQ(std::string(back, 4), "3456");
  EXPECT_EQ(MV(zylSystem_FCLOSE)(context_, nullptr, f), 0);
  EXPECT_EQ(MV(zylSystem_FREMOVE)(context_, nullptr, &d), 0);
  // Once the file is removed, opening it for reading fails.
  EXPECT_EQ(MV(zylSystem_FOPEN)(context_, nullptr, &d, "rb"), nullptr);
}

TEST_F(DefaultFileLayer, RefusalsAndClosedRecords) {
  zylProfileDescriptor memory = descriptor("/dev/null");
  memory.locationType = zylLocationMemory;
  long before = counting_.attempts;
  // A memory-location descriptor is refused before any allocation, so the attempt count stays the
  // same.
  EXPECT_EQ(MV(zylSystem_FOPEN)(context_, nullptr, &memory, "rb"), nullptr);
  EXPECT_EQ(counting_.attempts, before) << "nothing allocated for a memory block";
  EXPECT_EQ(MV(zylSystem_FREMOVE)(context_, nullptr, &memory), -1);

  // A path that fills the whole field without a terminator is refused.
  zylProfileDescriptor unterminated = descriptor("");
  // All 256 bytes become 'a' and no terminator is left, which copy_descriptor_path refuses.
  std::memset(unterminated.location.path, 'a', sizeof unterminated.location.path);
  EXPECT_EQ(MV(zylSystem_FOPEN)(context_, nullptr, &unterminated, "rb"), nullptr);
  EXPECT_EQ(MV(zylSystem_FREMOVE)(context_, nullptr, &unterminated), -1);

  zylProfileDescriptor missing = descriptor(temp_path("does_not_exist.icc"));
  EXPECT_EQ(MV(zylSystem_FOPEN)(context_, nullptr, &missing, "rb"), nullptr);

  // A record whose isOpen is 0: -1 and 0 items, and close still releases it.
  auto* closed = static_cast<zylFile*>(tw::ctx_alloc(context_, sizeof(zylFile)));
  ASSERT_NE(closed, nullptr);
  closed->isOpen = 0;
  closed->stream = nullptr;
  char byte;
  EXPECT_EQ(MV(zylSystem_FREAD)(context_, nullptr, &byte, 1, 1, closed), 0u);
  EXPECT_EQ(MV(zylSystem_FWRITE)(context_, nullptr, &byte, 1, 1, closed), 0u);
  EXPECT_EQ(MV(zylSystem_FSEEK)(context_, nullptr, closed, 0, SEEK_SET), -1);
  EXPECT_EQ(MV(zylSystem_FTELL)(context_, nullptr, closed), -1);
  EXPECT_EQ(MV(zylSystem_FCLOSE)(context_, nullptr, closed), -1);
  // Closing a null record returns -1 without touching the allocator.
  EXPECT_EQ(MV(zylSystem_FCLOSE)(context_, nullptr, nullptr), -1);
  // The open record is released even when the allocation for it fails.
  zylProfileDescriptor dev_null = descriptor("/dev/null");
  // With the next allocation made to fail, FOPEN reports nullptr.
  fail_allocation_after(1);
  EXPECT_EQ(MV(zylSystem_FOPEN)(context_, nullptr, &dev_null, "rb"), nullptr);
}

TEST(ChunkedStreams, PiecesAndShortReads) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string data(100000, 'x');
  // 100000 bytes as one item go out in four pieces, and one whole item is reported.
  EXPECT_EQ(MV(pfwrite)(data.data(), 100000, 1, f), 1u);
  // An item size of 0 moves nothing and reports 0 items.
  EXPECT_EQ(MV(pfwrite)(data.data(), 0, 5, f), 0u);
  std::rewind(f);
  std::string back(100000, '\0');
  EXPECT_EQ(MV(pfread)(&back[0], 100000, 1, f), 1u);
  EXPECT_EQ(back, data);
  std::fseek(f, 50, SEEK_SET);
  // From offset 50 only 99950 bytes remain, fewer than one 100000-byte item, so the result is 0.
  EXPECT_EQ(MV(pfread)(&back[0], 100000, 1, f), 0u) << "fewer bytes than one item";
  std::rewind(f);
  // Ten 3-byte items need 30 bytes, well within one piece.
  EXPECT_EQ(MV(pfread)(&back[0], 3, 10, f), 10u);
  EXPECT_EQ(MV(pfread)(&back[0], 0, 10, f), 0u);
  std::fclose(f);
}

TEST(Helpers, MemsetAndDate) {
  unsigned char buffer[8] = {};
  // Only the low byte 0xAB of 0x1AB is written, into bytes 0 to 4; byte 5 stays 0.
  EXPECT_EQ(MV(pmemset)(buffer, 0x1AB, 5), buffer);
  EXPECT_EQ(buffer[4], 0xAB);
  EXPECT_EQ(buffer[5], 0);
  uint16_t date[6] = {};
  ASSERT_EQ(MV(getDateTime)(date), zylOK);
  // These are plausibility bounds, not exact values; the seconds bound of 60 allows for a leap
  // second.
  EXPECT_GE(date[0], 2024);
  EXPECT_GE(date[1], 1);
  EXPECT_LE(date[1], 12);
  EXPECT_LE(date[5], 60);
}

}  // namespace
