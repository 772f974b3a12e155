// The stand-ins of the outside components, bound as the server binds them:
// the layer's surface, band and end-page slots, and every build variant of
// the output plug-in with the entries it must and must not have.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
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
    const VkoefPageRecord page{16, 6, 0x84, 1, 0};
    EXPECT_EQ(lib.get<VkoefStartPageFn>(VKOEF_START_PAGE)(in, &page), 0);
    const uint8_t band[] = {1, 2, 3, 4, 5, 6, 7, 8};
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
    EXPECT_STREQ(out, "BAND Raster 2x4 2804678d\nPAGE 1 16x6 format=132 rotation=1 bands=1\n");
  }
}

}  // namespace
