// The gray axis of a one-channel device sampled through a chain of our own:
// an XYZ connection in front of the profile's PCS-to-device mapping, bound
// without composition and run over 33 internal pixels. This is how the
// legacy build samples the axis, having no colorimetric-to-device
// transforms; the other build samples through such a transform instead.
#include <cmath>
#include <cstring>

#include "frame/frame.h"
#include "postscript/ps_generate.h"
#include "postscript/ps_owners.h"
#include "postscript/ps_sampled.h"
#include "profile/vocabulary.h"
#include "xform/bind.h"
#include "xform/list_passes.h"
#include "zyl_xform.h"

namespace tw::postscript {

namespace {

constexpr uint32_t kSpaceXyz = 0x58595A20;  // 'XYZ '
using namespace tw::profile::words;
constexpr uint32_t kWordSlots = 4;

// The 11-bit XYZ code of a component in percent: 2047 is 100 percent.
uint16_t xyz_code(float percent) {
  const double code = std::floor(double(percent) * 20.47 + 0.5);
  return static_cast<uint16_t>(code < 0 ? 0 : code > 2047 ? 2047 : code);
}

}  // namespace

int sample_gray_axis_chain(unsigned long* context, zylProfileMapping* mapping, uint32_t flags,
                           uint16_t pixels[kWordSlots * kGrayAxisSamples], bool* eleven_bit) {
  if (context == nullptr) return zylErrMissing;
  if (mapping == nullptr || pixels == nullptr || eleven_bit == nullptr) return zylErrBadArgument;
  float d50[3] = {96.42f, 100.0f, 82.49f};
  float none[3] = {-1.0f, -1.0f, -1.0f};
  ListOwner list{context};
  int rc = MV(buildPS2XformList)(context, &list.list, &mapping, 1, flags & ~kFlagsComposeOrDraft,
                                 d50, none, kSpaceXyz, 0);
  if (rc != zylOK) return rc;
  unsigned long bind_flags = flags & ~kFlagsComposeOrDraft;
  rc = MV(adjustHQXformList)(context, list.list, &bind_flags);
  if (rc == zylOK) rc = MV(optimizeXformList)(context, list.list, bind_flags);
  if (rc == zylOK) rc = MV(adjustPrecXformList)(context, list.list);
  if (rc != zylOK) return rc;
  XformOwner x{as_context(context)};
  rc = MV(createXformList)(context, list.list, &x.xform, nullptr, nullptr, bind_flags, &list.from);
  if (rc == zylOK)
    rc = MV(createXformListHQ)(context, list.list, &x.xform, nullptr, nullptr, bind_flags,
                               &list.from);
  if (rc != zylOK) return rc;
  if (x.xform == nullptr) return zylErrMissing;
  // XYZ in, one device value out: anything else has no gray-axis form.
  if (x.xform->inChannels != 3 || x.xform->outChannels != 1) return zylErrNotImplemented;
  std::memset(pixels, 0, sizeof(uint16_t) * kWordSlots * kGrayAxisSamples);
  for (int i = 0; i < kGrayAxisSamples; ++i) {
    float xyz[3];
    gray_axis_sample(i, xyz);
    for (int c = 0; c < 3; ++c) pixels[kWordSlots * i + 1 + c] = xyz_code(xyz[c]);
  }
  for (int k = 0; k < x.xform->opCount; ++k) {
    if (x.xform->apply[k] == nullptr) return zylErrMissing;
    rc = x.xform->apply[k](context, pixels, x.xform->state[k], kGrayAxisSamples);
    if (rc != zylOK) return rc;
  }
  *eleven_bit = (bind_flags & kFlagHighQuality) != 0;
  return zylOK;
}

}  // namespace tw::postscript
