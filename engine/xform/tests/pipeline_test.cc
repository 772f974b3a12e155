// The creation pipeline and its entry points on installed profiles: the
// flags the binder sees, progress and cancellation, black preservation, the
// refusals, and every allocation and file open failed in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "outside_data.h"
#include "xform/items.h"
#include "zyl_xform.h"

namespace {

const std::string kGs = "/usr/share/color/icc/ghostscript/";

zylProfileDescriptor file_descriptor(const std::string& path) {
  zylProfileDescriptor d{};
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  d.accessMode = 1;
  std::snprintf(d.location.path, sizeof d.location.path, "%s", path.c_str());
  return d;
}

bool profiles_present() {
  for (const char* name : {"srgb.icc", "default_cmyk.icc", "lab.icc"})
    if (!tw_test::outside_file_present(kGs + name)) return false;
  return true;
}

std::vector<long> g_reports;
long record_progress(long progress, unsigned long refcon) {
  g_reports.push_back(progress);
  return refcon == static_cast<unsigned long>(progress) ? 1 : 0;
}

class Pipeline : public EngineTest {
 protected:
  zylProfile* open(const std::string& name) {
    zylProfileDescriptor d = file_descriptor(kGs + name);
    zylProfile* p = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &p, 1), zylOK) << name;
    return p;
  }
  void close(zylProfile* p) { ZYL_CloseProfile(context_, p); }
};

#if !TW_LEGACY
TEST_F(Pipeline, FlagsReachTheBinderNormalised) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* srgb = open("srgb.icc");
  zylProfile* cmyk = open("default_cmyk.icc");
  zylProfile* lab = open("lab.icc");
  struct Row {
    const char* why;
    zylProfile* source;
    zylProfile* destination;
    uint32_t flags;
    uint32_t expect_set, expect_clear;
    bool black_transform;
  } rows[] = {
      {"0x20 without 0x2 is dropped", srgb, srgb, 0x20, 0, 0x20, false},
      {"0x10 alone is kept", srgb, srgb, 0x10, 0x10, 0x1 | 0x2, false},
      {"bits outside 0x303F are masked", srgb, srgb, 0x40000, 0, 0x40000, false},
      {"black preservation kept for RGB to CMYK", srgb, cmyk, 0x1000, 0x1000, 0, true},
      {"black preservation dropped for a Lab source", lab, cmyk, 0x1000, 0, 0x1000, false},
      {"black preservation dropped under draft", srgb, srgb, 0x1 | 0x1000, 0, 0x1000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylXformOperType* xform = nullptr;
    ASSERT_EQ(ZYL_CreateColorMatchingXformFromProfileHandles(context_, row.source,
                                                             row.destination, nullptr, &xform,
                                                             nullptr, 0, row.flags, 2),
              zylOK);
    ASSERT_NE(xform, nullptr);
    EXPECT_EQ(xform->flags & row.expect_set, row.expect_set);
    EXPECT_EQ(xform->flags & row.expect_clear, 0u);
    EXPECT_EQ(xform->blackXform != nullptr, row.black_transform);
    ZYL_DisposeXform(context_, xform);
  }
  close(srgb);
  close(cmyk);
  close(lab);
}

TEST_F(Pipeline, RefusalsLeaveNoTransform) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* srgb = open("srgb.icc");
  void* to_pcs = nullptr;
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, srgb, 2, 2, &to_pcs), zylOK);
  // A gamut-check mapping no profile was read for: a draft request must be
  // refused before anything of it is looked at.
  zylProfileMapping unread{};
  unread.direction = 5;
  void* eleven[11] = {to_pcs, to_pcs, to_pcs, to_pcs, to_pcs, to_pcs,
                      to_pcs, to_pcs, to_pcs, to_pcs, to_pcs};
  void* draft_gamut[2] = {to_pcs, &unread};
  void* null_last[2] = {to_pcs, nullptr};
  struct Row {
    const char* why;
    void** mappings;
    uint16_t count;
    uint32_t flags;
    int code;
  } rows[] = {
      {"count 0", eleven, 0, 0, zylErrMappingCount},
      {"count 11", eleven, 11, 0, zylErrMappingCount},
      {"a null last entry with the draft flag", null_last, 2, 0x1, zylErrMappingCount},
      {"a draft gamut check, before any profile is read", draft_gamut, 2, 0x1,
       zylErrUnsupported},
      {"a draft request on a non-RGB/CMY end", eleven, 1, 0x1, zylErrUnsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylXformOperType* xform = reinterpret_cast<zylXformOperType*>(0x1);
    EXPECT_EQ(ZYL_CreateXformExt(context_, row.mappings, row.count, row.flags, &xform, nullptr,
                                 0, 0, 0),
              row.code);
    EXPECT_EQ(xform, nullptr);
  }
  ZYL_DisposeMapping(context_, to_pcs);
  close(srgb);
}

TEST_F(Pipeline, ProgressIsReportedAt95Then50AndEitherCancels) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* srgb = open("srgb.icc");
  zylProfile* cmyk = open("default_cmyk.icc");
  struct Row {
    const char* why;
    unsigned long cancel_at;  // the report answered non-zero
    std::vector<long> reports;
    bool made;
  } rows[] = {
      {"a callback answering 0 sees 95 then 50", 0, {95, 50}, true},
      {"cancelled at 95", 95, {95}, false},
      {"cancelled at 50 with the black-preservation list built", 50, {95, 50}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    g_reports.clear();
    const long live = counting_.live;
    zylXformOperType* xform = nullptr;
    EXPECT_EQ(ZYL_CreateColorMatchingXformFromProfileHandles(
                  context_, srgb, cmyk, nullptr, &xform, record_progress, row.cancel_at, 0x1000,
                  2),
              zylOK);
    EXPECT_EQ(g_reports, row.reports);
    EXPECT_EQ(xform != nullptr, row.made);
    ZYL_DisposeXform(context_, xform);
    EXPECT_EQ(counting_.live, live) << "nothing built survives a cancelled call";
  }
  close(srgb);
  close(cmyk);
}

TEST_F(Pipeline, BlackPreservationKeepsPureBlackAndMeasuresAMonotoneCurve) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfileDescriptor cmyk = file_descriptor(kGs + "default_cmyk.icc");
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &cmyk, &cmyk, nullptr, &xform, nullptr, 0,
                                         0x1000, 2),
            zylOK);
  ASSERT_NE(xform, nullptr);
  ASSERT_NE(xform->blackXform, nullptr);
  std::vector<zylColor16> ramp(17), out(17);
  for (int i = 0; i < 17; ++i) ramp[i] = {{0, 0, 0, uint16_t(std::min(65535, i * 4096))}};
  ASSERT_EQ(ZYL_MatchColors(context_, xform, ramp.data(), out.data(), 17), zylOK);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].channel[0], 0);
    EXPECT_EQ(out[i].channel[1], 0);
    EXPECT_EQ(out[i].channel[2], 0);
    if (i > 0) EXPECT_GE(out[i].channel[3], out[i - 1].channel[3]);
  }
  ZYL_DisposeXform(context_, xform);

  // RGB to RGB: the neutrals have their own sub-transform.
  zylProfileDescriptor srgb = file_descriptor(kGs + "srgb.icc");
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &srgb, &srgb, nullptr, &xform, nullptr, 0,
                                         0x1000, 2),
            zylOK);
  EXPECT_NE(xform->blackXform, nullptr);
  ZYL_DisposeXform(context_, xform);
}

TEST_F(Pipeline, EveryAllocationAndFileOpenFailedInTurn) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfileDescriptor srgb = file_descriptor(kGs + "srgb.icc");
  zylProfileDescriptor cmyk = file_descriptor(kGs + "default_cmyk.icc");
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "allocations" : "file opens");
    for (long n = 1;; ++n) {
      SCOPED_TRACE(n);
      if (kind == 0) fail_allocation_after(n - 1);
      else file_faults_.failOpenAt = file_faults_.opens + n;
      const long opens = file_faults_.opens, closes = file_faults_.closes;
      zylXformOperType* xform = nullptr;
      const int result = ZYL_CreateColorMatchingXform(context_, &srgb, &cmyk, nullptr, &xform,
                                                      nullptr, 0, 0x1000, 2);
      counting_.failAt = 0;
      file_faults_.failOpenAt = 0;
      // The open that was made to fail has nothing to close.
      const long failed_open = kind == 1 && result != zylOK ? 1 : 0;
      EXPECT_EQ(file_faults_.opens - opens - failed_open, file_faults_.closes - closes)
          << "profiles left open";
      if (result == zylOK) {
        ASSERT_NE(xform, nullptr);
        ZYL_DisposeXform(context_, xform);
        EXPECT_EQ(counting_.live, base_live_);
        break;
      }
      EXPECT_EQ(xform, nullptr);
      EXPECT_EQ(counting_.live, base_live_) << "code " << result;
      if (kind == 0) EXPECT_EQ(result, zylErrNoMemory);
      ASSERT_LT(n, 5000);
    }
  }
}
#endif

TEST_F(Pipeline, UnsupportedEntriesAnswer1430) {
#if !TW_LEGACY
  EXPECT_EQ(ZYL_CreateColorimetricToDeviceGamutCheckingXform(), zylErrNotImplemented);
  EXPECT_EQ(ZYL_CreateDeviceToColorimetricColorsXform(), zylErrNotImplemented);
  EXPECT_EQ(ZYL_CreateColorimetricToDeviceColorsXform(), zylErrNotImplemented);
#endif
  zylXformOperType* xform = nullptr;
  EXPECT_EQ(ZYL_CreateColorMatchingXform(context_, nullptr, nullptr, nullptr, &xform, nullptr, 0,
                                         0, 2),
            zylErrLocation);
  EXPECT_EQ(ZYL_CreateGamutCheckingXform(context_, nullptr, nullptr, &xform, nullptr, 0, 0, 2),
            zylErrLocation);
}

}  // namespace
