// How the pixel-map movers walk a caller's pixel map: which pixels a chunk
// covers and where they lie, for straight, reverse and region walks. Shared
// by the pixmap, packed-pixel and pixmap/colour-list movers, so the three
// agree on every address.
#ifndef TW_ENGINE_FRAME_MOVERS_WALK_H
#define TW_ENGINE_FRAME_MOVERS_WALK_H

#include <cstddef>
#include <cstdint>

#include "frame/pixel_layout.h"
#include "zyl_pixmap.h"
#include "zyl_result.h"

namespace tw::movers {

template <class Pixmap>
constexpr int kChannelCapacity = sizeof(Pixmap::channelBase) / sizeof(Pixmap::channelBase[0]);

// Pixels of a chunk that starts `start` pixels into the map: at most `chunk`,
// never past the end. A start at or past the end gives 0 instead of a count
// that wrapped around.
inline long chunk_pixels(uint32_t pixel_count, unsigned long start, long chunk) {
  if (chunk <= 0 || start >= pixel_count) return 0;
  unsigned long left = pixel_count - start;
  return static_cast<unsigned long>(chunk) < left ? chunk : static_cast<long>(left);
}

// A region must be a real rectangle that holds every pixel the map claims;
// otherwise the walk divides by zero or leaves the caller's frame.
template <class Pixmap>
bool region_fits(const Pixmap& map) {
  if (!map.useRegion) return true;
  int64_t width = int64_t(map.region[3]) - map.region[1];
  int64_t height = int64_t(map.region[2]) - map.region[0];
  return width > 0 && height > 0 && int64_t(map.pixelCount) <= width * height;
}

// Every bitsPerChannel of the map alike (1180 otherwise), and not 0, which
// would make a zero-byte sample and divide the step by zero.
template <class Pixmap>
bool channels_alike(const Pixmap& map) {
  if (map.bitsPerChannel[0] == 0) return false;
  for (int i = 0; i + 1 < map.channelCount; ++i)
    if (map.bitsPerChannel[i + 1] != map.bitsPerChannel[i]) return false;
  return true;
}

// Every channel the map claims must have memory behind it.
template <class Pixmap>
bool bases_present(const Pixmap& map, int channels) {
  for (int j = 0; j < channels; ++j)
    if (map.channelBase[j] == nullptr) return false;
  return true;
}

// Sample kinds by width in whole bytes: 1 is 8-bit, 4 float (current build),
// anything else 16-bit.
enum class Sample { k8, k16, kFloat };
inline int sample_bytes(uint16_t bits) { return (bits + 7) / 8; }
inline Sample sample_kind(uint16_t bits) {
  int w = sample_bytes(bits);
  if (w == 1) return Sample::k8;
  if (w == 4 && px::kFloatSamples) return Sample::kFloat;
  return Sample::k16;
}

// Calls stretch(byte offset from the channel base, pixel count, index of the
// first pixel in the run) for each stretch of consecutive pixels of the
// chunk of n pixels from pixel `start`. Without a region the chunk is one
// stretch, taken from the end of the map with `reverse`; a region is walked
// forwards row by row. Offsets are formed in 64 bits.
template <class Pixmap, class Stretch>
void walk_chunk(const Pixmap& map, unsigned long start, long n, bool reverse, Stretch stretch) {
  if (n <= 0) return;
  const int64_t bpp = map.bytesPerPixel;
  if (!map.useRegion) {
    uint64_t first = reverse ? uint64_t(map.pixelCount) - start - uint64_t(n) : start;
    stretch(static_cast<ptrdiff_t>(int64_t(first) * bpp), n, 0L);
    return;
  }
  const int64_t width = int64_t(map.region[3]) - map.region[1];
  int64_t row = int64_t(map.region[0]) + int64_t(start / uint64_t(width));
  int64_t col = int64_t(map.region[1]) + int64_t(start % uint64_t(width));
  long done = 0;
  int64_t room = width - (col - map.region[1]);  // pixels left in this row
  while (done < n) {
    long length = room < n - done ? static_cast<long>(room) : n - done;
    stretch(static_cast<ptrdiff_t>(row * map.rowBytes + col * bpp), length, done);
    done += length;
    ++row;
    col = map.region[1];
    room = width;
  }
}

template <class T>
inline T* at(void* base, ptrdiff_t offset) {
  return reinterpret_cast<T*>(static_cast<unsigned char*>(base) + offset);
}

}  // namespace tw::movers

#endif
