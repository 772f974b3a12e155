// Fake procedure tables for the test build of the server (vdserver_fake)
// and for the fuzz target: every slot of both generations is filled with a
// procedure that logs the arguments it received, one line per call, to the
// file named by VDSERVER_FAKE_LOG (no log when unset).
//
// Log line: "<generation> <procedure> <arg> ...", each argument as
//   a decimal word, f<hex bits> for a float, r(x0,y0,x1,y1) for a rectangle,
//   null, @<offset> for a pointer into the current request packet (offset
//   from the packet's first byte), *<word> for a pointer to a stub local
//   (the word it holds at the call), buf for a local text buffer,
//   brush(space,c0,c1,c2,c3,x,y,<pattern pointer>).
//
// Behaviour, chosen by the printer context the client sends:
//   negative: fail with that value as the error value (a list query with -6
//   leaves the count alone); 7: succeed and leave every out-parameter
//   untouched; otherwise succeed: words 1000 + slot (1.0) or 2000 + slot
//   (0.2), the float 1.5, the CTM {1.5, 2, 3, 4, 5, 6}, a list of three words
//   10 x slot + i (parameter error -6 and count 3 when the buffer is absent
//   or smaller), the text "fake device text" (parameter error -6 when it
//   does not fit; 1.0 reports the size it needs).
// With VDSERVER_FAKE_BUSY set (non-empty), printer context 8 makes a
// procedure compute for a minute before it succeeds, as a long request does
// (a signal does not cut it short). Unset, as in the fuzz target, 8 is an
// ordinary context.
// OpenPrinter: model "fail" fails (error -1), model "holes" hands out a
// table whose empty slots are those of the built-in driver, model "count99"
// and "countneg" make the 0.2 entry report 99 and -5 slots; success returns
// printer context 42 and installs the SIGTERM handler.
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "server.h"

namespace {

using namespace vdserver;

#define FAKE_PROCS10(X) \
  X(1, ClosePrinter) X(2, StartJob) X(3, EndJob) X(4, AbortJob) X(5, StartDoc) X(6, EndDoc) \
  X(7, StartPage) X(8, EndPage) X(9, QueryDeviceCapability) X(10, QueryDeviceInfo) \
  X(11, ResetCTM) X(12, SetCTM) X(13, GetCTM) X(14, InitGS) X(15, SaveGS) X(16, RestoreGS) \
  X(17, QueryColorSpace) X(18, SetColorSpace) X(19, GetColorSpace) X(20, SetFillMode) \
  X(21, GetFillMode) X(22, SetAlphaConstant) X(23, GetAlphaConstant) X(24, SetLineWidth) \
  X(25, GetLineWidth) X(26, SetLineDash) X(27, GetLineDash) X(28, SetLineDashOffset) \
  X(29, GetLineDashOffset) X(30, SetLineStyle) X(31, GetLineStyle) X(32, SetLineCap) \
  X(33, GetLineCap) X(34, SetLineJoin) X(35, GetLineJoin) X(36, SetMiterLimit) \
  X(37, GetMiterLimit) X(38, SetPaintMode) X(39, GetPaintMode) X(40, SetStrokeColor) \
  X(41, SetFillColor) X(42, SetBgColor) X(43, NewPath) X(44, EndPath) X(45, StrokePath) \
  X(46, FillPath) X(47, StrokeFillPath) X(48, SetClipPath) X(49, ResetClipPath) \
  X(50, SetCurrentPoint) X(51, LinePath) X(52, PolygonPath) X(53, RectanglePath) \
  X(54, RoundRectanglePath) X(55, BezierPath) X(56, ArcPath) X(57, DrawImage) \
  X(58, StartDrawImage) X(59, TransferDrawImage) X(60, EndDrawImage) X(61, StartScanline) \
  X(62, Scanline) X(63, EndScanline) X(64, StartRaster) X(65, TransferRasterData) \
  X(66, SkipRaster) X(67, EndRaster) X(68, StartStream) X(69, TransferStreamData) \
  X(70, EndStream)

#define FAKE_PROCS02(X) \
  X(1, ClosePrinter) X(2, StartJob) X(3, EndJob) X(4, StartDoc) X(5, EndDoc) X(6, StartPage) \
  X(7, EndPage) X(8, QueryDeviceCapability) X(9, QueryDeviceInfo) X(10, ResetCTM) X(11, SetCTM) \
  X(12, GetCTM) X(13, InitGS) X(14, SaveGS) X(15, RestoreGS) X(16, QueryColorSpace) \
  X(17, SetColorSpace) X(18, GetColorSpace) X(19, QueryROP) X(20, SetROP) X(21, GetROP) \
  X(22, SetFillMode) X(23, GetFillMode) X(24, SetAlphaConstant) X(25, GetAlphaConstant) \
  X(26, SetLineWidth) X(27, GetLineWidth) X(28, SetLineDash) X(29, GetLineDash) \
  X(30, SetLineDashOffset) X(31, GetLineDashOffset) X(32, SetLineStyle) X(33, GetLineStyle) \
  X(34, SetLineCap) X(35, GetLineCap) X(36, SetLineJoin) X(37, GetLineJoin) \
  X(38, SetMiterLimit) X(39, GetMiterLimit) X(40, SetPaintMode) X(41, GetPaintMode) \
  X(42, SetStrokeColor) X(43, SetFillColor) X(44, SetBgColor) X(45, NewPath) X(46, EndPath) \
  X(47, StrokePath) X(48, FillPath) X(49, StrokeFillPath) X(50, SetClipPath) \
  X(51, ResetClipPath) X(52, SetCurrentPoint) X(53, LinePath) X(54, PolygonPath) \
  X(55, RectanglePath) X(56, RoundRectanglePath) X(57, BezierPath) X(58, ArcPath) \
  X(59, DrawBitmapText) X(60, DrawImage) X(61, StartDrawImage) X(62, TransferDrawImage) \
  X(63, EndDrawImage) X(64, StartScanline) X(65, Scanline) X(66, EndScanline) \
  X(67, StartRaster) X(68, TransferRasterData) X(69, SkipRaster) X(70, EndRaster) \
  X(71, StartStream) X(72, TransferStreamData) X(73, EndStream)

FILE* g_log = nullptr;
int g_error10 = 0;
int g_error02 = 0;
OpvpProcs10 g_full10, g_holes10;
OpvpProcs02 g_full02, g_holes02;

const char kDeviceText[] = "fake device text";

void log_line(const std::string& line) {
  if (g_log == nullptr) return;
  std::fputs(line.c_str(), g_log);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char text[256];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

// Offset of p inside the current request packet, or -1.
long packet_offset(const void* p) {
  const RpcContext* c = g_rpc_context;
  if (c == nullptr || p == nullptr) return -1;
  const uint8_t* start = c->receive.bytes + c->receive.packet;
  uint32_t length;
  std::memcpy(&length, start, sizeof length);
  const uint8_t* q = static_cast<const uint8_t*>(p);
  if (q < start || q > start + length + 4) return -1;
  return long(q - start);
}

std::string pointer_text(const void* p) {
  if (p == nullptr) return "null";
  const long offset = packet_offset(p);
  return offset >= 0 ? format("@%ld", offset) : std::string();
}

std::string describe(int32_t w) { return format("%d", w); }
std::string describe(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return format("f%08x", bits);
}
std::string describe(OpvpRectangle r) { return format("r(%d,%d,%d,%d)", r.p0.x, r.p0.y, r.p1.x, r.p1.y); }
std::string describe(const OpvpBrush* b) {
  if (b == nullptr) return "null";
  return format("brush(%d,%d,%d,%d,%d,%d,%d,%s)", b->color_space, b->color[0], b->color[1], b->color[2],
                b->color[3], b->x_origin, b->y_origin, pointer_text(b->pattern).c_str());
}
template <typename T>
std::string describe(T* p) {
  std::string text = pointer_text(p);
  if (!text.empty()) return text;
  if constexpr (std::is_same_v<std::remove_cv_t<T>, char>) {
    return "buf";
  } else {
    int32_t w;
    std::memcpy(&w, p, sizeof w);  // every local the stubs pass holds at least a word
    return format("*%d", w);
  }
}

enum class Kind { kPlain, kWord, kFloat, kCtm, kListCountFirst, kListBufferFirst, kText10, kText02 };

Kind kind_of(int generation, const char* name) {
  const std::string n = name;
  if (n.find("QueryDevice") == 0) return generation == 10 ? Kind::kText10 : Kind::kText02;
  if (n == "QueryColorSpace" || n == "QueryROP" || n == "GetLineDash") {
    if (generation == 10 || n == "QueryROP") return Kind::kListCountFirst;
    return Kind::kListBufferFirst;
  }
  if (n == "GetCTM") return Kind::kCtm;
  if (n == "GetAlphaConstant") return Kind::kFloat;
  if (n.find("Get") == 0) return Kind::kWord;
  return Kind::kPlain;
}

// A minute of work that no signal interrupts.
void stay_busy() {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    const timespec tick{0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < 60);
}

// The behaviour of every fake procedure, over its raw parameters.
int behave(int generation, int slot, const char* name, int32_t ctx, void* const* pointers, const int32_t* words) {
  int& error = generation == 10 ? g_error10 : g_error02;
  const Kind kind = kind_of(generation, name);
  if (ctx < 0 && !(ctx == kOpvpParamError && (kind == Kind::kListCountFirst || kind == Kind::kListBufferFirst))) {
    error = ctx;
    return -1;
  }
  if (ctx == 7) return 0;
  if (ctx == 8) {
    const char* busy = std::getenv("VDSERVER_FAKE_BUSY");
    if (busy != nullptr && *busy != '\0') stay_busy();
  }
  switch (kind) {
    case Kind::kPlain:
      return 0;
    case Kind::kWord:
      *static_cast<int32_t*>(pointers[1]) = (generation == 10 ? 1000 : 2000) + slot;
      return 0;
    case Kind::kFloat:
      *static_cast<float*>(pointers[1]) = 1.5f;
      return 0;
    case Kind::kCtm:
      *static_cast<OpvpCtm*>(pointers[1]) = OpvpCtm{1.5f, 2, 3, 4, 5, 6};
      return 0;
    case Kind::kListCountFirst:
    case Kind::kListBufferFirst: {
      int32_t* count = static_cast<int32_t*>(pointers[kind == Kind::kListCountFirst ? 1 : 2]);
      int32_t* list = static_cast<int32_t*>(pointers[kind == Kind::kListCountFirst ? 2 : 1]);
      error = kOpvpParamError;
      if (ctx == kOpvpParamError) return -1;
      if (list == nullptr || *count < 3) {
        *count = 3;
        return -1;
      }
      for (int i = 0; i < 3; ++i) list[i] = 10 * slot + i;
      *count = 3;
      return 0;
    }
    case Kind::kText10: {
      int32_t* size = static_cast<int32_t*>(pointers[2]);
      char* buffer = static_cast<char*>(pointers[3]);
      if (buffer == nullptr || *size < int32_t(sizeof kDeviceText)) {
        *size = sizeof kDeviceText;
        error = kOpvpParamError;
        return -1;
      }
      std::memcpy(buffer, kDeviceText, sizeof kDeviceText);
      *size = sizeof kDeviceText;
      return 0;
    }
    case Kind::kText02: {
      char* buffer = static_cast<char*>(pointers[3]);
      if (buffer == nullptr || words[2] < int32_t(sizeof kDeviceText)) {
        error = kOpvpParamError;
        return -1;
      }
      std::memcpy(buffer, kDeviceText, sizeof kDeviceText);
      return 0;
    }
  }
  return 0;
}

template <typename T>
void* as_pointer(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return const_cast<void*>(static_cast<const void*>(value));
  } else {
    return nullptr;
  }
}
template <typename T>
int32_t as_word(T value) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return value;
  } else {
    return 0;
  }
}

const char* name_of(int generation, int slot);

template <int Generation, int Slot, typename Fn>
struct Fake;
template <int Generation, int Slot, typename... P>
struct Fake<Generation, Slot, int (*)(P...)> {
  static int call(P... params) {
    const char* name = name_of(Generation, Slot);
    std::string line = format("%02d %s", Generation == 2 ? 2 : Generation, name);
    ((line += " " + describe(params)), ...);
    log_line(line);
    void* pointers[] = {as_pointer(params)...};
    const int32_t words[] = {as_word(params)...};
    return behave(Generation, Slot, name, words[0], pointers, words);
  }
};

#define NAME_ROW(slot, name) #name,
const char* const kNames10[] = {"OpenPrinter", FAKE_PROCS10(NAME_ROW)};
const char* const kNames02[] = {"OpenPrinter", FAKE_PROCS02(NAME_ROW)};
const char* name_of(int generation, int slot) { return generation == 10 ? kNames10[slot] : kNames02[slot]; }

std::string model_text(const char* model) { return model == nullptr ? "null" : format("\"%s\"", model); }

int open10(int fd, const char* model, const int32_t version[2], OpvpProcs10** procs) {
  log_line(format("10 OpenPrinter %d %s %d %d", fd, model_text(model).c_str(), version[0], version[1]));
  if (model != nullptr && std::strcmp(model, "fail") == 0) {
    g_error10 = kOpvpFatal;
    return -1;
  }
  *procs = model != nullptr && std::strcmp(model, "holes") == 0 ? &g_holes10 : &g_full10;
  install_sigterm_handler();
  return 42;
}

int open02(int fd, const char* model, int* slot_count, OpvpProcs02** procs) {
  log_line(format("02 OpenPrinter %d %s", fd, model_text(model).c_str()));
  const std::string m = model != nullptr ? model : "";
  if (m == "fail") {
    g_error02 = kOpvpFatal;
    return -1;
  }
  *procs = m == "holes" ? &g_holes02 : &g_full02;
  *slot_count = m == "count99" ? 99 : m == "countneg" ? -5 : kOpvpSlots02;
  install_sigterm_handler();
  return 42;
}

void on_stop() { log_line("stop"); }

// Empty slots of the built-in driver's tables.
bool driver_lacks10(int slot) {
  return slot == 9 || slot == 10 || slot == 22 || slot == 23 || slot == 54 || slot == 56 || slot >= 61;
}
bool driver_lacks02(int slot) {
  return slot == 8 || slot == 9 || slot == 24 || slot == 25 || slot == 40 || slot == 41 || slot == 56 ||
         slot == 58 || slot == 59 || slot >= 64;
}

#define FILL10(slot, name)                                                              \
  g_full10.name = &Fake<10, slot, decltype(OpvpProcs10::name)>::call;                   \
  g_holes10.name = driver_lacks10(slot) ? nullptr : g_full10.name;
#define FILL02(slot, name)                                                              \
  g_full02.name = &Fake<2, slot, decltype(OpvpProcs02::name)>::call;                    \
  g_holes02.name = driver_lacks02(slot) ? nullptr : g_full02.name;

void fill_tables() {
  g_full10.OpenPrinter = g_holes10.OpenPrinter = open10;
  g_full02.OpenPrinter = g_holes02.OpenPrinter = open02;
  FAKE_PROCS10(FILL10)
  FAKE_PROCS02(FILL02)
}

}  // namespace

namespace vdserver {

void bind_generations(ServerBinding* binding) {
  fill_tables();
  if (g_log == nullptr) {
    const char* path = std::getenv("VDSERVER_FAKE_LOG");
    if (path != nullptr) g_log = std::fopen(path, "w");
  }
  binding->v10 = Generation10{open10, &g_error10, nullptr};
  binding->v02 = Generation02{open02, &g_error02, nullptr};
  binding->on_stop = on_stop;
}

}  // namespace vdserver
