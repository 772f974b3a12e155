// Stand-in conversion library for tests. It logs every call with its
// arguments to the file named by VKEPCM_STANDIN_LOG, one line each, and
// applies known transforms so a test can check what reached it:
//   vkcmsMatchLine   destination byte = 255 - source byte, count pixels
//   vkctConvertLine  destination byte = source byte ^ 0x0f, *c pixels
//   vkctGrayToKLine  destination byte = 255 - source byte, *c pixels
//
// Environment, read at each initialisation:
//   VKEPCM_STANDIN_FAIL    comma-separated names of the three Initialize
//                          calls that answer no handle.
//   VKEPCM_STANDIN_DITHER  shape of the dither blocks: "good" (default, two
//                          entries of a 4x4 matrix), "none" (size 0),
//                          "count" (claims 1000 entries), "bigentry" (the
//                          second entry claims more bytes than the block
//                          holds), "zeroentry" (an entry of size 0),
//                          "smallentry" (an entry shorter than its header),
//                          "shortblock" (size below the block header).
#include "../../vdserver/vkepcm.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define VK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The log is opened per line: the library lives as long as the process,
// and a test may point the log elsewhere between jobs.
void log_line(const char* f, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* f, ...) {
  const char* path = std::getenv("VKEPCM_STANDIN_LOG");
  FILE* log = path != nullptr ? std::fopen(path, "a") : nullptr;
  if (log == nullptr) return;
  va_list args;
  va_start(args, f);
  std::vfprintf(log, f, args);
  va_end(args);
  std::fputc('\n', log);
  std::fclose(log);
}

bool fails(const char* name) {
  const char* list = std::getenv("VKEPCM_STANDIN_FAIL");
  if (list == nullptr) return false;
  const std::string text = std::string(",") + list + ",";
  return text.find(std::string(",") + name + ",") != std::string::npos;
}

std::string dither_shape() {
  const char* s = std::getenv("VKEPCM_STANDIN_DITHER");
  return s != nullptr ? s : "good";
}

struct Handle {
  char kind[8];
};

VkHandle make(const char* kind) {
  Handle* h = static_cast<Handle*>(std::calloc(1, sizeof(Handle)));
  if (h != nullptr) std::snprintf(h->kind, sizeof h->kind, "%s", kind);
  return h;
}

size_t pixel_bytes(int16_t code) {
  const int c = uint16_t(code);
  return c == kVkFormatRgbx ? 4 : (c == kVkFormatRgb || c == kVkFormatOther) ? 3 : 1;
}

void map_line(const void* a, void* b, size_t bytes, uint8_t (*f)(uint8_t)) {
  if (a == nullptr || b == nullptr) return;
  const uint8_t* src = static_cast<const uint8_t*>(a);
  uint8_t* dst = static_cast<uint8_t*>(b);
  for (size_t i = 0; i < bytes; ++i) dst[i] = f(src[i]);
}
uint8_t invert(uint8_t v) { return uint8_t(255 - v); }
uint8_t flip_low(uint8_t v) { return uint8_t(v ^ 0x0f); }

int32_t count_at(const void* c) { return c == nullptr ? 0 : *static_cast<const int32_t*>(c); }

const char* desc(const VkcmsDescriptor* d, char* text, size_t n) {
  if (d == nullptr) return "null";
  std::snprintf(text, n, "{%d,%d,%d,%d}", d->matching_on, d->method, d->bypass, d->monitor_profile);
  return text;
}

constexpr int32_t kEntryHeader = 28;
constexpr int32_t kEntryMatrix = 16;
constexpr int32_t kEntryBytes = kEntryHeader + kEntryMatrix;

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

int32_t dither_size(const std::string& shape) {
  if (shape == "none") return 0;
  if (shape == "shortblock") return 12;
  return 16 + 2 * kEntryBytes;
}

void fill_dither(uint8_t* block, int32_t size, int32_t kind, const std::string& shape) {
  std::memset(block, 0, size_t(size));
  if (size < 16) return;
  put32(block, uint32_t(size));
  put32(block + 8, shape == "count" ? 1000u : 2u);
  for (int e = 0; e < 2; ++e) {
    uint8_t* entry = block + 16 + e * kEntryBytes;
    int32_t entry_size = kEntryBytes;
    if (e == 1 && shape == "bigentry") entry_size = 4096;
    if (e == 1 && shape == "zeroentry") entry_size = 0;
    if (e == 1 && shape == "smallentry") entry_size = 8;
    put32(entry, uint32_t(entry_size));
    put32(entry + 4, 1);
    put32(entry + 8, 2);
    put32(entry + 12, 64);  // the block word at byte 28
    put32(entry + 16, 4);   // word 4: matrix width
    put32(entry + 20, uint32_t(kind));
    put32(entry + 24, uint32_t(10 + e));
    for (int i = 0; i < kEntryMatrix; ++i) entry[kEntryHeader + i] = uint8_t(e * 16 + i);
  }
}

}  // namespace

VK_EXPORT VkHandle vkcmsInitialize(const char* printer_name, int16_t color_count, int16_t resolution,
                                   const VkcmsDescriptor* d1, const VkcmsDescriptor* d2, const VkcmsDescriptor* d3,
                                   void** out_block, int32_t pdl_type, const char* folder) {
  char t1[48], t2[48], t3[48];
  log_line("vkcmsInitialize %s %d %d %s %s %s %#x %s", printer_name ? printer_name : "null", color_count,
           resolution, desc(d1, t1, sizeof t1), desc(d2, t2, sizeof t2), desc(d3, t3, sizeof t3), pdl_type,
           folder ? folder : "null");
  if (fails("vkcmsInitialize")) return nullptr;
  static int block_tag = 0x5eed;
  if (out_block != nullptr) *out_block = &block_tag;
  return make("cms");
}

VK_EXPORT int vkcmsMatchLine(VkHandle, void* a, void* b, void* c, int16_t format_code, int16_t count) {
  log_line("vkcmsMatchLine %#x %d%s", uint16_t(format_code), count, c != nullptr ? " c" : "");
  if (count > 0) map_line(a, b, size_t(count) * pixel_bytes(format_code), invert);
  return 0;
}

VK_EXPORT void vkcmsTerminate(VkHandle cms) {
  log_line("vkcmsTerminate");
  std::free(cms);
}

VK_EXPORT VkHandle vkctInitialize2(const char* printer_name, int16_t job_flags, int16_t landscape, int16_t paper_id,
                                   int16_t h1, int16_t h2, int16_t h3, int16_t calibration_kind,
                                   int32_t calibration_word, void* cms_block, int32_t pdl_type, const char* folder) {
  log_line("vkctInitialize2 %s %#x %d %d %#x %#x %#x %d %#x %s %#x %s", printer_name ? printer_name : "null",
           job_flags, landscape, paper_id, uint16_t(h1), uint16_t(h2), uint16_t(h3), calibration_kind,
           calibration_word, cms_block != nullptr ? "block" : "null", pdl_type, folder ? folder : "null");
  if (fails("vkctInitialize2")) return nullptr;
  return make("ct");
}

VK_EXPORT int vkctConvertLine(VkHandle, void* a, void* b, void* c, int16_t gray, int16_t format_code,
                              int16_t type_code, void* color_record) {
  const int32_t n = count_at(c);
  log_line("vkctConvertLine gray=%d %#x type=%d n=%d%s", gray, uint16_t(format_code), type_code, n,
           color_record != nullptr ? " record" : "");
  if (n > 0) map_line(a, b, size_t(n) * pixel_bytes(format_code), flip_low);
  return 0;
}

VK_EXPORT int vkctGrayToKLine(VkHandle, void* a, void* b, void* c, int16_t format_code) {
  const int32_t n = count_at(c);
  log_line("vkctGrayToKLine %#x n=%d", uint16_t(format_code), n);
  if (n > 0) map_line(a, b, size_t(n), invert);
  return 0;
}

VK_EXPORT void vkctTerminate(VkHandle ct) {
  log_line("vkctTerminate");
  std::free(ct);
}

VK_EXPORT void vkctFreeCalib(int16_t calibration_kind, int32_t calibration_word) {
  log_line("vkctFreeCalib %d %#x", calibration_kind, calibration_word);
}

VK_EXPORT VkHandle vkhtInitialize(const char* printer_name, int16_t job_flags, int16_t landscape, int16_t paper_id,
                                  int16_t halftone, int16_t zero, int16_t width_dots, int32_t pdl_type,
                                  const char* folder) {
  log_line("vkhtInitialize %s %#x %d %d %#x %d %d %#x %s", printer_name ? printer_name : "null", job_flags,
           landscape, paper_id, uint16_t(halftone), zero, width_dots, pdl_type, folder ? folder : "null");
  if (fails("vkhtInitialize")) return nullptr;
  return make("ht");
}

VK_EXPORT int32_t vkhtGetDither(VkHandle, void* block, int32_t size, int32_t kind) {
  const std::string shape = dither_shape();
  const int32_t need = dither_size(shape);
  log_line("vkhtGetDither %s %d %#x", block != nullptr ? "block" : "null", size, kind);
  if (block == nullptr) return need;
  if (need == 0 || size < need) return 0;
  fill_dither(static_cast<uint8_t*>(block), need, kind, shape);
  return need;
}

VK_EXPORT void vkhtTerminate(VkHandle ht) {
  log_line("vkhtTerminate");
  std::free(ht);
}
