// Golden dumps of construction lists: for every corpus profile (the ICC
// profiles of the distribution packages the other tests use, and small
// profiles built here) and every direction and intent, the mapping record,
// the items its model writes, and the list the builder and the creation
// passes make of it, alone and in a chain to a fixed matrix/TRC display
// profile. The dumps are text files checked in beside this test, one per
// profile and engine configuration, so any change of a chain shows in
// review as a diff of a few lines.
//
// To accept a change, regenerate every dump with one command from the build
// folder:
//   TW_UPDATE_GOLDEN=1 ctest -R xform_golden_lists
// and review the diff of engine/xform/tests/golden/ before committing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "builder_test_support.h"
#include "engine_fixture.h"
#include "frame/frame.h"
#include "outside_data.h"
#include "xform/list_build.h"
#include "xform/list_passes.h"

namespace tw::xform::test {
namespace {

// Each engine build reads and writes its own folder of dumps, so the legacy and C builds may
// record different lists for the same profile without clashing.
constexpr const char* kConfiguration = TW_LEGACY ? "legacy" : "c";

// Only the exact value "1" switches to regeneration; unset, empty, "0" or any other text leaves
// the test comparing.
bool updating_golden() {
  const char* v = std::getenv("TW_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// The dumps live in the source tree, not the build folder, so a regeneration shows up as a diff;
// for example, "built_gray" in the C build maps to
// TW_SOURCE_DIR/engine/xform/tests/golden/c/built_gray.txt.
std::string golden_path(const std::string& name) {
  return std::string(TW_SOURCE_DIR) + "/engine/xform/tests/golden/" + kConfiguration + "/" +
         name + ".txt";
}

// ---- Profiles built here, so the dumps cover every model without the
// distribution packages.

std::vector<uint8_t> display(const std::vector<uint8_t>& curve) {
  return matrix_trc_shape(curve).build();
}

std::vector<uint8_t> gray(const std::vector<uint8_t>& curve) {
  // The gray profile gets only a white point and a kTRC; the white point is the D50 illuminant of
  // the ICC connection space, the same one every profile built here uses.
  tw_test::ProfileShape s;
  s.color_space = tw::four_cc("GRAY");
  s.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249)).tag(tw::four_cc("kTRC"), curve);
  return s.build();
}

// A printer with both table directions for the perceptual and colorimetric
// intents and a gamut table.
std::vector<uint8_t> lut_printer(uint32_t space, unsigned channels, bool wide) {
  // The gamt tag is the only one built with false as the first argument whatever `wide` is, and it
  // is the only tag here with a single output channel.
  tw_test::ProfileShape s;
  s.device_class = tw::four_cc("prtr");
  s.color_space = space;
  s.pcs = tw::four_cc("Lab ");
  s.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249))
      .tag(tw::four_cc("A2B0"), lut_tag(wide, channels, 3, 9, true))
      .tag(tw::four_cc("A2B1"), lut_tag(wide, channels, 3, 5))
      .tag(tw::four_cc("B2A0"), lut_tag(wide, 3, channels, 17, false, wide ? 1024 : 0))
      .tag(tw::four_cc("B2A1"), lut_tag(wide, 3, channels, 9, true))
      .tag(tw::four_cc("gamt"), lut_tag(false, 3, 1, 9));
  return s.build();
}

std::vector<uint8_t> ab_printer() {
  // The A-to-B side is built first; the B-to-A side copies it, flips the direction, switches to
  // two grid bytes and replaces its B curves with the sRGB parametric curve.
  AbShape to_pcs;
  to_pcs.a = curves(3, para_tag(0, {2.2}));
  to_pcs.grid_points = {9, 9, 9};
  to_pcs.m = curves(3, para_tag(1, {1.8, 1.0, 0.0}));
  to_pcs.matrix = true;
  to_pcs.b = curves(3, para_tag(0, {1.0}));
  AbShape from_pcs = to_pcs;
  from_pcs.a_to_b = false;
  from_pcs.grid_bytes = 2;
  from_pcs.b = curves(3, para_tag(3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045}));
  tw_test::ProfileShape s;
  // lutAtoB and lutBtoA are ICC version 4 tag types, so the header carries a version 4 number
  // rather than the default.
  s.version = 0x04200000;
  s.device_class = tw::four_cc("prtr");
  s.pcs = tw::four_cc("XYZ ");
  s.tag(tw::four_cc("wtpt"), xyz_tag(0.9642, 1.0, 0.8249))
      .tag(tw::four_cc("A2B0"), to_pcs.build())
      .tag(tw::four_cc("B2A0"), from_pcs.build());
  return s.build();
}

// ---- The dump.

using Lines = std::vector<std::string>;

// Items whose alive flag is zero are left out; the rest keep list order, so a reordering by a pass
// changes the dump.
void add_alive(Lines& out, const zylXformListType& list, const char* indent) {
  for (int i = 0; i < list_count(list); ++i)
    if (list.alive[i] != 0) out.push_back(indent + describe_item(list.items[i]));
}

// The builder's list of a chain, then the creation passes in the order
// transform creation runs them, for one set of caller flags.
void dump_list(Lines& out, zylContext* context, zylProfileMapping** chain, int count,
               unsigned long flags, const char* label) {
  unsigned long* words = tw::as_words(context);
  zylXformListType* list = nullptr;
  // When the builder fails, only its code is recorded and the passes are not run, so the dump
  // shows one line for that label.
  int result = MV(buildXformList)(words, &list, chain, static_cast<unsigned short>(count), flags);
  if (result != zylOK) {
    out.push_back(std::string("  ") + label + ": build " + std::to_string(result));
    return;
  }
  out.push_back(std::string("  ") + label + ":");
  add_alive(out, *list, "    ");
  // A lone mapping marked for bypass loses the high-quality flag before the passes, so its "list
  // hq" dump runs as if no flags were given.
  if (count == 1 && chain[0]->bypassFlag != 0)
    flags &= ~static_cast<unsigned long>(ZYL_XFORM_HIGH_QUALITY);
  // adjustHQXformList takes the flags by pointer and may change them; the later passes and the
  // printed head see those changed flags.
  result = MV(adjustHQXformList)(words, list, &flags);
  if (result == zylOK)
    result = MV(bypassElimination)(words, list, chain, static_cast<unsigned short>(count), flags);
  if (result == zylOK) result = MV(optimizeXformList)(words, list, flags);
  if (result == zylOK) result = MV(adjustPrecXformList)(words, list);
  char head[64];
  std::snprintf(head, sizeof head, "  %s after passes (flags %lx):", label, flags);
  if (result != zylOK) {
    out.push_back(head + std::string(" result ") + std::to_string(result));
  } else {
    out.push_back(head);
    add_alive(out, *list, "    ");
  }
  // The list's items are disposed through the engine before the list itself goes back to the
  // context allocator.
  MV(disposeXformList)(words, list, 0);
  tw::ctx_free(context, list);
}

Lines dump_profile(zylContext* context, zylProfile* profile, zylProfile* display_profile) {
  Lines out;
  // The list struct is kept on the heap and reused; it is reset to an empty value for each
  // direction and intent, so items from an earlier round never leak into a later dump.
  auto list = std::make_unique<zylXformListType>();
  // The loops cover four directions times four intents, so each profile records 16 mapping
  // results.
  for (uint32_t direction = 2; direction <= 5; ++direction)
    for (uint16_t intent = 1; intent <= 4; ++intent) {
      void* handle = nullptr;
      const int r = ZYL_GetMappingFromProfile(context, profile, direction, intent, &handle);
      std::string head =
          "direction " + std::to_string(direction) + " intent " + std::to_string(intent) + ": ";
      if (r != zylOK) {
        out.push_back(head + "mapping " + std::to_string(r));
        continue;
      }
      auto* m = static_cast<zylProfileMapping*>(handle);
      out.push_back(head + mapping_line(*m));
      *list = zylXformListType{};
      int index = 0;
      // mapping_items fills slots from index 0 and leaves the count in `index`; on failure, the
      // items written so far are still described, and the code is appended to the "items" line.
      const int result = mapping_items(context, *m, list->items, &index);
      out.push_back("  items" + (result != zylOK ? " " + std::to_string(result) : "") + ":");
      for (const std::string& line : describe(list->items, 0, index)) out.push_back("    " + line);
      if (result == zylOK) release_items(context, list->items, 0, index);

      // Each mapping is dumped twice: once with no flags as "list" and once with
      // ZYL_XFORM_HIGH_QUALITY as "list hq".
      for (unsigned long flags : {0ul, static_cast<unsigned long>(ZYL_XFORM_HIGH_QUALITY)}) {
        const char* label = flags == 0 ? "list" : "list hq";
        dump_list(out, context, &m, 1, flags, label);
      }
      // Into the display profile: the colour-space connection between.
      if (direction == 2) {
        void* to = nullptr;
        if (ZYL_GetMappingFromProfile(context, display_profile, 3, intent, &to) == zylOK) {
          zylProfileMapping* chain[2] = {m, static_cast<zylProfileMapping*>(to)};
          dump_list(out, context, chain, 2, 0, "chain to display");
          dump_list(out, context, chain, 2, ZYL_XFORM_HIGH_QUALITY, "chain to display hq");
          ZYL_DisposeMapping(context, to);
        } else {
          out.push_back("  chain to display: no mapping");
        }
      }
      // The profile's mapping is disposed only after both chained dumps, which still hold it as
      // chain[0].
      ZYL_DisposeMapping(context, handle);
    }
  return out;
}

// Compares with the checked-in dump, reporting the first line that
// differs; with TW_UPDATE_GOLDEN=1 writes the dump instead.
void check_golden(const std::string& name, const std::string& source, const Lines& lines) {
  // The first line records where the profile came from, so a changed path or description also
  // changes the dump.
  std::string text = "# " + source + "\n";
  for (const std::string& line : lines) text += line + "\n";
  const std::string path = golden_path(name);
  // In update mode, the dump is written and the check returns without comparing, so a regeneration
  // run passes unless the write fails.
  if (updating_golden()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f << text;
    ASSERT_TRUE(f.good()) << "cannot write " << path;
    return;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f.good()) << path << " is missing; run with TW_UPDATE_GOLDEN=1 to make it";
  std::stringstream expected;
  expected << f.rdbuf();
  if (expected.str() == text) return;
  std::istringstream e(expected.str()), a(text);
  std::string el, al;
  for (int n = 1;; ++n) {
    const bool more_e = bool(std::getline(e, el)), more_a = bool(std::getline(a, al));
    if (!more_e && !more_a) break;
    if (!more_e || !more_a || el != al) {
      ADD_FAILURE() << path << " line " << n << "\n  expected: " << (more_e ? el : "<end>")
                    << "\n  actual:   " << (more_a ? al : "<end>")
                    << "\n(TW_UPDATE_GOLDEN=1 regenerates the dumps)";
      return;
    }
  }
}

// The display profile is opened once per test in SetUp and serves as the end of every chain;
// TearDown closes it before the engine fixture's teardown, so it is released while the context
// still exists.
class GoldenLists : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    display_ = std::make_unique<OpenProfile>(context_, display(curv_tag({0x0233})));
    ASSERT_EQ(display_->result, zylOK);
  }
  void TearDown() override {
    display_.reset();
    EngineTest::TearDown();
  }
  void check(const std::string& name, const std::string& source, OpenProfile& p) {
    // The trace names the profile, since a failure inside the dump helpers would otherwise not say
    // which profile it came from.
    SCOPED_TRACE(name);
    ASSERT_EQ(p.result, zylOK);
    check_golden(name, source, dump_profile(context_, p.profile, display_->profile));
  }
  std::unique_ptr<OpenProfile> display_;
};

// Each row's bytes are built only when its loop turn comes; the name picks the dump file, and the
// `why` text becomes its header line.
TEST_F(GoldenLists, BuiltProfiles) {
  struct Row {
    const char* name;
    const char* why;
    std::function<std::vector<uint8_t>()> bytes;
  };
  const Row rows[] = {
      {"built_display_gamma", "matrix/TRC display, gamma 2.2 curves",
       [] { return display(curv_tag({0x0233})); }},
      {"built_display_identity", "matrix/TRC display, identity sampled curves (bypass candidate)",
       [] { return display(curv_tag(ramp(256))); }},
      {"built_display_parametric", "matrix/TRC display, sRGB-like parametric curves",
       [] {
         return display(para_tag(3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045}));
       }},
      {"built_gray", "gray TRC, gamma 2.2", [] { return gray(curv_tag({0x0233})); }},
      {"built_lut8_rgb", "lut8 RGB printer to and from Lab",
       [] { return lut_printer(tw::four_cc("RGB "), 3, false); }},
      {"built_lut16_cmyk", "lut16 CMYK printer to and from Lab",
       [] { return lut_printer(tw::four_cc("CMYK"), 4, true); }},
      {"built_lut_ab", "lutAtoB/lutBtoA RGB printer to and from XYZ", [] { return ab_printer(); }},
  };
  for (const Row& row : rows) {
    OpenProfile p(context_, row.bytes());
    check(row.name, std::string("built here: ") + row.why, p);
  }
}

TEST_F(GoldenLists, DistributionProfiles) {
  struct Row {
    const char* name;
    const char* path;
  };
  const Row rows[] = {
      {"icc_sRGB", "/usr/share/color/icc/sRGB.icc"},
      {"icc_ITULab", "/usr/share/color/icc/ITULab.icc"},
      {"icc_Gray", "/usr/share/color/icc/Gray.icc"},
      {"icc_LStar-RGB", "/usr/share/color/icc/LStar-RGB.icc"},
      {"icc_compatibleWithAdobeRGB1998", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"},
      {"colord_sRGB", "/usr/share/color/icc/colord/sRGB.icc"},
      {"colord_AdobeRGB1998", "/usr/share/color/icc/colord/AdobeRGB1998.icc"},
      {"colord_ProPhotoRGB", "/usr/share/color/icc/colord/ProPhotoRGB.icc"},
      {"colord_BestRGB", "/usr/share/color/icc/colord/BestRGB.icc"},
      {"colord_Crayons", "/usr/share/color/icc/colord/Crayons.icc"},
      {"colord_x11-colors", "/usr/share/color/icc/colord/x11-colors.icc"},
      {"gs_srgb", "/usr/share/color/icc/ghostscript/srgb.icc"},
      {"gs_esrgb", "/usr/share/color/icc/ghostscript/esrgb.icc"},
      {"gs_ps_rgb", "/usr/share/color/icc/ghostscript/ps_rgb.icc"},
      {"gs_sgray", "/usr/share/color/icc/ghostscript/sgray.icc"},
      {"gs_default_gray", "/usr/share/color/icc/ghostscript/default_gray.icc"},
      {"gs_default_cmyk", "/usr/share/color/icc/ghostscript/default_cmyk.icc"},
  };
  int dumped = 0;
  for (const Row& row : rows) {
    // A distribution profile that is not usable on this machine is skipped without a failure; only
    // the profiles actually read count toward `dumped`.
    if (!tw_test::outside_file_usable(row.path)) continue;
    OpenProfile p(context_, std::string(row.path));
    check(row.name, row.path, p);
    ++dumped;
  }
  // The requirement is that at least one distribution profile was dumped, so a machine with none
  // of them is reported through the macro rather than passing silently.
  TW_REQUIRE_OUTSIDE_DATA(dumped > 0, "the ICC profiles of the distribution packages");
}

}  // namespace
}  // namespace tw::xform::test
