// Pixel layout of the raster format codes the driver server sets up for a
// page: bits of a pixel in one plane, and planes (four for C, M, Y, K).
// Shared by the stand-in layer, which packs its bands so, and the stand-in
// plug-in's printer-data reader, which unpacks them; both take it from what
// the server announces, never from the server's own code, so that the
// end-to-end tests judge the server.
#ifndef STANDINS_RASTER_LAYOUT_H
#define STANDINS_RASTER_LAYOUT_H

#include <cstdint>

namespace standin {

struct PixelLayout {
  int bits;    // per pixel and plane
  int planes;  // 1, or 4 for C, M, Y, K
};

// The printer's flag 0x80 of a code is ignored.
inline PixelLayout pixel_layout(int32_t format) {
  switch (format & 0x7f) {
    case 2: return {24, 1};
    case 3: return {1, 4};
    case 4: return {2, 4};
    case 5: return {4, 4};
    case 6: return {1, 1};
    case 7: return {2, 1};
    case 8: return {4, 1};
    default: return {8, 1};
  }
}

}  // namespace standin

#endif
