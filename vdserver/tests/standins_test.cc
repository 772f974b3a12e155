// The stand-ins of the outside components, bound as the server binds them:
// the layer's surface, band and end-page slots, and every build variant of
// the output plug-in with the entries it must and must not have.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "oef_plugin.h"
#include "v5pl_layer.h"

namespace {

struct Library {
  void* handle;
  explicit Library(const char* path) : handle(dlopen(path, RTLD_LAZY | RTLD_LOCAL)) {}
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  template <typename Fn>
  Fn get(const char* name) const {
    void* symbol = dlsym(handle, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol, "");
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
  }
};

std::vector<std::string> g_colour_calls;
const V5plColorCallbacks* g_seen_record = nullptr;

int matching(const V5plColorCallbacks* r, void*, void*, void*, int32_t format, int32_t n) {
  g_seen_record = r;
  g_colour_calls.push_back("matching " + std::to_string(format) + " " + std::to_string(n));
  return 1;
}
int gray(const V5plColorCallbacks* r, void*, void*, void*, int32_t format) {
  g_seen_record = r;
  g_colour_calls.push_back("gray " + std::to_string(format));
  return 1;
}
int conversion(const V5plColorCallbacks* r, void*, void*, void*, int32_t format, int32_t type) {
  g_seen_record = r;
  g_colour_calls.push_back("conversion " + std::to_string(format) + " " + std::to_string(type));
  return 1;
}

TEST(LayerStandin, SurfaceBandsAndPage) {
  setenv("V5PL_STANDIN_BANDS", "8,1,0", 1);
  setenv("V5PL_STANDIN_MONO", "1", 1);
  Library lib(V5PL_STANDIN_PATH);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  const auto init = lib.get<V5plInitialiseInterfaceFn>(V5PL_ENTRY_NAME);
  ASSERT_NE(init, nullptr);
  V5plEntry* t = init(kV5plInterfaceVersion);  // reads the switches
  unsetenv("V5PL_STANDIN_BANDS");
  unsetenv("V5PL_STANDIN_MONO");
  ASSERT_NE(t, nullptr);
  const V5plHandle h = t->CreateHandle();
  ASSERT_NE(h, nullptr);

  const CmsFuncTable functions{2, {}, matching, matching, gray, conversion, nullptr};
  const V5plColorCallbacks callbacks{0, 2, 0, &functions};
  SurfaceParam surface{};
  surface.band_height = 3;
  surface.colour = &callbacks;
  EXPECT_EQ(t->EnableRasterSurface(h, &surface), 0);
  EXPECT_EQ(g_seen_record, &callbacks) << "the callbacks get their own record";
  EXPECT_EQ(g_colour_calls, (std::vector<std::string>{"matching 8 4", "matching 8 4", "gray 2", "conversion 8 1"}));

  for (int band = 0; band < 2; ++band) {
    V5plBand raster, attribute, interp;
    int32_t extra = -1;
    ASSERT_EQ(t->NextBand(h, &raster, &attribute, &interp, &extra), 0);
    ASSERT_NE(raster.data, nullptr);
    ASSERT_NE(attribute.data, nullptr);
    EXPECT_EQ(interp.data, nullptr) << "no interpolation data asked for";
    EXPECT_EQ(raster.bytes_per_line, 8);
    EXPECT_EQ(extra, band);
    for (int y = 0; y < 3; ++y) {
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(raster.data[y * 8 + i], uint8_t(band * 31 + y * 7 + i));
        EXPECT_EQ(attribute.data[y * 8 + i], uint8_t(band * 31 + y * 7 + i + 101));
      }
    }
  }
  V5plPageResult result{};
  EXPECT_EQ(t->EndPage(h, &result), 0);
  EXPECT_EQ(result.mono_page, 1);
  EXPECT_EQ(t->DestroyHandle(h), 0);
  EXPECT_EQ(t->ReleaseInterface(t), 0);
}

// The layer bound with one switch set, handle made; the switches are read by
// the entry point only.
struct BoundLayer {
  Library lib{V5PL_STANDIN_PATH};
  V5plEntry* t = nullptr;
  V5plHandle h = nullptr;
  BoundLayer(const char* name, const char* value) {
    setenv(name, value, 1);
    const auto init = lib.get<V5plInitialiseInterfaceFn>(V5PL_ENTRY_NAME);
    t = init != nullptr ? init(kV5plInterfaceVersion) : nullptr;
    unsetenv(name);
    h = t != nullptr ? t->CreateHandle() : nullptr;
  }
  ~BoundLayer() {
    if (h != nullptr) t->DestroyHandle(h);
    if (t != nullptr) t->ReleaseInterface(t);
  }
};

// A landscape page of 6 x 4 dots in format 4 (four planes of 2 bits), page
// mode 3: the bands are its lines turned a quarter counter-clockwise, 4
// pixels by 6 lines, each line four planes of 4 bytes, written into the
// surface's raster buffer no more than a band height at a time.
TEST(LayerStandin, RenderedBandsFollowTheSurface) {
  BoundLayer layer("V5PL_STANDIN_RENDER", "1");
  ASSERT_NE(layer.h, nullptr);
  V5plEntry* t = layer.t;
  int32_t page_size[2] = {6, 4};
  std::vector<uint8_t> buffer(4 * 16 + 1, 0xee);
  SurfaceParam surface{};
  surface.raster_buffer = buffer.data();
  surface.format_code = 4;
  surface.page_size = page_size;
  surface.band_height = 4;
  surface.page_mode = 3;
  ASSERT_EQ(t->EnableRasterSurface(layer.h, &surface), 0);
  ASSERT_EQ(t->StartPage(layer.h, 3), 0);
  // Black over the page's left column, red (colour words blue, green, red)
  // over its top-right dot.
  const OpvpBrush black{2, {0, 0, 0, 0}, 0, 0, nullptr}, red{2, {0, 0, 255, 0}, 0, 0, nullptr};
  const OpvpRectangle left{{0, 0}, {256, 4 * 256}}, corner{{5 * 256, 0}, {6 * 256, 256}};
  for (const auto& fill : {std::make_pair(&black, &left), std::make_pair(&red, &corner)}) {
    ASSERT_EQ(t->SetFillColor(layer.h, fill.first), 0);
    ASSERT_EQ(t->NewPath(layer.h), 0);
    ASSERT_EQ(t->RectanglePath(layer.h, 1, fill.second), 0);
    ASSERT_EQ(t->FillPath(layer.h), 0);
  }
  V5plPageResult result{};
  ASSERT_EQ(t->EndPage(layer.h, &result), 0);

  // Line y of the bands is column 5 - y of the page: line 0 starts with the
  // red dot, line 5 is the black column. Planes C, M, Y, K; the top two bits
  // of a plane's first byte are pixel 0.
  std::vector<std::vector<uint8_t>> lines;
  for (int band = 0; band < 3; ++band) {
    V5plBand raster{}, attribute{}, interp{};
    int32_t extra = -1;
    ASSERT_EQ(t->NextBand(layer.h, &raster, &attribute, &interp, &extra), 0);
    if (band == 2) {
      EXPECT_EQ(raster.data, nullptr) << "past the last line";
      break;
    }
    ASSERT_EQ(raster.data, buffer.data()) << "bands go to the surface's raster buffer";
    EXPECT_EQ(raster.bytes_per_line, 16);
    for (int y = 0; y < (band == 0 ? 4 : 2); ++y) lines.emplace_back(raster.data + 16 * y, raster.data + 16 * y + 16);
    EXPECT_EQ(buffer.back(), 0xee) << "nothing past the band";
  }
  ASSERT_EQ(lines.size(), 6u);
  const std::vector<uint8_t> red_then_paper = {0, 0, 0, 0, 0xc0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> paper(16, 0);
  const std::vector<uint8_t> black_line = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0};
  EXPECT_EQ(lines[0], red_then_paper);
  for (int y = 1; y < 5; ++y) EXPECT_EQ(lines[size_t(y)], paper) << y;
  EXPECT_EQ(lines[5], black_line);
}

// Pattern bands: a later surface with taller bands gets blocks as tall.
TEST(LayerStandin, PatternBlocksGrowWithTheBandHeight) {
  BoundLayer layer("V5PL_STANDIN_BANDS", "8,1,1");
  ASSERT_NE(layer.h, nullptr);
  for (int32_t band_height : {2, 9}) {
    SurfaceParam surface{};
    surface.band_height = band_height;
    ASSERT_EQ(layer.t->EnableRasterSurface(layer.h, &surface), 0);
    V5plBand raster{}, attribute{}, interp{};
    int32_t extra = 0;
    ASSERT_EQ(layer.t->NextBand(layer.h, &raster, &attribute, &interp, &extra), 0);
    for (const V5plBand* b : {&raster, &attribute, &interp}) {
      ASSERT_NE(b->data, nullptr);
      // The last byte of the last line is the pattern's.
      const int kind = b == &raster ? 0 : b == &attribute ? 1 : 2;
      EXPECT_EQ(b->data[8 * band_height - 1], uint8_t(extra * 31 + (band_height - 1) * 7 + 7 + kind * 101));
    }
  }
}

TEST(PluginStandin, Variants) {
  const char* required[] = {VKOEF_INIT, VKOEF_START_JOB, VKOEF_END_JOB, VKOEF_START_PAGE, VKOEF_END_PAGE,
                            VKOEF_RASTER_DATA, VKOEF_TERM};
  const char* optional[] = {VKOEF_ATTRIBUTE_DATA, VKOEF_CANCEL_JOB, VKOEF_START_DOC, VKOEF_END_DOC,
                            VKOEF_INTERP_DATA};
  struct Row {
    const char* path;
    const char* lacks;
    int start_job, end_page;
    bool calibration;
  } rows[] = {
      {OEF_STANDIN_DIR "/liboef_standin.so", nullptr, 0, 0, false},
      {OEF_STANDIN_DIR "/liboef_standin_nocancel.so", VKOEF_CANCEL_JOB, 0, 0, false},
      {OEF_STANDIN_DIR "/liboef_standin_noterm.so", VKOEF_TERM, 0, 0, false},
      {OEF_STANDIN_DIR "/liboef_standin_failstartjob.so", nullptr, 1, 0, false},
      {OEF_STANDIN_DIR "/liboef_standin_failendpage.so", nullptr, 0, 1, false},
      {OEF_STANDIN_DIR "/liboef_standin_calibration.so", nullptr, 0, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Library lib(row.path);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name : required) EXPECT_EQ(dlsym(lib.handle, name) != nullptr, row.lacks == nullptr || std::strcmp(name, row.lacks) != 0) << name;
    for (const char* name : optional) EXPECT_EQ(dlsym(lib.handle, name) != nullptr, row.lacks == nullptr || std::strcmp(name, row.lacks) != 0) << name;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const VkoefInstance in = lib.get<VkoefInitFn>(VKOEF_INIT)("printer", fds[1]);
    ASSERT_NE(in, nullptr);
    VkoefOptionPair second{const_cast<char*>("b"), const_cast<char*>("2"), nullptr};
    VkoefOptionPair first{const_cast<char*>("a"), const_cast<char*>("1"), &second};
    VkoefCalibration calibration{nullptr, 0};
    EXPECT_EQ(lib.get<VkoefStartJobFn>(VKOEF_START_JOB)(in, &first, 2, 0, &calibration), row.start_job);
    if (row.calibration) {
      ASSERT_NE(calibration.data, nullptr);
      EXPECT_EQ(static_cast<uint8_t*>(calibration.data)[kVkoefCalibrationBytes - 1], kVkoefCalibrationBytes - 1);
      EXPECT_EQ(calibration.word, 0x5a5a);
    } else {
      EXPECT_EQ(calibration.data, nullptr);
    }
    std::free(calibration.data);
    // Format 4 on a K printer: each line holds four planes of the bytes
    // per line passed, and the plug-in reads all of them.
    const VkoefPageRecord page{16, 6, 0x84, 1, 0};
    EXPECT_EQ(lib.get<VkoefStartPageFn>(VKOEF_START_PAGE)(in, &page), 0);
    uint8_t band[2 * 4 * 4];
    for (size_t i = 0; i < sizeof band; ++i) band[i] = uint8_t(i + 1);
    EXPECT_EQ(lib.get<VkoefBandFn>(VKOEF_RASTER_DATA)(in, band, 4, 0, 2, 0), 0);
    EXPECT_EQ(lib.get<VkoefInstanceFn>(VKOEF_END_PAGE)(in), row.end_page);
    EXPECT_EQ(lib.get<VkoefInstanceFn>(VKOEF_END_JOB)(in), 0);
    // Without vkoefTerm nothing can end an instance, so that variant keeps
    // one of its own rather than leak one per load.
    if (auto term = lib.get<VkoefInstanceFn>(VKOEF_TERM)) term(in);
    close(fds[1]);
    char out[256] = {};
    const ssize_t n = read(fds[0], out, sizeof out - 1);
    close(fds[0]);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(out, "BAND Raster 2x16 e745ef65\nPAGE 1 16x6 format=132 rotation=1 bands=1\n");
  }
}

}  // namespace
