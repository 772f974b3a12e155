// Four-character codes (colour spaces, profile classes, tag and type
// signatures) as the 32-bit words the engine compares: the first character
// in the most significant byte, so four_cc("Lab ") == 0x4C616220.
#ifndef TW_ENGINE_FRAME_FOUR_CC_H
#define TW_ENGINE_FRAME_FOUR_CC_H

#include <cstdint>

namespace tw {

constexpr uint32_t four_cc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
static_assert(four_cc("Lab ") == 0x4C616220u, "first character most significant");

}  // namespace tw

#endif
