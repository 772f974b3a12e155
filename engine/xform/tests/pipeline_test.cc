// The creation pipeline and its entry points on installed profiles: the
// flags the binder sees, progress and cancellation, black preservation, the
// refusals, and every allocation and file open failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "outside_data.h"
#include "xform/items.h"
#include "xform/list_build.h"
#include "zyl_xform.h"

namespace {

// Directory joined to each profile name by open() and by the file descriptors below; the tests
// that read from it first pass a presence check to TW_REQUIRE_OUTSIDE_DATA.
const std::string kGs = "/usr/share/color/icc/ghostscript/";

using tw::xform::test::file_descriptor;

// Checks for the three profiles opened across these tests; it is the condition handed to
// TW_REQUIRE_OUTSIDE_DATA before any of them is opened.
bool profiles_present() {
  return tw_test::ghostscript_profiles_present({"srgb.icc", "default_cmyk.icc", "lab.icc"});
}

// An RGB-to-RGB device link realised by one lut8 table: its chain keeps no
// matrix, so the float kernels can bind it.
std::vector<uint8_t> rgb_lut8_link() {
  using namespace tw::xform::test;
  tw_test::ProfileShape s;
  s.device_class = sig("link");
  // In this link the PCS field names the output side, so the table maps RGB to RGB with no PCS in
  // between.
  s.pcs = sig("RGB ");
  // Three inputs and three outputs match the RGB sides; the same helper is called with true where
  // the comments below speak of lut16 tables.
  s.tag(sig("A2B0"), lut_tag(false, 3, 3, 5));
  return s.build();
}

#if !TW_LEGACY
// A CMY printer on a Lab PCS, realised by lut8 tables.
std::vector<uint8_t> cmy_lut8_printer() {
  using namespace tw::xform::test;
  tw_test::ProfileShape s;
  s.device_class = sig("prtr");
  s.color_space = sig("CMY ");
  s.pcs = sig("Lab ");
  // A white point near D50 on the Y = 1.0 scale accompanies the tables.
  s.tag(sig("wtpt"), xyz_tag(0.9642, 1.0, 0.8249));
  // Both directions at two intents get a table, so a mapping asked of this printer either way
  // finds one.
  for (uint32_t t : {sig("A2B0"), sig("A2B1"), sig("B2A0"), sig("B2A1")})
    s.tag(t, lut_tag(false, 3, 3, 5));
  return s.build();
}

// Shared by every row of the progress test, which clears it before each call; it holds the reports
// in the order they arrived.
std::vector<long> g_reports;
// Answers 1 (cancel) only when the report equals refcon. Example: with refcon 95 the first report,
// 95, returns 1; with refcon 0 neither 95 nor 50 matches, so every report returns 0.
long record_progress(long progress, unsigned long refcon) {
  g_reports.push_back(progress);
  return refcon == static_cast<unsigned long>(progress) ? 1 : 0;
}
#endif

// Fixture adding open/close helpers around ZYL_OpenProfile and ZYL_CloseProfile on the context_
// inherited from EngineTest.
class Pipeline : public EngineTest {
 protected:
  // A failed open is recorded with EXPECT rather than ASSERT, so the test goes on with a null
  // handle; the profile name is appended to the failure message.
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
  // Built in memory, these two are not among the three handles closed by hand at the end.
  tw::xform::test::OpenProfile link(context_, rgb_lut8_link());
  tw::xform::test::OpenProfile cmy(context_, cmy_lut8_printer());
  ASSERT_EQ(link.result, zylOK);
  ASSERT_EQ(cmy.result, zylOK);
  // Every bit of expect_set must be present and every bit of expect_clear absent in the bound
  // flags; black_transform says whether a blackXform sub-transform was made.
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
      {"black preservation dropped for one mapping, RGB to RGB", link.profile, nullptr, 0x1000,
       0, 0x1000, false},
      {"black preservation dropped for a CMY destination", srgb, cmy.profile, 0x1000, 0, 0x1000,
       false},
  };
  // Each row builds and disposes its own transform from the same open handles, so rows do not see
  // each other's results.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylXformOperType* xform = nullptr;
    ASSERT_EQ(ZYL_CreateColorMatchingXformFromProfileHandles(context_, row.source,
                                                             row.destination, nullptr, &xform,
                                                             nullptr, 0, row.flags, 2),
              zylOK);
    ASSERT_NE(xform, nullptr);
    // Example: the row passing 0x10 expects 0x10 kept and neither 0x1 nor 0x2 added to it.
    EXPECT_EQ(xform->flags & row.expect_set, row.expect_set);
    EXPECT_EQ(xform->flags & row.expect_clear, 0u);
    // Black preservation shows as a separate sub-transform, not as a flag alone, so its presence
    // is checked too.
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
  // One real source-side mapping, reused in every slot that needs a valid entry.
  void* to_pcs = nullptr;
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, srgb, 2, 2, &to_pcs), zylOK);
  // A gamut-check mapping no profile was read for: a draft request must be
  // refused before anything of it is looked at.
  zylProfileMapping unread{};
  // Direction 5 is what the existing comment calls a gamut-check mapping; every other field stays
  // zeroed, so no profile stands behind it.
  unread.direction = 5;
  // Eleven copies let count 11 read only valid entries, so only the count can be the reason for
  // that refusal; counts 0 and 1 reuse the same array.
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
    // Preset to a non-null value so the check below proves a refused call writes nullptr rather
    // than leaving the output alone.
    zylXformOperType* xform = reinterpret_cast<zylXformOperType*>(0x1);
    EXPECT_EQ(ZYL_CreateXformExt(context_, row.mappings, row.count, row.flags, &xform, nullptr,
                                 0, 0, 0),
              row.code);
    EXPECT_EQ(xform, nullptr);
  }
  // The many slots hold copies of one pointer, and no transform survived, so one disposal releases
  // it.
  ZYL_DisposeMapping(context_, to_pcs);
  close(srgb);
}

TEST_F(Pipeline, TenMappingsAreAcceptedWithTheBlackRoundTripAfterThem) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* srgb = open("srgb.icc");
  void* mappings[10] = {};
  // Even slots take first argument 2 and odd ones 3, as the source and destination mappings do
  // elsewhere, giving five sRGB round trips through the PCS.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, srgb, i % 2 == 0 ? 2 : 3, 2, &mappings[i]),
              zylOK);
  zylXformOperType* xform = nullptr;
  // Ten caller mappings plus black preservation is accepted, so the sub-transform does not count
  // against the limit that refuses eleven.
  EXPECT_EQ(ZYL_CreateXformExt(context_, mappings, 10, 0x1000, &xform, nullptr, 0, 0, 0), zylOK);
  ASSERT_NE(xform, nullptr);
  EXPECT_NE(xform->blackXform, nullptr);
  // A mid-grey 0x8080 on every channel; the 0x300 tolerance below allows drift across the five
  // round trips.
  const zylColor16 gray{{0x8080, 0x8080, 0x8080, 0}};
  zylColor16 out{};
  EXPECT_EQ(ZYL_MatchColors(context_, xform, &gray, &out, 1), zylOK);
  EXPECT_NEAR(out.channel[1], 0x8080, 0x300) << "sRGB through itself five times";
  ZYL_DisposeXform(context_, xform);
  // The mappings stay the caller's and are released only after the transform is gone.
  for (void* m : mappings) ZYL_DisposeMapping(context_, m);
  close(srgb);
}

// A CMYK-to-XYZ device link met from its XYZ side would need reverse
// tags that no profile names: refused before any item is built.
TEST_F(Pipeline, DeviceLinkMetFromItsOutputSideIsRefused) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  using namespace tw::xform::test;
  tw_test::ProfileShape shape;
  shape.device_class = sig("link");
  shape.color_space = sig("CMYK");
  shape.pcs = sig("XYZ ");
  // Four inputs and three outputs match the CMYK-to-XYZ sides of this link.
  shape.tag(sig("A2B0"), lut_tag(true, 4, 3, 5));
  OpenProfile link(context_, shape.build());
  ASSERT_EQ(link.result, zylOK);
  zylProfile* srgb = open("srgb.icc");
  void* mappings[2] = {};
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, srgb, 2, 2, &mappings[0]), zylOK);
  // Second argument 1, unlike the 2 used for sRGB, is what the test uses to meet the link from its
  // output side.
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, link.profile, 2, 1, &mappings[1]), zylOK);
  // Confirms the mapping is of subClass 9 before the refusal is checked, so the refusal below is
  // met on this kind of mapping.
  ASSERT_EQ(static_cast<zylProfileMapping*>(mappings[1])->subClass, 9u);
  zylXformOperType* xform = nullptr;
  EXPECT_EQ(ZYL_CreateXformExt(context_, mappings, 2, 0, &xform, nullptr, 0, 0, 0),
            zylErrUnsupported);
  EXPECT_EQ(xform, nullptr);
  for (void* m : mappings) ZYL_DisposeMapping(context_, m);
  close(srgb);
}

TEST_F(Pipeline, AdaptationIsDecidedOnlyWhenTheSidesDiffer) {
  // The white point scaled to Y = 100, the scale the colorimetric test below expects back.
  float d65[3] = {95.05f, 100.0f, 108.9f};
  struct Row {
    const char* why;
    float* white_b;
    long expected;
  } rows[] = {
      {"null whites and conditions stand for the same D50 side", nullptr, 0},
      {"a D65 side against D50 adapts", d65, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Preset to 7 so each row's expectation, 0 or -1, proves the call wrote the value.
    long adapt = 7;
    // All whites and conditions null except white_b: the first row compares two null sides, the
    // second one null side against d65.
    EXPECT_EQ(MV(judgeCAMonFlag)(nullptr, nullptr, nullptr, row.white_b, &adapt, 0, 0, 0), zylOK);
    EXPECT_EQ(adapt, row.expected);
  }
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
    // Snapshot of live allocations before the call; a cancelled call must end with the same count
    // after disposal.
    const long live = counting_.live;
    zylXformOperType* xform = nullptr;
    EXPECT_EQ(ZYL_CreateColorMatchingXformFromProfileHandles(
                  context_, srgb, cmyk, nullptr, &xform, record_progress, row.cancel_at, 0x1000,
                  2),
              zylOK);
    // The reports must be exactly this sequence: a cancel at 95 stops any later report of 50.
    EXPECT_EQ(g_reports, row.reports);
    EXPECT_EQ(xform != nullptr, row.made);
    // Called with a null transform too in the cancelled rows.
    ZYL_DisposeXform(context_, xform);
    EXPECT_EQ(counting_.live, live) << "nothing built survives a cancelled call";
  }
  close(srgb);
  close(cmyk);
}

TEST_F(Pipeline, ColorimetricToDeviceFillsTheRecordOnlyWhenAskedTo) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfile* srgb = open("srgb.icc");
  struct Row {
    const char* why;
    int32_t adaptation;
    uint32_t flags;
    bool filled;
  } rows[] = {
      {"adaptation 0: the profile side's conditions come back", 0, 0, true},
      {"adaptation -1: the record is the caller's and stays as it was", -1, 0, false},
      {"compose, draft and large grids are never carried out here", 0, 0x1 | 0x2 | 0x20, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Whites preset to 1.0 so an untouched record keeps 1.0 while a filled one comes back near 100
    // on Y.
    viewingCondition record{};
    record.adaptation = row.adaptation;
    record.white[0] = record.white[1] = record.white[2] = 1.0f;
    unsigned char* out = nullptr;
    // This entry takes words() where the others take context_, and writes the transform through a
    // byte pointer.
    ASSERT_EQ(ZYL_CreateColorimetricToDeviceColorsHdl(words(), srgb, &out, nullptr, 0, row.flags,
                                                      2, &record),
              zylOK);
    ASSERT_NE(out, nullptr);
    zylXformOperType* xform = reinterpret_cast<zylXformOperType*>(out);
    EXPECT_EQ(xform->kind, uint32_t(ZYL_XFORM_COLORIMETRIC_TO_DEVICE));
    // Whatever the row asked for, draft, compose and large grids are absent from the result.
    EXPECT_EQ(xform->flags & (0x1u | 0x2u | 0x20u), 0u);
    EXPECT_EQ(xform->dstSpace, tw::four_cc("RGB "));
    if (row.filled) {
      EXPECT_NEAR(record.white[1], 100.0f, 1.0f);
    } else {
      EXPECT_EQ(record.white[1], 1.0f);
    }
    ZYL_DisposeXform(context_, xform);
  }
  // A null record is refused as a bad argument even with adaptation unset.
  unsigned char* out = nullptr;
  EXPECT_EQ(ZYL_CreateColorimetricToDeviceColorsHdl(words(), srgb, &out, nullptr, 0, 0, 2,
                                                    nullptr),
            zylErrBadArgument);
  // With both the first argument and the record null the answer is zylErrNoContext, so that check
  // comes before the record's.
  EXPECT_EQ(ZYL_CreateColorimetricToDeviceColorsHdl(nullptr, srgb, &out, nullptr, 0, 0, 2,
                                                    nullptr),
            zylErrNoContext);
  close(srgb);
}

// An RGB matrix/TRC profile whose private information has `words` payload
// words, zero but for the ones given.
std::vector<uint8_t> rgb_with_private_words(int words,
                                            std::vector<std::pair<int, uint32_t>> set,
                                            bool tables = false) {
  using namespace tw::xform::test;
  // Starts as a matrix/TRC RGB shape with a one-entry curve; the tables branch replaces it
  // entirely.
  tw_test::ProfileShape s = matrix_trc_shape(curv_tag({0x0233}));
  if (tables) {
    // An RGB printer on an XYZ PCS, realised by lut16 tables.
    s = tw_test::ProfileShape{};
    s.device_class = sig("prtr");
    s.tag(sig("wtpt"), xyz_tag(0.9642, 1.0, 0.8249));
    for (uint32_t t : {sig("A2B0"), sig("A2B1"), sig("B2A0"), sig("B2A1")})
      s.tag(t, lut_tag(true, 3, 3, 9));
  }
  // Zero-filled to exactly `words` words; word 0 is always kEngineCompat, and every index in `set`
  // must be below `words`, since it is written unchecked.
  std::vector<uint32_t> payload(size_t(words), 0);
  payload[0] = tw::xform::kEngineCompat;
  // Later pairs with the same index overwrite earlier ones.
  for (const auto& [index, value] : set) payload[size_t(index)] = value;
  Be body;
  for (uint32_t w : payload) body.u32(w);
  Be tag;
  // Tag layout: its own signature, a zero word, the body's byte length, then the body.
  tag.u32(sig("zymI")).u32(0).u32(uint32_t(body.bytes.size())).raw(body.bytes);
  s.tag(sig("zymI"), tag.bytes);
  return s.build();
}

// The destination names the source's device (manufacturer and model) for
// its direct RGB input: the chain becomes the destination alone, composed.
TEST_F(Pipeline, DirectRgbBypassRewritesTheChainAndReleasesEveryMappingOnce) {
  // Constants shared by both profiles so the destination's words 64 to 66 can be matched against
  // the source's header.
  constexpr uint32_t kMaker = 0x54574B31, kModel = 0x4D443031, kGamma = 0x00023333;
  struct Row {
    const char* why;
    uint32_t maker;
    bool tables;
    bool taken;
  } rows[] = {
      {"the source is the named device", kMaker, true, true},
      {"another maker keeps the two-mapping chain", kMaker + 1, true, false},
      {"a matrix/TRC destination has no table to take RGB", kMaker, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> source = rgb_with_private_words(75, {});
    auto put = [&](size_t at, uint32_t v) {
      // Writes v big-endian at byte `at`, most significant byte first.
      for (int b = 0; b < 4; ++b) source[at + b] = uint8_t(v >> (24 - 8 * b));
    };
    // Bytes 48 and 52 of an ICC header hold the device manufacturer and model; the source gets the
    // maker of its row and the shared model.
    put(48, row.maker);
    put(52, kModel);
    std::vector<uint8_t> destination = rgb_with_private_words(
        75, {{1, 0x01070000}, {64, kModel}, {65, kGamma}, {66, kMaker}}, row.tables);
    zylProfileDescriptor s = tw_test::memory_descriptor(source);
    zylProfileDescriptor d = tw_test::memory_descriptor(destination);
    zylXformOperType* xform = nullptr;
    ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &s, &d, nullptr, &xform, nullptr, 0, 0, 2),
              zylOK);
    ASSERT_NE(xform, nullptr);
    EXPECT_EQ(xform->srcSpace, tw::four_cc("RGB "));
    EXPECT_EQ(xform->inChannels, 3);
    // Two mappings bind a matrix/TRC side before the table; the bypass
    // leaves the table alone.
    if (row.tables) {
      // Only with a table destination is the count meaningful: under three operations means the
      // bypass took the chain.
      EXPECT_EQ(xform->opCount < 3, row.taken) << int(xform->opCount);
    }
    ZYL_DisposeXform(context_, xform);
    // The handle form never takes the bypass.
    tw::xform::test::OpenProfile a(context_, source), b(context_, destination);
    ASSERT_EQ(ZYL_CreateColorMatchingXformFromProfileHandles(context_, a.profile, b.profile,
                                                             nullptr, &xform, nullptr, 0, 0, 2),
              zylOK);
    ZYL_DisposeXform(context_, xform);
  }
}

TEST_F(Pipeline, PrivateInformationAdjustsTheFlagsOfItsOwnMappingOnly) {
  using tw::xform::test::OpenProfile;
  // Payload words: the format version, the flag word of the relative
  // B-to-A tag, the black-preservation word.
  constexpr int kVersion = 1, kPcsToDeviceRelative = 19, kBlackWord = 74;
  struct Row {
    const char* why;
    std::vector<std::pair<int, uint32_t>> source, destination;
    int destination_words;
    bool high_precision, black;
    uint32_t flags = 0;
    // Defaults let the first five rows name neither compose flags nor a composed result.
    bool composed = false;  // with a table destination, heavy enough to compose
  } rows[] = {
      {"the destination's tag asks for high precision",
       {{kVersion, 0x01050000}},
       {{kVersion, 0x01050000}, {kPcsToDeviceRelative, 0x10}}, 75, true, false},
      {"a flag word of another tag of the profile is not read",
       {{kVersion, 0x01050000}, {kPcsToDeviceRelative, 0x10}},
       {{kVersion, 0x01050000}}, 75, false, false},
      {"a short payload does not see the words of the profile read before it",
       {{kVersion, 0x02000000}, {kPcsToDeviceRelative, 0x10}, {kBlackWord, 0x1}},
       {{kVersion, 0x02000000}}, 8, false, true},
      {"the black-preservation word of a newer format",
       {{kVersion, 0x02000000}},
       {{kVersion, 0x02000000}, {kBlackWord, 0x1}}, 75, false, true},
      {"no black-preservation word before that format",
       {{kVersion, 0x01050000}},
       {{kVersion, 0x01050000}, {kBlackWord, 0x1}}, 75, false, false},
      {"a composed chain",
       {{kVersion, 0x01050000}},
       {{kVersion, 0x01050000}}, 75, false, false, ZYL_XFORM_COMPOSE, true},
      {"the destination's tag forbids composing the chain",
       {{kVersion, 0x01050000}},
       {{kVersion, 0x01050000}, {kPcsToDeviceRelative, 0x8}}, 75, false, false,
       ZYL_XFORM_COMPOSE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    OpenProfile source(context_, rgb_with_private_words(75, row.source));
    // Only rows passing flags (the compose rows) get a table destination, since a composed chain
    // needs one.
    OpenProfile destination(context_, rgb_with_private_words(row.destination_words,
                                                             row.destination, row.flags != 0));
    ASSERT_EQ(source.result, zylOK);
    ASSERT_EQ(destination.result, zylOK);
    void* mappings[2] = {};
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, source.profile, 2, 2, &mappings[0]), zylOK);
    // Source mapping with first argument 2, destination with 3, the same pairing used for the
    // ten-mapping chain.
    ASSERT_EQ(ZYL_GetMappingFromProfile(context_, destination.profile, 3, 2, &mappings[1]),
              zylOK);
    zylXformOperType* xform = nullptr;
    EXPECT_EQ(ZYL_CreateXformExt(context_, mappings, 2, row.flags, &xform, nullptr, 0, 0, 0),
              zylOK);
    // A null transform has already failed the check above; the field checks are skipped so they
    // cannot read through it.
    if (xform != nullptr) {
      EXPECT_EQ((xform->flags & ZYL_XFORM_HIGH_QUALITY) != 0, row.high_precision);
      EXPECT_EQ(xform->blackXform != nullptr, row.black);
      // A composed transform keeps the caller's 0x2 and runs one grid.
      EXPECT_EQ((xform->flags & ZYL_XFORM_COMPOSE) != 0, row.composed);
      // Composing collapses the chain to one operation, so opCount of 1 is tied to the compose
      // flag.
      EXPECT_EQ(xform->opCount == 1, row.composed) << int(xform->opCount);
    }
    ZYL_DisposeXform(context_, xform);
    for (void* m : mappings) ZYL_DisposeMapping(context_, m);
  }
}
#endif

// The float kernels have no draft table, composed grid, high-precision
// path or large grid: asking for them with 0x4 gets 0x4 alone. No matrix has
// a float kernel, hence a chain of one lut8 link.
TEST_F(Pipeline, FloatWinsOverDraftComposeHighPrecisionAndLargeGrids) {
  using tw::xform::test::OpenProfile;
  OpenProfile link(context_, rgb_lut8_link());
  ASSERT_EQ(link.result, zylOK);
  void* mapping = nullptr;
  // First argument 2 and second argument 1, as for the other device link; one mapping makes the
  // whole chain.
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, link.profile, 2, 1, &mapping), zylOK);
  // What the word kernels make of a few colours: the float ones agree
  // within an 8-bit step.
  const zylColor16 in[3] = {{{0, 0, 0, 0}}, {{0x4000, 0x8000, 0xC000, 0}},
                            {{0xFFFF, 0x2000, 0x9000, 0}}};
  zylColor16 expected[3] = {};
  zylXformOperType* normal = nullptr;
  // Flags 0 bind the word kernels; their output is the reference each flagged row is measured
  // against.
  ASSERT_EQ(ZYL_CreateXform(context_, &mapping, 1, &normal, nullptr, 0, 0), zylOK);
  ASSERT_EQ(ZYL_MatchColors(context_, normal, in, expected, 3), zylOK);
  ZYL_DisposeXform(context_, normal);
  // Every option the float kernels lack; each row combines some of them with 0x4.
  constexpr uint32_t kOthers = 0x1 | 0x2 | 0x10 | 0x20;
  struct Row {
    const char* why;
    uint32_t flags;
  } rows[] = {
      {"float alone", 0x4},
      {"float and draft", 0x4 | 0x1},
      {"float and compose", 0x4 | 0x2},
      {"float and high precision", 0x4 | 0x10},
      {"float and compose with large grids", 0x4 | 0x2 | 0x20},
      {"float and all four", 0x4 | kOthers},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylXformOperType* xform = nullptr;
    ASSERT_EQ(ZYL_CreateXform(context_, &mapping, 1, &xform, nullptr, 0, row.flags), zylOK);
    ASSERT_NE(xform, nullptr);
    // Of 0x4 and the four others only 0x4 may remain set, whichever were asked for.
    EXPECT_EQ(xform->flags & (0x4 | kOthers), 0x4u);
    zylColor16 got[3] = {};
    EXPECT_EQ(ZYL_MatchColors(context_, xform, in, got, 3), zylOK);
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[i].channel[c], expected[i].channel[c], 0x200) << i << " " << c;
    ZYL_DisposeXform(context_, xform);
  }
  ZYL_DisposeMapping(context_, mapping);
}

// CMYK to a Lab abstract profile whose table has no input curves: the
// abstract's identity matrix lands between the CMYK side's output curves and
// its table, at the depth both already share. It converts nothing, so it is
// dropped: no matrix operation is bound, and the chain, all curves and
// tables, binds with the float kernels too, within two 8-bit steps of the
// word kernels (two tables, each truncating on the word path).
TEST_F(Pipeline, IdentityMatrixBetweenCurveAndTableOfItsDepthIsDropped) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfileDescriptor cmyk = file_descriptor(kGs + "default_cmyk.icc");
  zylProfileDescriptor lab = file_descriptor(kGs + "lab.icc");
  std::vector<zylColor16> in;
  // Three cyan by two magenta by three black values with yellow fixed at 0x2000: 18 colours.
  for (uint16_t c : {0, 0x5000, 0xFFFF})
    for (uint16_t m : {0, 0x9000})
      for (uint16_t k : {0, 0x3000, 0xC000}) in.push_back({{c, m, 0x2000, k}});
  const uint32_t count = static_cast<uint32_t>(in.size());
  std::vector<zylColor16> word(count), floats(count);
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &cmyk, &lab, nullptr, &xform, nullptr, 0, 0, 1),
            zylOK);
  // No slot of the bound chain may hold operation code 161.
  for (int i = 0; i < xform->opCount; ++i) EXPECT_NE(xform->opCode[i], 161) << "slot " << i;
  ASSERT_EQ(ZYL_MatchColors(context_, xform, in.data(), word.data(), count), zylOK);
  ZYL_DisposeXform(context_, xform);
  xform = nullptr;
  // The same pair bound again with 0x4 so the float chain can be compared with the word chain
  // colour by colour.
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &cmyk, &lab, nullptr, &xform, nullptr, 0, 0x4,
                                         1),
            zylOK);
  ASSERT_EQ(ZYL_MatchColors(context_, xform, in.data(), floats.data(), count), zylOK);
  ZYL_DisposeXform(context_, xform);
  for (uint32_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(floats[i].channel[c], word[i].channel[c], 2 * 257) << i << " " << c;
}

// The A2B0 lut16 of a CMYK printer profile on the XYZ PCS, read straight
// from the file: curves and grid as 16-bit values.
struct Lut16 {
  // Filled only by read(); eval needs a successful read first.
  int inputs = 0, outputs = 0, points = 0;
  std::vector<std::vector<double>> in_curves, out_curves;
  std::vector<double> grid;

  bool read(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> b;
    // Loads the whole file before parsing; offsets below are taken from its start.
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
    std::fclose(f);
    // Reads 1 to 4 bytes big-endian; b.at throws std::out_of_range on a short file rather than
    // reading past it.
    auto be = [&](size_t at, int bytes) {
      uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + i);
      return v;
    };
    // The tag count is at byte 128 and each 12-byte entry from byte 132 holds signature, offset
    // and size.
    for (uint32_t t = 0, tags = be(128, 4); t < tags; ++t) {
      const size_t entry = 132 + 12 * size_t(t);
      if (be(entry, 4) != 0x41324230) continue;  // 'A2B0'
      size_t at = be(entry + 4, 4);
      if (be(at, 4) != 0x6D667432) return false;  // 'mft2'
      // Bytes 8, 9 and 10 of the tag give input channels, output channels and grid points; the
      // matrix that follows up to byte 48 is not read.
      inputs = b.at(at + 8), outputs = b.at(at + 9), points = b.at(at + 10);
      // Entry counts of the input and output curves sit at offsets 48 and 50; the tables start at
      // 52.
      const uint32_t in_entries = be(at + 48, 2), out_entries = be(at + 50, 2);
      at += 52;
      auto curves = [&](int count, uint32_t entries, std::vector<std::vector<double>>& into) {
        into.assign(size_t(count), {});
        for (auto& curve : into)
          for (uint32_t e = 0; e < entries; ++e, at += 2) curve.push_back(be(at, 2));
      };
      curves(inputs, in_entries, in_curves);
      // outputs × points^inputs entries; for 4 inputs, 3 outputs and 5 points that is 3 × 625 =
      // 1875.
      size_t nodes = size_t(outputs);
      for (int a = 0; a < inputs; ++a) nodes *= size_t(points);
      for (size_t e = 0; e < nodes; ++e, at += 2) grid.push_back(be(at, 2));
      // The output curves follow the grid, so they can be read only after all its nodes are
      // consumed.
      curves(outputs, out_entries, out_curves);
      return true;
    }
    return false;
  }
  static double curve(const std::vector<double>& c, double x) {  // x and result 0..65535
    // Evenly spaced entries with linear interpolation between neighbours; at least two entries are
    // needed.
    const double p = x / 65535.0 * double(c.size() - 1);
    // Clamping to size-2 puts the top value in the last segment with fraction 1. Example: 256
    // entries, x = 65535 gives p = 255, i = 254, result c[255].
    const size_t i = std::min(size_t(p), c.size() - 2);
    return c[i] + (p - double(i)) * (c[i + 1] - c[i]);
  }
  // Output o for 8-bit inputs. `simplex`: one N-dimensional simplex per
  // point (the inputs raised in order of decreasing fraction); otherwise
  // tetrahedra over the last three inputs blended linearly along the first.
  double eval(const int* v8, int o, bool simplex) const {
    size_t stride[10];
    // The last input varies fastest, each node holding `outputs` values together. Example: 4
    // inputs, 3 outputs, 5 points give strides 375, 75, 15, 3.
    stride[inputs - 1] = size_t(outputs);
    for (int a = inputs - 2; a >= 0; --a) stride[a] = stride[a + 1] * size_t(points);
    size_t base = 0;
    double f[10] = {};
    for (int a = 0; a < inputs; ++a) {
      // v8 × 257 widens 8 bits to 16, the input curve maps it, and the result is rescaled to grid
      // units 0..points-1.
      const double u = curve(in_curves[a], v8[a] * 257.0) / 65535.0 * (points - 1);
      // Clamped so the top value, points-1, falls in the last cell with fraction 1 instead of past
      // the grid.
      const int cell = std::min(int(u), points - 2);
      f[a] = u - cell;
      base += size_t(cell) * stride[a];
    }
    auto walk = [&](size_t at, int first) {
      int order[10];
      for (int a = first; a < inputs; ++a) order[a - first] = a;
      // Axes by decreasing fraction; stable_sort keeps the lower input first on ties, so the path
      // is fixed.
      std::stable_sort(order, order + inputs - first, [&](int x, int y) { return f[x] > f[y]; });
      double value = grid[at + o];
      // Steps from the base corner along one axis at a time, adding each edge's difference scaled
      // by that axis's fraction.
      for (int k = 0; k < inputs - first; ++k) {
        const size_t next = at + stride[order[k]];
        value += f[order[k]] * (grid[next + o] - grid[at + o]);
        at = next;
      }
      return value;
    };
    const double v = simplex ? walk(base, 0)
                             : (1 - f[0]) * walk(base, 1) + f[0] * walk(base + stride[0], 1);
    return curve(out_curves[o], v);
  }
};

// A 5-point, 4-input lut16 interpolated by one 4-D simplex per point, on
// the 16-bit path (8-bit inputs widened to 11 bits, 11-bit entries): CMYK
// to XYZ agrees with a double-precision evaluation of the same scheme
// within two steps of the 11-bit code (32 on the 16-bit scale), while the
// other usual scheme for four inputs (tetrahedra over three of them, linear
// along the fourth) lies far off on this coarse table.
TEST_F(Pipeline, FourInputTableIsOneSimplexPerPoint) {
  const std::string path = kGs + "ps_cmyk.icc";
  // Checks this one file directly rather than the three profiles of the other tests.
  TW_REQUIRE_OUTSIDE_DATA(tw_test::outside_file_present(path), "Ghostscript's ps_cmyk.icc");
  Lut16 lut;
  ASSERT_TRUE(lut.read(path));
  // eval's arrays hold up to 10 inputs, but this test is built for exactly 4 inputs and 5 points.
  ASSERT_EQ(lut.inputs, 4);
  ASSERT_EQ(lut.points, 5);
  zylProfile* profile = open("ps_cmyk.icc");
  ASSERT_NE(profile, nullptr);
  void* mapping = nullptr;
  ASSERT_EQ(ZYL_GetMappingFromProfile(context_, profile, 2, 1, &mapping), zylOK);
  zylXformOperType* xform = nullptr;
  ASSERT_EQ(ZYL_CreateXform(context_, &mapping, 1, &xform, nullptr, 0, 0), zylOK);
  std::vector<zylColor16> in, out;
  // 6 × 8 × 16 × 6 = 4608 colours, every value a multiple of 257 so each divides back to an exact
  // 8-bit input.
  for (int c = 0; c < 256; c += 51)
    for (int m = 0; m < 256; m += 34)
      for (int y = 0; y < 256; y += 17)
        for (int k = 0; k < 256; k += 51)
          in.push_back({{uint16_t(c * 257), uint16_t(m * 257), uint16_t(y * 257), uint16_t(k * 257)}});
  out.resize(in.size());
  ASSERT_EQ(ZYL_MatchColors(context_, xform, in.data(), out.data(), uint32_t(in.size())), zylOK);
  double worst = 0, total = 0, other = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    int v8[4];
    for (int a = 0; a < 4; ++a) v8[a] = in[i].channel[a] / 257;
    for (int o = 0; o < 3; ++o) {
      // Measured on the 16-bit scale against the double-precision simplex.
      const double d = std::abs(out[i].channel[o] - lut.eval(v8, o, true));
      worst = std::max(worst, d);
      total += d;
      other = std::max(other, std::abs(out[i].channel[o] - lut.eval(v8, o, false)));
    }
  }
  EXPECT_LE(worst, 64.0);
  EXPECT_LE(total / double(3 * in.size()), 16.0);
  // A large gap for the tetrahedral scheme shows the inputs are enough to tell the two schemes
  // apart.
  EXPECT_GT(other, 500.0);
  std::printf("[ figures ] ps_cmyk CMYK->XYZ: worst %.1f mean %.1f from the 4-D simplex; %.1f from "
              "tetrahedra blended along C\n",
              worst, total / double(3 * in.size()), other);
  ZYL_DisposeXform(context_, xform);
  ZYL_DisposeMapping(context_, mapping);
  close(profile);
}

// A proof with a preview tag stands in the chain as that one PCS-to-PCS
// mapping; without one, as its own device round trip.
TEST_F(Pipeline, ProofIsItsPreviewOrItsDeviceRoundTrip) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  using namespace tw::xform::test;
  // A Lab-PCS printer shape given only the listed tables, so each row controls which proof tags
  // exist.
  auto proof = [](std::vector<uint32_t> tags) {
    tw_test::ProfileShape s;
    s.device_class = sig("prtr");
    s.pcs = sig("Lab ");
    s.tag(sig("wtpt"), xyz_tag(0.9642, 1.0, 0.8249));
    for (uint32_t t : tags) s.tag(t, lut_tag(false, 3, 3, 5));
    return s.build();
  };
  struct Row {
    const char* why;
    std::vector<uint32_t> tags;
    int code;
  } rows[] = {
      {"the preview tag alone is enough", {sig("pre1")}, zylOK},
      {"no preview tag: the device round trip", {sig("A2B1"), sig("B2A1")}, zylOK},
      {"neither: the missing B2A1 tag is the call's failure", {sig("A2B1")}, zylErrTagNotFound},
  };
  zylProfileDescriptor srgb = file_descriptor(kGs + "srgb.icc");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<uint8_t> bytes = proof(row.tags);
    zylProfileDescriptor p = tw_test::memory_descriptor(bytes);
    zylXformOperType* xform = nullptr;
    // sRGB to itself through the proof, so the proof is the only part that varies between rows.
    EXPECT_EQ(ZYL_CreateColorMatchingXform(context_, &srgb, &srgb, &p, &xform, nullptr, 0, 0, 2),
              row.code);
    // A transform exists exactly when the call succeeded.
    EXPECT_EQ(xform != nullptr, row.code == zylOK);
    ZYL_DisposeXform(context_, xform);
  }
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
  // Pure black ramp in steps of 4096; i = 16 would give 65536 and is clamped to 65535.
  for (int i = 0; i < 17; ++i) ramp[i] = {{0, 0, 0, uint16_t(std::min(65535, i * 4096))}};
  ASSERT_EQ(ZYL_MatchColors(context_, xform, ramp.data(), out.data(), 17), zylOK);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    // Pure black must stay pure: no cyan, magenta or yellow at any step.
    EXPECT_EQ(out[i].channel[0], 0);
    EXPECT_EQ(out[i].channel[1], 0);
    EXPECT_EQ(out[i].channel[2], 0);
    if (i > 0) {
      // Black output must not fall as black input rises.
      EXPECT_GE(out[i].channel[3], out[i - 1].channel[3]);
    }
  }
  ZYL_DisposeXform(context_, xform);

  // RGB to RGB: the neutrals have their own sub-transform (the legacy
  // build preserves black only towards CMYK).
  zylProfileDescriptor srgb = file_descriptor(kGs + "srgb.icc");
  ASSERT_EQ(ZYL_CreateColorMatchingXform(context_, &srgb, &srgb, nullptr, &xform, nullptr, 0,
                                         0x1000, 2),
            zylOK);
  // The legacy build makes no neutral sub-transform for RGB to RGB.
  EXPECT_EQ(xform->blackXform != nullptr, !TW_LEGACY);
  ZYL_DisposeXform(context_, xform);
}

TEST_F(Pipeline, EveryAllocationAndFileOpenFailedInTurn) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfileDescriptor srgb = file_descriptor(kGs + "srgb.icc");
  zylProfileDescriptor cmyk = file_descriptor(kGs + "default_cmyk.icc");
  // Pass 0 fails allocations, pass 1 file opens; each pass moves the failure one step later per
  // iteration.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "allocations" : "file opens");
    for (long n = 1;; ++n) {
      SCOPED_TRACE(n);
      // n rises by one per iteration, so the failure point advances until the call no longer
      // reaches it.
      if (kind == 0) fail_allocation_after(n - 1);
      else file_faults_.failOpenAt = file_faults_.opens + n;
      const long opens = file_faults_.opens, closes = file_faults_.closes;
      zylXformOperType* xform = nullptr;
      const int result = ZYL_CreateColorMatchingXform(context_, &srgb, &cmyk, nullptr, &xform,
                                                      nullptr, 0, 0x1000, 2);
      // Injection is turned off before the checks and cleanup, so disposal below is not itself
      // failed.
      counting_.failAt = 0;
      file_faults_.failOpenAt = 0;
      // The open that was made to fail has nothing to close.
      const long failed_open = kind == 1 && result != zylOK ? 1 : 0;
      EXPECT_EQ(file_faults_.opens - opens - failed_open, file_faults_.closes - closes)
          << "profiles left open";
      if (result == zylOK) {
        ASSERT_NE(xform, nullptr);
        ZYL_DisposeXform(context_, xform);
        // A successful call and its disposal must leave live allocations back at the fixture's
        // baseline.
        EXPECT_EQ(counting_.live, base_live_);
        // Success means every earlier failure point was already exercised, so the pass ends.
        break;
      }
      EXPECT_EQ(xform, nullptr);
      EXPECT_EQ(counting_.live, base_live_) << "code " << result;
      if (kind == 0) {
        // An injected allocation failure must surface as zylErrNoMemory, not another code.
        EXPECT_EQ(result, zylErrNoMemory);
      }
      // Bounds the loop if the call never succeeds.
      ASSERT_LT(n, 5000);
    }
  }
}

// The gamut-check entry checks the intent in both builds; a draft check is
// refused here and made an ordinary check in the legacy build. A check is
// never composed, never has large grids or black preservation, and without
// a destination it takes PCS colours.
TEST_F(Pipeline, GamutCheckEntryFlagsAndSpaces) {
  TW_REQUIRE_OUTSIDE_DATA(profiles_present(), "Ghostscript's ICC profiles");
  zylProfileDescriptor srgb = file_descriptor(kGs + "srgb.icc");
  // Options a gamut check must never carry, whatever was asked.
  constexpr uint32_t kNever = ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE | ZYL_XFORM_LARGE_GRID |
                              ZYL_XFORM_BLACK_COLORS | ZYL_XFORM_BLACK_PIXMAPS;
  struct Row {
    const char* why;
    bool destination;
    uint32_t flags;
    uint16_t intent;
    int code;
    // The source stays RGB except when no destination is given.
    uint32_t source_space = tw::four_cc("RGB ");
  } rows[] = {
      {"intent 0", true, 0, 0, zylErrBadArgument},
      {"intent 5", true, 0, 5, zylErrBadArgument},
      {"a draft check", true, ZYL_XFORM_DRAFT, 2, TW_LEGACY ? zylOK : zylErrUnsupported},
      {"a composed draft check", true, ZYL_XFORM_DRAFT | ZYL_XFORM_COMPOSE, 2,
       TW_LEGACY ? zylOK : zylErrUnsupported},
      {"compose, large grids and black preservation are dropped", true,
       ZYL_XFORM_COMPOSE | ZYL_XFORM_LARGE_GRID | ZYL_XFORM_BLACK_COLORS | ZYL_XFORM_BLACK_PIXMAPS,
       2, zylOK},
      {"the source's own check takes PCS colours", false, 0, 2, zylOK, tw::four_cc("XYZ ")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    zylXformOperType* xform = nullptr;
    EXPECT_EQ(ZYL_CreateGamutCheckingXform(context_, &srgb, row.destination ? &srgb : nullptr,
                                           &xform, nullptr, 0, row.flags, row.intent),
              row.code);
    EXPECT_EQ(xform != nullptr, row.code == zylOK);
    if (xform != nullptr) {
      // Kind 0 marks a gamut check.
      EXPECT_EQ(xform->kind, 0u) << "a gamut check";
      EXPECT_EQ(xform->flags & kNever, 0u);
      EXPECT_EQ(xform->blackXform, nullptr);
      EXPECT_EQ(xform->srcSpace, row.source_space);
      // A check answers one channel per colour.
      EXPECT_EQ(xform->outChannels, 1);
    }
    ZYL_DisposeXform(context_, xform);
  }
}

TEST_F(Pipeline, UnsupportedEntriesAnswer1430) {
#if !TW_LEGACY
  // These entries take no arguments and answer zylErrNotImplemented outright.
  EXPECT_EQ(ZYL_CreateColorimetricToDeviceGamutCheckingXform(), zylErrNotImplemented);
  EXPECT_EQ(ZYL_CreateDeviceToColorimetricColorsXform(), zylErrNotImplemented);
  EXPECT_EQ(ZYL_CreateColorimetricToDeviceColorsXform(), zylErrNotImplemented);
#endif
  zylXformOperType* xform = nullptr;
  // Null source and destination descriptors are refused with zylErrLocation by both descriptor
  // entries.
  EXPECT_EQ(ZYL_CreateColorMatchingXform(context_, nullptr, nullptr, nullptr, &xform, nullptr, 0,
                                         0, 2),
            zylErrLocation);
  EXPECT_EQ(ZYL_CreateGamutCheckingXform(context_, nullptr, nullptr, &xform, nullptr, 0, 0, 2),
            zylErrLocation);
}

}  // namespace
