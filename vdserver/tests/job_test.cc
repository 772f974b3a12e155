// The job procedures, the plug-in host and the colour set-up, in-process
// over the three stand-ins (layer, plug-in, conversion library), which all
// log to one file so the order of their calls can be read back.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "color_setup.h"
#include "driver02.h"
#include "job_cycle.h"
#include "plugin_host.h"
#include "printer_data.h"
#include "rpc_transport.h"

namespace {

const std::string kTmp = JOB_TEST_TMP;

std::string log_path() { return kTmp + "/calls.log"; }

// The log is emptied in place: a stand-in may hold it open.
void reset_log() {
  mkdir(kTmp.c_str(), 0755);
  const int fd = open(log_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
  for (const char* v : {"V5PL_STANDIN_LOG", "OEF_STANDIN_LOG", "VKEPCM_STANDIN_LOG"}) setenv(v, log_path().c_str(), 1);
}

std::vector<std::string> log_lines() {
  std::ifstream in(log_path());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that start with one of the prefixes, in order.
std::vector<std::string> only(const std::vector<std::string>& lines, std::vector<std::string> prefixes) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    for (const std::string& p : prefixes) {
      if (l.compare(0, p.size(), p) == 0) {
        out.push_back(l);
        break;
      }
    }
  }
  return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& prefix) {
  return !only(lines, {prefix}).empty();
}

// A printer on a temporary output file, closed at the end of the scope.
struct Printer {
  int fd = -1;
  int context = -1;
  OpvpProcs02* procs = nullptr;
  Printer() {
    fd = open(output_path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    int count = 0;
    context = OpenPrinter(fd, "TW-K100", &count, &procs);
  }
  static std::string output_path() { return kTmp + "/out.bin"; }
  ~Printer() {
    if (context >= 0) ClosePrinter(context);
    if (fd >= 0) close(fd);
  }
  PrinterRecord* record() const { return findPrinter(context); }
};

const char kJob[] = "QZOEFLibName=oef_standin;QZColorMode=color;PageSize=A4";

// ---- Plug-in host ----------------------------------------------------------

TEST(PluginHost, PathsAndRefusedNames) {
  const struct {
    const char *name, *prefix, *ext, *want;
  } paths[] = {
      {"x", "lib", ".so", "libx.so"},
      {"x", nullptr, ".bundle", "x.bundle"},
      {"x", "lib", nullptr, nullptr},  // no extension: no path
  };
  for (const auto& p : paths) {
    char* got = buildPluginPath(p.name, p.prefix, p.ext);
    EXPECT_STREQ(got, p.want) << p.name;
    std::free(got);
  }
  reset_log();
  const struct {
    const char* name;
    const char* why;
  } refused[] = {
      {nullptr, "no name"},
      {"", "empty: would try lib.so"},
      {"/tmp/oef_standin", "a path picks any code"},
      {"../oefplugin/oef_standin", "a relative path leaves the folder"},
      {"..", "parent folder"},
      {".", "the folder itself"},
      {"liboef_standin.so", "a file name gets an extension appended"},
      {"oef_standin_noterm", "vkoefTerm is required"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    OefPlugin* p = loadPlugin(r.name, "P", 1);
    EXPECT_EQ(p, nullptr);
    releasePlugin(p);
  }
  // The plug-in without vkoefTerm was initialised but never terminated.
  const auto lines = log_lines();
  EXPECT_TRUE(has_line(lines, "Init P 1"));
  EXPECT_FALSE(has_line(lines, "Term"));
}

void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

TEST(PluginHost, SearchOrder) {
  const std::string dir = vdserver::kPluginFolder;
  // Two different plug-ins under the names of one: which one loads shows
  // which path was tried first.
  copy_file(dir + "/liboef_standin_nocancel.so", dir + "/libtworder.bundle");
  copy_file(dir + "/liboef_standin.so", dir + "/tworder.so");
  OefPlugin* p = loadPlugin("tworder", "P", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->wrappers->CancelJob, nullptr) << "lib + name is tried with every extension before name alone";
  releasePlugin(p);
  std::remove((dir + "/libtworder.bundle").c_str());
  p = loadPlugin("tworder", "P", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->wrappers->CancelJob, nullptr) << "then name + extension";
  releasePlugin(p);
  std::remove((dir + "/tworder.so").c_str());
  EXPECT_EQ(loadPlugin("tworder", "P", 1), nullptr);
}

TEST(PluginHost, OptionalEntriesAndWrappers) {
  reset_log();
  OefPlugin* p = loadPlugin("oef_standin_nocancel", "P", 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->entries[kOefCancelJob], nullptr);
  EXPECT_EQ(p->wrappers->CancelJob, nullptr);
  EXPECT_NE(p->wrappers->InterpData, nullptr);
  EXPECT_EQ(CancelJob(p), 0) << "a missing entry answers 0";
  EXPECT_EQ(EndJob(nullptr), 0) << "no plug-in answers 0";
  releasePlugin(p);
  p = loadPlugin("oef_standin_failendpage", "P", 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->wrappers->EndPage(p), -1) << "a non-zero result becomes -1";
  releasePlugin(p);
  EXPECT_EQ(only(log_lines(), {"Init", "Term", "EndPage"}),
            (std::vector<std::string>{"Init P 7", "Term", "Init P 7", "EndPage", "Term"}));
}

// The server's messages and a plug-in's errorPrint go to standard error
// whole, however long, and a reader that has gone neither ends the process
// with SIGPIPE (the plug-in may have set it to its default) nor leaves the
// signal pending. Each row runs in a child with its own standard error.
TEST(PluginHost, MessagesToStandardErrorRaiseNoSignal) {
  const std::string long_text(700, 'x');
  const struct {
    const char* why;
    bool reader_gone;
    std::string want;
  } rows[] = {
      {"errorPrint, a reader", false, "ERROR: plug-in said " + long_text + " 7\n"},
      {"errorPrint, the reader gone", true, ""},
      {"a server message, a reader", false, "Unknown request number [" + long_text + "]\n"},
      {"a server message, the reader gone", true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    if (row.reader_gone) {
      close(ends[0]);
      ends[0] = -1;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGPIPE, SIG_DFL);
      dup2(ends[1], STDERR_FILENO);
      close(ends[1]);
      if (std::strncmp(row.why, "errorPrint", 10) == 0) {
        errorPrint("plug-in said %s %d", long_text.c_str(), 7);
      } else {
        vdserver::write_message("Unknown request number [%s]\n", long_text.c_str());
      }
      sigset_t pending;
      _exit(sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 0 ? 0 : 10);
    }
    close(ends[1]);
    std::string got;
    char chunk[256];
    if (ends[0] >= 0) {
      for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) got.append(chunk, size_t(n));
      close(ends[0]);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ", 10: SIGPIPE pending";
    EXPECT_EQ(got, row.want);
  }
}

// ---- Raster format, surface and colour set-up -----------------------------

TEST(ColorSetup, FormatCodes) {
  const int32_t codes[][2] = {{2, 1}, {4, 0}, {8, 0x8201}, {10, 0x8101}, {12, 0x8100}, {0, 2}, {3, 2}, {-1, 2}};
  for (const auto& c : codes) EXPECT_EQ(cmsFormatCode(c[0]), c[1]) << c[0];
  const struct {
    int32_t dcs, pcs, cm, depth, code, bpp, planes;
    const char* why;
  } rows[] = {
      {0, 1, 1, 1, 6, 1, 1, "gray source, depth 1"},     {0, 0, 1, 2, 7, 2, 1, "gray source, depth 2"},
      {0, 1, 0, 4, 8, 4, 1, "gray source, depth 4"},     {0, 0, 0, 8, 1, 8, 1, "gray source, depth 8"},
      {0, 1, 1, 0, 6, 1, 1, "gray source, K printer"},   {0, 0, 1, 3, 1, 8, 1, "gray source, RGB printer"},
      {1, 1, 1, 1, 3, 1, 4, "CMYK colour depth 1"},      {1, 1, 2, 4, 5, 4, 4, "CMYK auto depth 4"},
      {1, 1, 1, 0, 4, 2, 4, "CMYK colour other depth"},  {1, 1, 0, 1, 6, 1, 1, "CMYK printer, gray page 1"},
      {1, 1, 0, 4, 8, 4, 1, "CMYK printer, gray page 4"}, {1, 1, 0, 2, 7, 2, 1, "CMYK printer, gray page other"},
      {1, 0, 1, 8, 2, 24, 1, "RGB printer, colour"},     {1, 0, 0, 1, 1, 8, 1, "RGB printer, gray"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    const RasterFormat f = rasterFormat(r.dcs, r.pcs, r.cm, r.depth);
    EXPECT_EQ(f.code, r.code);
    EXPECT_EQ(f.bits_per_pixel, r.bpp);
    EXPECT_EQ(f.planes, r.planes);
  }
}

FormParam a4_colour() {
  FormParam f{};
  f.paper_code = 2;
  f.resolution = 600;
  f.color_mode = 1;
  f.bind_edge = -1;
  f.default_color_space = 1;
  f.monitor_profile = f.matching_method = -1;
  f.keep_gray = 2;
  return f;
}

TEST(ColorSetup, A4SurfaceByteExact) {
  PrinterRecord r{};
  r.printer_color_space = 1;
  r.job = r.page = a4_colour();
  r.need_interp_data = 1;
  r.interp_record = &r;  // only its address is stored
  static uint8_t buffer[16];
  SurfaceParam s{};
  std::memset(&s, 0xee, sizeof s);
  ASSERT_EQ(setEnableSurfaceParam(&s, &r, buffer, kRasterBufferBytes), 1);
  EXPECT_EQ(s.one, 1);
  EXPECT_EQ(s.raster_buffer, buffer);
  EXPECT_EQ(s.format_code, 4);
  EXPECT_EQ(s.page_size[0], 4961);
  EXPECT_EQ(s.page_size[1], 7016);
  EXPECT_EQ(s.band_height, 210) << "2 MiB / (4 x 1244 + 2 x 2484)";
  EXPECT_EQ(s.page_mode, 0);
  for (uint16_t res : s.resolution) EXPECT_EQ(res, 600);
  EXPECT_EQ(s.reserved25[0] | s.reserved25[1], 0);
  EXPECT_EQ(s.auto_color, 0);
  EXPECT_EQ(s.need_interp_data, 1);
  EXPECT_EQ(s.interp_record, &r);
  EXPECT_EQ(s.interp_block, nullptr);
  EXPECT_EQ(r.line_pixels, 4961);
  EXPECT_EQ(r.line_count, 7016);
  EXPECT_EQ(r.bits_per_pixel, 2);
  EXPECT_EQ(r.band_height, 210);

  // Landscape exchanges the pair and turns mode 0 into 3; the lines stay
  // along the paper's width.
  r.page.orientation = 1;
  ASSERT_EQ(setEnableSurfaceParam(&s, &r, buffer, kRasterBufferBytes), 1);
  EXPECT_EQ(s.page_size[0], 7016);
  EXPECT_EQ(s.page_size[1], 4961);
  EXPECT_EQ(s.page_mode, 3);
  EXPECT_EQ(r.line_pixels, 4961);

  const struct {
    int32_t paper, resolution, buffer;
    const char* why;
  } refused[] = {
      {0, 600, kRasterBufferBytes, "paper code 0 has no dots: no line bytes to divide by"},
      {2, 0, kRasterBufferBytes, "resolution 0"},
      {99, 600, kRasterBufferBytes, "unknown paper code"},
      {2, 600, 9000, "a line longer than the buffer leaves no band"},
  };
  for (const auto& x : refused) {
    SCOPED_TRACE(x.why);
    r.page.paper_code = x.paper;
    r.page.resolution = x.resolution;
    EXPECT_EQ(setEnableSurfaceParam(&s, &r, buffer, x.buffer), 0);
  }
}

// The rotation rules as a reader of the rules would write them, case by
// case, independent of the server's code.
int32_t reference_rotation(bool duplex, bool vasp, int32_t calib0, bool host_rotation, int32_t bind_edge,
                           bool rotate, int32_t f, bool p) {
  static const int32_t simple[3] = {0, 1, 2};
  static const int32_t far_edge[2][3] = {{0, 1, 2}, {0, 3, 2}};   // [p][f]
  static const int32_t near_edge[2][3] = {{0, 1, 2}, {2, 1, 0}};  // [p][f]
  int32_t mode;
  if (!duplex || (vasp && calib0 == 0) || (!vasp && !host_rotation)) {
    mode = simple[f];
  } else if (bind_edge == -1 || bind_edge >= 2) {
    mode = far_edge[p][f];
  } else {
    mode = near_edge[p][f];
  }
  static const int32_t exchanged[4] = {2, 3, 0, 1};
  return rotate ? exchanged[mode] : mode;
}

TEST(ColorSetup, RotationTruthTable) {
  int32_t calibration[4] = {0, 0, 0, 0};
  for (int bits = 0; bits < 1 << 5; ++bits) {
    for (int32_t bind_edge : {-1, 0, 1, 2, 3}) {
      for (int32_t f = 0; f < 3; ++f) {
        for (int32_t p = 0; p < 2; ++p) {
          PrinterRecord r{};
          const bool duplex = bits & 1, vasp = bits & 2, host = bits & 4, rotate = bits & 8;
          calibration[0] = (bits & 16) ? 1 : 0;
          r.job.duplex = duplex;
          r.pdl_type = vasp ? kPdlVasp : kPdlKlt2;
          r.calibration_data = calibration;
          r.host_rotation = host;
          r.job.bind_edge = bind_edge;
          r.job.rotate_print = rotate;
          EXPECT_EQ(rotationMode(&r, f, p),
                    reference_rotation(duplex, vasp, calibration[0], host, bind_edge, rotate, f, p))
              << bits << " " << bind_edge << " " << f << " " << p;
        }
      }
    }
  }
}

TEST(ColorSetup, InterpolationRecordFromPatternedCalibration) {
  uint8_t calibration[kVkoefCalibrationBytes];
  for (int i = 0; i < kVkoefCalibrationBytes; ++i) calibration[i] = uint8_t(i * 37 + 1);
  // Flag sources: alternately zero and not, so both flag values show.
  const int flag_sources[] = {16, 17, 28, 29, 34, 35, 48, 49, 54, 55, 68, 69, 74, 75, 80, 81};
  for (int k = 0; k < 16; ++k) calibration[flag_sources[k]] = k % 2 == 0 ? 0 : 9;
  uint8_t record[kInterpRecordBytes], block[kInterpBlockBytes];
  std::memset(record, 0xcc, sizeof record);
  buildInterpRecord(calibration, record, block);
  // (record bytes, calibration bytes) copies, from the record's layout.
  const int copies[][3] = {{4, 12, 4},  {16, 20, 4}, {20, 24, 4}, {32, 30, 4}, {44, 36, 8},  {52, 44, 4},
                           {64, 50, 4}, {76, 56, 8}, {84, 64, 4}, {96, 70, 4}, {108, 76, 4}, {120, 84, 12}};
  const int flag_words[] = {8, 12, 24, 28, 36, 40, 56, 60, 68, 72, 88, 92, 100, 104, 112, 116};
  uint8_t want[kInterpRecordBytes] = {};
  for (const auto& c : copies) std::memcpy(want + c[0], calibration + c[1], size_t(c[2]));
  for (int k = 0; k < 16; ++k) want[flag_words[k]] = k % 2 == 0 ? 1 : 0;  // little-endian 32-bit 1 or 0
  for (int i = 0; i < kInterpRecordBytes; ++i) EXPECT_EQ(record[i], want[i]) << "record byte " << i;
  EXPECT_EQ(std::memcmp(block, calibration + 96, kInterpBlockBytes), 0);
}

struct ColorJob {
  PrinterRecord r{};
  char name[2] = "P";
  ColorJob() {
    r.printer_name = name;
    r.pdl_type = kPdlKlt2;
    r.output_adjustment = 1;
    r.job = a4_colour();
  }
  ~ColorJob() { termColorConversion(&r); }
};

TEST(ColorSetup, DitherBlocksAreBoundedByTheirSize) {
  const struct {
    const char* shape;
    bool usable;
    const char* why;
  } rows[] = {
      {"good", true, "two entries"},
      {"none", false, "size 0: no set"},
      {"count", false, "a count the block cannot hold"},
      {"bigentry", false, "an entry past the block's end"},
      {"zeroentry", false, "an entry of size 0 would never advance"},
      {"smallentry", false, "an entry shorter than its header"},
      {"shortblock", false, "a block without its header"},
  };
  reset_log();
  ColorJob job;
  ASSERT_EQ(initColorConversion(&job.r), 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    setenv("VKEPCM_STANDIN_DITHER", row.shape, 1);
    DitherSet* set = getDitherMatrix(&job.r, 0x8101);
    ASSERT_EQ(set != nullptr, row.usable);
    if (set == nullptr) continue;
    EXPECT_EQ(set->count, 2u);
    EXPECT_EQ(set->one, 1u);
    EXPECT_EQ(set->block_word, 8u);
    for (uint32_t e = 0; e < 2; ++e) {
      EXPECT_EQ(set->entries[e]->word5, 0x8101u);
      EXPECT_EQ(set->entries[e]->word6, 10 + e);
      EXPECT_EQ(set->entries[e]->word4, 4u);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(set->entries[e]->matrix[i], e * 16 + i);
    }
    freeDitherMatrix(set);
  }
  unsetenv("VKEPCM_STANDIN_DITHER");
}

TEST(ColorSetup, InitialisationArguments) {
  const struct {
    int32_t dcs, cm, color_halftone, halftone, adjustment, depth, draft, monitor, method;
    const char *cms, *ct;
    const char* why;
  } rows[] = {
      {1, 1, 0, 0, 1, 0, 0, -1, -1, "vkcmsInitialize P 2 600 {1,4,0,0} {1,0,0,0} {1,2,0,0}",
       "vkctInitialize2 P 0x1 0 9 0x80 0x80 0x80 2 0", "RGB colour, fixed descriptors, other depth adds 0x80"},
      {1, 0, 1, 1, 1, 1, 1, 3, 5, "vkcmsInitialize P 1 600 {1,5,0,3} {1,5,0,3} {1,5,0,3}",
       "vkctInitialize2 P 0x20 0 9 0x3 0x3 0x3 2 0", "RGB gray page: halftone with adjustment, draft"},
      {1, 0, 0, 3, 0, 4, 0, 3, -1, "vkcmsInitialize P 1 600 {1,4,0,0} {1,0,0,0} {1,2,0,0}",
       "vkctInitialize2 P 0 0 9 0x4030 0x4030 0x4030 2 0", "monitor profile without a method, depth 4"},
      {0, 1, 0, 2, 0, 2, 0, -1, -1, "vkcmsInitialize P 1 600 {0,0,1,0} {0,0,1,0} {0,0,1,0}",
       "vkctInitialize2 P 0 0 9 0x2a0 0x2a0 0x2a0 2 0", "gray source: bypass, depth 2 adds 0x80"},
      {1, 2, 2, 0, 1, 1, 0, -1, -1, "vkcmsInitialize P 2 600", "vkctInitialize2 P 0x1 0 9 0x200 0x200 0x200 2 0",
       "auto colour, colour halftone other"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    reset_log();
    ColorJob job;
    job.r.job.default_color_space = row.dcs;
    job.r.job.color_mode = row.cm;
    job.r.job.color_halftone = row.color_halftone;
    job.r.job.halftone = row.halftone;
    job.r.output_adjustment = row.adjustment;
    job.r.output_depth = row.depth;
    job.r.draft = row.draft;
    job.r.job.monitor_profile = row.monitor;
    job.r.job.matching_method = row.method;
    ASSERT_EQ(initColorConversion(&job.r), 1);
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(row.cms, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(row.ct, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("vkhtInitialize P", 0), 0u) << lines[2];
  }
}

TEST(ColorSetup, AFailedPartEndsThePartsBeforeIt) {
  const struct {
    const char* failing;
    std::vector<std::string> ends;
  } rows[] = {
      {"vkcmsInitialize", {}},
      {"vkctInitialize2", {"vkcmsTerminate"}},
      {"vkhtInitialize", {"vkctTerminate", "vkcmsTerminate"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failing);
    reset_log();
    setenv("VKEPCM_STANDIN_FAIL", row.failing, 1);
    ColorJob job;
    EXPECT_EQ(initColorConversion(&job.r), 0);
    EXPECT_EQ(job.r.color_record, nullptr);
    EXPECT_EQ(only(log_lines(), {"vkhtTerminate", "vkctTerminate", "vkcmsTerminate"}), row.ends);
  }
  unsetenv("VKEPCM_STANDIN_FAIL");
}

TEST(ColorSetup, CallbacksForwardWithinTheCallersLines) {
  reset_log();
  ColorJob job;
  ASSERT_EQ(initColorConversion(&job.r), 1);
  CmsCallbacks* t = newCmsTable(&job.r);
  ASSERT_NE(t, nullptr);
  // Gray lines of four pixels with guard bytes on both sides.
  uint8_t src[12], dst[12];
  std::memset(src, 0x11, sizeof src);
  std::memset(dst, 0x77, sizeof dst);
  for (int i = 4; i < 8; ++i) src[i] = uint8_t(i);
  EXPECT_EQ(t->table.color_matching_for_gray(&t->record, src + 4, dst + 4, nullptr, 8, 4), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst[i], i >= 4 && i < 8 ? 255 - i : 0x77) << i;

  const struct {
    int32_t keep_gray, format, gray;
  } grays[] = {{0, 2, 1}, {0, 8, 1}, {1, 2, 1}, {1, 8, 0}, {2, 2, 0}, {2, 8, 0}};
  for (const auto& g : grays) {
    reset_log();
    static_cast<ColorRecord*>(job.r.color_record)->keep_gray = g.keep_gray;
    int32_t pixels = 0;
    t->table.color_conversion(&t->record, src, dst, &pixels, g.format, 1);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("vkctConvertLine gray=" + std::to_string(g.gray) + " ", 0), 0u)
        << g.keep_gray << " " << g.format << ": " << lines[0];
  }
  freeCmsTable(t);
}

// ---- Job, document and page ------------------------------------------------

TEST(JobCycle, A4PageBandsToThePlugin) {
  reset_log();
  Printer printer;
  ASSERT_GT(printer.context, 0);
  ASSERT_EQ(v5fnStartJob(printer.context, kJob), 0);
  ASSERT_EQ(v5fnStartPage(printer.context, nullptr), 0);
  ASSERT_EQ(v5fnEndPage(printer.context), 0);
  ASSERT_EQ(v5fnEndJob(printer.context), 0);
  const auto lines = log_lines();
  EXPECT_TRUE(has_line(lines, "62 EnableRasterSurface h1 format=4 band=210 mode=0 res=600"));
  EXPECT_EQ(only(lines, {"StartPage 4961"}), std::vector<std::string>{"StartPage 4961 7016 132 0 0"});
  const auto bands = only(lines, {"RasterData"});
  ASSERT_EQ(bands.size(), 34u) << "7016 lines in bands of 210";
  // The stand-in layer renders 16 bytes a line; an RGB job on a K printer
  // hands a quarter of them on.
  EXPECT_EQ(bands[0].rfind("RasterData 4 0 210 0 ", 0), 0u) << bands[0];
  EXPECT_EQ(bands.back().rfind("RasterData 4 0 86 0 ", 0), 0u) << "the last band has the lines left";
}

TEST(JobCycle, StateRefusals) {
  reset_log();
  Printer printer;
  const int c = printer.context;
  const struct {
    int (*call)(int, const char*);
    const char* text;
    int result, error;
    const char* why;
  } steps[] = {
      {[](int c, const char*) { return v5fnEndJob(c); }, nullptr, -1, -2, "EndJob without a job"},
      {v5fnStartDoc, nullptr, -1, -2, "StartDoc without a job"},
      {v5fnStartPage, nullptr, -1, -2, "StartPage without a job"},
      {[](int c, const char*) { return v5fnEndPage(c); }, nullptr, -1, -2, "EndPage without a page"},
      {v5fnStartJob, kJob, 0, 0, "StartJob"},
      {v5fnStartJob, kJob, -1, -2, "StartJob twice"},
      {[](int c, const char*) { return v5fnEndDoc(c); }, nullptr, -1, -2, "EndDoc without a document"},
      {v5fnStartDoc, nullptr, 0, 0, "StartDoc"},
      {v5fnStartDoc, nullptr, -1, -2, "StartDoc inside a document"},
      {v5fnStartPage, nullptr, 0, 0, "StartPage"},
      {v5fnStartPage, nullptr, -1, -2, "StartPage inside a page"},
      {[](int c, const char*) { return v5fnEndDoc(c); }, nullptr, 0, 0, "EndDoc inside a page ends the document"},
      {v5fnStartDoc, nullptr, -1, -2, "StartDoc inside a page"},
      {[](int c, const char*) { return v5fnEndPage(c); }, nullptr, 0, 0, "EndPage"},
      {[](int c, const char*) { return v5fnEndJob(c); }, nullptr, 0, 0, "EndJob"},
      {[](int c, const char*) { return v5fnEndJob(c + 100); }, nullptr, -1, -3, "no such printer"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    errorno = 0;
    EXPECT_EQ(s.call(c, s.text), s.result);
    if (s.result != 0) {
      EXPECT_EQ(errorno, s.error);
    }
  }
}

TEST(JobCycle, OneJobPerServer) {
  reset_log();
  Printer first, second;
  ASSERT_EQ(v5fnStartJob(first.context, kJob), 0);
  errorno = 0;
  EXPECT_EQ(v5fnStartJob(second.context, kJob), -1) << "the raster buffer is in use";
  EXPECT_EQ(errorno, kOpvpBadRequest);
  EXPECT_EQ(only(log_lines(), {"Init"}).size(), 1u) << "refused before its plug-in is loaded";
  ASSERT_EQ(v5fnEndJob(first.context), 0);
  EXPECT_EQ(v5fnStartJob(second.context, kJob), 0);
  EXPECT_EQ(v5fnEndJob(second.context), 0);
}

TEST(JobCycle, EndJobOrderAndParity) {
  reset_log();
  Printer printer;
  const int c = printer.context;
  ASSERT_EQ(v5fnStartJob(c, "QZOEFLibName=oef_standin_calibration;QZOptCalibType=1;QZColorMode=color"), 0);
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(v5fnStartPage(c, nullptr), 0);
    ASSERT_EQ(v5fnEndPage(c), 0);
    EXPECT_EQ(printer.record()->page_parity, (page + 1) % 2);
  }
  reset_log();
  ASSERT_EQ(v5fnEndJob(c), 0);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"vkhtTerminate", "vkctTerminate", "vkcmsTerminate",
                                                   "vkctFreeCalib 0 0x5a5a", "EndJob", "Term"}));
  EXPECT_EQ(printer.record()->page_parity, 1) << "EndJob keeps the parity";
  EXPECT_EQ(printer.record()->plugin, nullptr);
  EXPECT_EQ(printer.record()->surface, nullptr);
}

TEST(JobCycle, CalibrationRelease) {
  const struct {
    const char* job;
    std::vector<std::string> release;
    const char* why;
  } rows[] = {
      {"QZOEFLibName=oef_standin_calibration;QZOptCalibType=2", {"vkctFreeCalib 1 0x5a5a"}, "type 2 frees kind 1"},
      {"QZOEFLibName=oef_standin_calibration;QZOptDevType=1", {"vkctFreeCalib 2 0x5a5a"}, "type 0 frees kind 2"},
      {"QZOEFLibName=oef_standin", {}, "a calibration word of 0 is not released"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    reset_log();
    Printer printer;
    ASSERT_EQ(v5fnStartJob(printer.context, row.job), 0);
    ASSERT_EQ(v5fnEndJob(printer.context), 0);
    EXPECT_EQ(only(log_lines(), {"vkctFreeCalib"}), row.release);
  }
}

TEST(JobCycle, FailedStartJobReleasesWhatItAcquired) {
  const struct {
    const char* env;
    const char* value;
    const char* job;
    int error;
    std::vector<std::string> tail;
    const char* why;
  } rows[] = {
      {nullptr, nullptr, "QZOEFLibName=nosuchplugin", -2, {}, "no plug-in"},
      {nullptr, nullptr, "QZOEFLibName=../oefplugin/oef_standin", -2, {}, "a path as plug-in name"},
      {nullptr, nullptr, "QZOEFLibName=oef_standin_failstartjob", -2, {"Term"}, "plug-in StartJob fails"},
      {nullptr, nullptr, "QZOEFLibName=oef_standin;QZOptDevType=1;QZNeedInterpData=True", 0, {"EndJob", "Term"},
       "interpolation data needs device type 2"},
      {"V5PL_STANDIN_FAIL", "InitGS", kJob, 0, {"EndJob", "Term"}, "layer InitGS fails"},
      {"VKEPCM_STANDIN_FAIL", "vkcmsInitialize", kJob, 0, {"EndJob", "Term"}, "colour matching refuses"},
      {"VKEPCM_STANDIN_FAIL", "vkctInitialize2", kJob, 0, {"vkcmsTerminate", "EndJob", "Term"},
       "calibration refuses"},
      {"VKEPCM_STANDIN_FAIL", "vkhtInitialize", kJob, 0,
       {"vkctTerminate", "vkcmsTerminate", "EndJob", "Term"}, "halftoning refuses"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    reset_log();
    if (row.env != nullptr) setenv(row.env, row.value, 1);
    {
      Printer printer;
      ASSERT_GT(printer.context, 0);
      errorno = 0;
      EXPECT_EQ(v5fnStartJob(printer.context, row.job), -1);
      EXPECT_EQ(errorno, row.error);
      EXPECT_EQ(printer.record()->job_flag, 0);
      EXPECT_EQ(only(log_lines(), {"vkhtTerminate", "vkctTerminate", "vkcmsTerminate", "EndJob", "Term"}), row.tail);
    }
    if (row.env != nullptr) unsetenv(row.env);
    // Nothing is left held: the next job starts and ends.
    Printer next;
    EXPECT_EQ(v5fnStartJob(next.context, kJob), 0);
    EXPECT_EQ(v5fnEndJob(next.context), 0);
  }
}

TEST(JobCycle, ClosePrinterCancelsAJobInProgress) {
  reset_log();
  {
    Printer printer;
    ASSERT_EQ(v5fnStartJob(printer.context, kJob), 0);
    ASSERT_EQ(v5fnStartPage(printer.context, nullptr), 0);
  }
  EXPECT_EQ(only(log_lines(), {"CancelJob", "EndJob", "Term", "vkcmsTerminate", "4 DestroyHandle"}),
            (std::vector<std::string>{"vkcmsTerminate", "CancelJob", "Term", "4 DestroyHandle h1"}));
}

// ---- Pages through the stand-ins, decoded back ------------------------------

// Sets environment switches for the scope of a test.
struct Switches {
  std::vector<std::string> names;
  explicit Switches(std::initializer_list<std::pair<const char*, const char*>> list) {
    for (const auto& s : list) {
      setenv(s.first, s.second, 1);
      names.push_back(s.first);
    }
  }
  ~Switches() {
    for (const std::string& n : names) unsetenv(n.c_str());
  }
};

// What a pixel of a printed page shows, read from its raster format.
enum class Ink { kPaper, kBlack, kRed, kOther };

Ink ink_of(const standin::PrintedPage& page, int x, int y) {
  const standin::PixelLayout l = standin::pixel_layout(page.format);
  if (l.planes == 4) {
    const unsigned top = (1u << l.bits) - 1;
    const unsigned c = page.level(x, y, 0), m = page.level(x, y, 1), ye = page.level(x, y, 2), k = page.level(x, y, 3);
    if (c == 0 && m == 0 && ye == 0 && k == 0) return Ink::kPaper;
    if (c == 0 && m == 0 && ye == 0 && k == top) return Ink::kBlack;
    if (c == 0 && m == top && ye == top && k == 0) return Ink::kRed;
    return Ink::kOther;
  }
  if (l.bits == 24) {
    const unsigned r = page.level(x, y, 0), g = page.level(x, y, 1), b = page.level(x, y, 2);
    if (r == 255 && g == 255 && b == 255) return Ink::kPaper;
    if (r == 0 && g == 0 && b == 0) return Ink::kBlack;
    return r == 255 && g == 0 && b == 0 ? Ink::kRed : Ink::kOther;
  }
  // A gray or K page shows red as a tone between paper and full ink.
  const uint8_t gray = page.gray(x, y);
  return gray == 255 ? Ink::kPaper : gray == 0 ? Ink::kBlack : Ink::kRed;
}

// The page drawn: a black block in the top-left corner and a red one near
// the bottom-right, in the coordinates of a page of width x height.
Ink drawn(int width, int height, int x, int y) {
  if (x < 200 && y < 100) return Ink::kBlack;
  if (x >= width - 300 && x < width - 250 && y >= height - 80 && y < height - 20) return Ink::kRed;
  return Ink::kPaper;
}

void draw_page(const Printer& p, int width, int height) {
  auto fill = [&](int32_t r, int32_t g, int32_t b, int x0, int y0, int x1, int y1) {
    // Colour words run blue, green, red.
    const OpvpBrush brush{2, {b, g, r, 0}, 0, 0, nullptr};
    const OpvpRectangle box{{x0 * 256, y0 * 256}, {x1 * 256, y1 * 256}};
    ASSERT_EQ(p.procs->SetFillColor(p.context, &brush), 0);
    ASSERT_EQ(p.procs->NewPath(p.context), 0);
    ASSERT_EQ(p.procs->RectanglePath(p.context, 1, &box), 0);
    ASSERT_EQ(p.procs->FillPath(p.context), 0);
  };
  fill(0, 0, 0, 0, 0, 200, 100);
  fill(255, 0, 0, width - 300, height - 80, width - 250, height - 20);
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct PrintedPageCase {
  const char* options;
  int drawn_width, drawn_height;
  int32_t format, line_pixels, line_count, quarter_turns;
  const char* why;
};

// One page of a printed job: its StartPage option string (null: the
// current settings) and the size the drawing is made for.
struct PageRun {
  const char* page_options;
  int drawn_width, drawn_height;
};

// Prints the drawing on each page of one job with the job options and reads
// the printer data back; the band lines the layer handed out must be the
// lines the plug-in coded. With first_start_fails, the layer refuses the
// first page it is asked to start (in the job's settings), after the
// surface was enabled for it; the runs follow.
void print_job(const std::string& job_options, const std::vector<PageRun>& runs,
               std::vector<standin::PrintedPage>* pages, bool first_start_fails = false) {
  reset_log();
  const Switches render{{"V5PL_STANDIN_RENDER", "1"},
                        {"OEF_STANDIN_VASP", "1"},
                        {"V5PL_STANDIN_FAIL_ONCE", first_start_fails ? "StartPage=-2" : ""}};
  {
    Printer printer;
    ASSERT_GT(printer.context, 0);
    const std::string job = "QZOEFLibName=oef_standin;PageSize=A4;Resolution=150;" + job_options;
    ASSERT_EQ(v5fnStartJob(printer.context, job.c_str()), 0);
    if (first_start_fails) {
      ASSERT_EQ(v5fnStartPage(printer.context, nullptr), -1);
      ASSERT_EQ(errorno, kOpvpBadRequest);
    }
    for (const PageRun& run : runs) {
      ASSERT_EQ(v5fnStartPage(printer.context, run.page_options), 0);
      draw_page(printer, run.drawn_width, run.drawn_height);
      ASSERT_EQ(v5fnEndPage(printer.context), 0);
    }
    ASSERT_EQ(v5fnEndJob(printer.context), 0);
  }
  std::string error;
  ASSERT_TRUE(standin::read_printer_data(file_bytes(Printer::output_path()), pages, &error)) << error;
  ASSERT_EQ(pages->size(), runs.size());
  std::vector<std::string> layer_bands;
  for (const std::string& l : only(log_lines(), {"63 NextBand"})) layer_bands.push_back(l.substr(l.rfind(' ') + 1));
  std::vector<std::string> decoded_bands;
  for (const standin::PrintedPage& page : *pages) {
    for (uint32_t h : page.band_hashes) {
      char text[9];
      std::snprintf(text, sizeof text, "%08x", h);
      decoded_bands.push_back(text);
    }
  }
  EXPECT_EQ(decoded_bands, layer_bands);
}

// The lines must be the server's line pixels and line count in the page's
// raster format, and every pixel must show the drawing turned as the case
// says (1 a quarter turn clockwise, 2 a half turn, 3 a quarter
// counter-clockwise).
void expect_shows_drawing(const standin::PrintedPage& page, const PrintedPageCase& row) {
  EXPECT_EQ(page.format, row.format);
  ASSERT_EQ(page.line_pixels, row.line_pixels);
  ASSERT_EQ(page.line_count, row.line_count);
  const int w = row.drawn_width, h = row.drawn_height;
  int64_t wrong = 0;
  std::string first_wrong;
  for (int y = 0; y < page.line_count; ++y) {
    for (int x = 0; x < page.line_pixels; ++x) {
      int px = x, py = y;
      if (row.quarter_turns == 1) px = y, py = h - 1 - x;
      if (row.quarter_turns == 2) px = w - 1 - x, py = h - 1 - y;
      if (row.quarter_turns == 3) px = w - 1 - y, py = x;
      const Ink want = drawn(w, h, px, py), got = ink_of(page, x, y);
      if (want != got && wrong++ == 0) {
        first_wrong = "(" + std::to_string(x) + "," + std::to_string(y) + ") shows " + std::to_string(int(got)) +
                      ", drawn " + std::to_string(int(want));
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "first at " << first_wrong;
}

// Prints the drawing on one page, started with page_options, and checks it.
void check_printed_page(const PrintedPageCase& row, const char* page_options = nullptr) {
  std::vector<standin::PrintedPage> pages;
  print_job(row.options, {{page_options, row.drawn_width, row.drawn_height}}, &pages);
  if (::testing::Test::HasFatalFailure()) return;
  expect_shows_drawing(pages[0], row);
}

// A4 at 150 dpi is 1240 x 1754 dots. The layer draws in the page-size pair
// the surface hands over (exchanged for landscape); a landscape page always
// leaves turned a quarter, so its lines run along the paper's width.
TEST(JobCycle, PrintedPagesDecodeToTheirGeometryAndContent) {
  const PrintedPageCase rows[] = {
      {"QZPrtColorSpace=RGB;QZColorMode=mono", 1240, 1754, 1, 1240, 1754, 0, "gray portrait"},
      {"QZPrtColorSpace=RGB;QZColorMode=mono;MediaPageRotation=landscape", 1754, 1240, 1, 1240, 1754, 3,
       "landscape: lines along the paper's width, mode 3"},
      {"QZPrtColorSpace=RGB;QZColorMode=mono;QZFeedDirection=A4:1", 1240, 1754, 1, 1754, 1240, 1,
       "fed sideways: mode 1, lines along the paper's height"},
      {"QZPrtColorSpace=RGB;QZColorMode=mono;QZRotatePrint=True", 1240, 1754, 1, 1240, 1754, 2,
       "rotated print: mode 2"},
      {"QZPrtColorSpace=RGB;QZColorMode=mono;MediaPageRotation=landscape;QZRotatePrint=True", 1754, 1240, 1, 1240,
       1754, 1, "landscape rotated: mode 2, still lines along the paper's width"},
      {"QZPrtColorSpace=RGB;QZColorMode=color", 1240, 1754, 2, 1240, 1754, 0, "RGB printer: 24-bit"},
      {"QZColorMode=color", 1240, 1754, 0x84, 1240, 1754, 0, "colour job, K printer: 4 planes of 2 bits"},
      {"QZColorMode=color;QZOutputDepth=1", 1240, 1754, 0x83, 1240, 1754, 0, "4 planes of 1 bit"},
      {"QZColorMode=color;QZOutputDepth=4;MediaPageRotation=landscape", 1754, 1240, 0x85, 1240, 1754, 3,
       "4 planes of 4 bits, landscape"},
      {"QZColorMode=mono", 1240, 1754, 0x87, 1240, 1754, 0, "gray job, K printer: K of 2 bits"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    check_printed_page(row);
  }
}

// A page's own options may set another colour mode or colour space than its
// job's (the printer is K throughout). The page record, the planes of a line
// and the bytes per line handed to the plug-in all follow the page: a gray
// job's colour page must not be passed whole lines as planes (a plug-in
// reading four of them runs past the raster buffer), nor a colour job's
// gray page a quarter of each line.
TEST(JobCycle, PagesInAnotherColourModeThanTheirJob) {
  const struct {
    const char* page_options;
    PrintedPageCase row;
  } rows[] = {
      {"QZColorMode=color", {"QZColorMode=mono", 1240, 1754, 0x84, 1240, 1754, 0, "gray job, colour page: 4 planes"}},
      {"QZColorMode=mono", {"QZColorMode=color", 1240, 1754, 0x87, 1240, 1754, 0, "colour job, gray page: K"}},
      {"QZDefaultCS=Gray",
       {"QZColorMode=color;QZOutputDepth=4", 1240, 1754, 0x88, 1240, 1754, 0,
        "colour job, page in the Gray space: K of 4 bits"}},
      {"QZDefaultCS=RGB",
       {"QZDefaultCS=Gray;QZColorMode=color", 1240, 1754, 0x84, 1240, 1754, 0, "Gray-space job, RGB page: 4 planes"}},
      {"QZColorMode=auto;MediaPageRotation=landscape",
       {"QZColorMode=mono;QZOutputDepth=4", 1754, 1240, 0x85, 1240, 1754, 3,
        "gray job, auto-colour landscape page: 4 planes of 4 bits"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row.why);
    check_printed_page(r.row, r.page_options);
  }
}

// Within one job the pages take turns: a gray page by its own options, then
// a page without options back in the job's colour mode, each in its own
// geometry in the one raster buffer.
TEST(JobCycle, EachPageOfAJobPrintsInItsOwnColourMode) {
  std::vector<standin::PrintedPage> pages;
  print_job("QZColorMode=color", {{"QZColorMode=mono", 1240, 1754}, {nullptr, 1240, 1754}}, &pages);
  if (HasFatalFailure()) return;
  expect_shows_drawing(pages[0], {"", 1240, 1754, 0x87, 1240, 1754, 0, "gray page"});
  expect_shows_drawing(pages[1], {"", 1240, 1754, 0x84, 1240, 1754, 0, "colour page"});
}

// A page whose start the layer refused leaves the surface enabled in that
// page's format and size. The next page, started in other settings, must be
// drawn and announced in its own: a page announced as K but drawn as four
// planes on the larger surface decodes to nothing like the drawing. A5 at
// 150 dpi is 874 x 1240 dots.
TEST(JobCycle, APageAfterARefusedStartPrintsInItsOwnSettings) {
  const struct {
    const char* page_options;
    PrintedPageCase row;
  } rows[] = {
      {"QZColorMode=mono;PageSize=A5", {"", 874, 1240, 0x87, 874, 1240, 0, "another colour mode and paper size"}},
      {"PageSize=A5", {"", 874, 1240, 0x84, 874, 1240, 0, "another paper size only"}},
      {"QZColorMode=mono", {"", 1240, 1754, 0x87, 1240, 1754, 0, "another colour mode only"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row.why);
    std::vector<standin::PrintedPage> pages;
    print_job("QZColorMode=color", {{r.page_options, r.row.drawn_width, r.row.drawn_height}}, &pages, true);
    if (pages.size() != 1) continue;  // reported; the other rows still run
    expect_shows_drawing(pages[0], r.row);
  }
}

}  // namespace
