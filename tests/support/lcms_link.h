// Little CMS as an outside reference for grid interpolation: a device-link
// profile whose AToB0 pipeline holds the stages a test or benchmark made,
// so that Little CMS evaluates the same grid the engine's kernels do.
#ifndef TW_TESTS_SUPPORT_LCMS_LINK_H
#define TW_TESTS_SUPPORT_LCMS_LINK_H

#include <lcms2.h>

namespace tw_test {

// A link profile, RGB or CMYK on each side by channel count, whose AToB0 is
// `lut`; the pipeline is freed here. The caller closes the profile.
inline cmsHPROFILE lcms_link_profile(cmsPipeline* lut, int inputs, int outputs) {
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(link, 4.3);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, inputs == 3 ? cmsSigRgbData : cmsSigCmykData);
  cmsSetPCS(link, outputs == 3 ? cmsSigRgbData : cmsSigCmykData);
  cmsWriteTag(link, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  return link;
}

// The same with `clut` as the only stage.
inline cmsHPROFILE lcms_clut_link(cmsStage* clut, int inputs, int outputs) {
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, inputs, outputs);
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  return lcms_link_profile(lut, inputs, outputs);
}

}  // namespace tw_test

#endif
