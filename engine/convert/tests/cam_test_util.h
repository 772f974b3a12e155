// Records for the colour appearance chain tests: 11-bit XYZ codes in and
// out, with the matrices that put the model on the percent scale.
#ifndef TW_ENGINE_CONVERT_TESTS_CAM_TEST_UTIL_H
#define TW_ENGINE_CONVERT_TESTS_CAM_TEST_UTIL_H

#include "convert/appearance.h"
#include "convert_test_util.h"

constexpr float kD65[3] = {95.047f, 100.0f, 108.883f};
constexpr float kIllA[3] = {109.85f, 100.0f, 35.585f};
constexpr float kD50Percent[3] = {96.42f, 100.0f, 82.49f};

inline zylCAMSideType cam_side(const float white[3], float la, float yb, int32_t surround,
                               float pa = 1.0f) {
  return zylCAMSideType{{white[0], white[1], white[2]}, pa, la, yb, surround};
}

// Code x 100/2047 is half the percent value of an 11-bit XYZ code
// (2047 = 200 %): the input matrix doubles it, the output matrix halves
// the result back onto the code scale.
inline zylInitCAMType cam_record(const zylCAMSideType& src, const zylCAMSideType& dst,
                                 int32_t mode = 0) {
  zylInitCAMType r{};
  r.mode = mode;
  r.source = src;
  r.destination = dst;
  r.inBits = r.outBits = 11;
  for (int i = 0; i < 3; ++i) {
    r.inMatrix[4 * i] = 2.0f;
    r.outMatrix[4 * i] = 0.5f;
  }
  return r;
}

inline uint16_t xyz_code(double percent) { return static_cast<uint16_t>(percent * 10.235 + 0.5); }

#endif
