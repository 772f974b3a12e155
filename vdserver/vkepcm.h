/* The conversion library as the driver server links it: colour matching
 * (vkcms), calibration and colour conversion (vkct) and halftoning (vkht).
 * This header is the server's view of its eleven functions and the
 * contract the test stand-in in standins/vkepcm is built against.
 *
 * Handles are opaque; 0 is no handle. 16-bit arguments are passed
 * sign-extended.
 *
 * Lines: in the matching and conversion calls, a is the source line and b
 * the destination line; the line's pixel size follows the format code
 * (kVkFormat...: 4 bytes for code 0, 3 for code 1 and 2, 1 for the gray
 * codes). vkcmsMatchLine converts exactly count pixels. The conversion
 * calls have no count: c points at an int32 pixel count (null: no pixels).
 *
 * Dither block (vkhtGetDither): u32 block size at byte 0, u32 at byte 4, u32
 * entry count at byte 8, u32 at byte 12, the first entry at byte 16; u32 at
 * byte 28 (read by the server shifted right by 3) overlaps the first
 * entry's header. Each entry starts with its own size in bytes (at least
 * 28), then six more u32 words, then its matrix bytes; the next entry
 * follows it.
 */
#ifndef VDSERVER_VKEPCM_H
#define VDSERVER_VKEPCM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VkHandle;

/* One of the three matching descriptors. */
typedef struct VkcmsDescriptor {
  uint8_t matching_on;
  uint8_t method;
  uint8_t bypass;
  uint8_t reserved;
  int32_t monitor_profile;
} VkcmsDescriptor;

/* Format codes of the line calls. */
enum { kVkFormatRgbx = 0, kVkFormatRgb = 1, kVkFormatOther = 2, kVkFormatGray8 = 0x8201, kVkFormatGray10 = 0x8101,
       kVkFormatGray12 = 0x8100 };

VkHandle vkcmsInitialize(const char* printer_name, int16_t color_count, int16_t resolution,
                         const VkcmsDescriptor* d1, const VkcmsDescriptor* d2, const VkcmsDescriptor* d3,
                         void** out_block, int32_t pdl_type, const char* folder);
int vkcmsMatchLine(VkHandle cms, void* a, void* b, void* c, int16_t format_code, int16_t count);
void vkcmsTerminate(VkHandle cms);

VkHandle vkctInitialize2(const char* printer_name, int16_t job_flags, int16_t landscape, int16_t paper_id,
                         int16_t h1, int16_t h2, int16_t h3, int16_t calibration_kind, int32_t calibration_word,
                         void* cms_block, int32_t pdl_type, const char* folder);
int vkctConvertLine(VkHandle ct, void* a, void* b, void* c, int16_t gray, int16_t format_code, int16_t type_code,
                    void* color_record);
int vkctGrayToKLine(VkHandle ct, void* a, void* b, void* c, int16_t format_code);
void vkctTerminate(VkHandle ct);
void vkctFreeCalib(int16_t calibration_kind, int32_t calibration_word);

VkHandle vkhtInitialize(const char* printer_name, int16_t job_flags, int16_t landscape, int16_t paper_id,
                        int16_t halftone, int16_t zero, int16_t width_dots, int32_t pdl_type, const char* folder);
/* With a null block: the block size for the kind (0: none). With a block of
 * at least that size: fills it and answers the size; else 0. */
int32_t vkhtGetDither(VkHandle ht, void* block, int32_t size, int32_t kind);
void vkhtTerminate(VkHandle ht);

#ifdef __cplusplus
}
#endif

#endif
