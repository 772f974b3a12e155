/* A colour list from one profile to another: sRGB colours to CMYK.
 * Usage: color_list [source.icc destination.icc] */
#include <stdio.h>
#include <string.h>
#include <zyl_xform.h>

static zylProfileDescriptor profile_file(const char* path) {
  zylProfileDescriptor d;
  memset(&d, 0, sizeof d);
  d.version = ZYL_DESCRIPTOR_VERSION;
  d.locationType = zylLocationFile;
  d.accessMode = zylAccessRead;
  snprintf(d.location.path, sizeof d.location.path, "%s", path);
  return d;
}

int main(int argc, char** argv) {
  /* Ghostscript's profiles (package libgs-common) unless two are given. */
  const char* from_path = argc == 3 ? argv[1] : "/usr/share/color/icc/ghostscript/srgb.icc";
  const char* to_path = argc == 3 ? argv[2] : "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  /* Channels are 16-bit, 0..65535, from channel[0] on: R, G, B in, and
   * C, M, Y, K out. Source and destination may be the same array. */
  zylColor16 colors[4] = {{{65535, 65535, 65535, 0}}, /* white */
                          {{0, 0, 0, 0}},             /* black */
                          {{65535, 0, 0, 0}},         /* red */
                          {{32768, 32768, 32768, 0}}};
  zylColor16 out[4];
  uint32_t version = ZYL_ENGINE_VERSION;
  zylContext* context = NULL;
  zylXformOperType* xform = NULL;
  int result = ZYL_Initialize(&version, NULL, &context);
  if (result != zylOK) return 1;
  zylProfileDescriptor from = profile_file(from_path), to = profile_file(to_path);
  result = ZYL_CreateColorMatchingXform(context, &from, &to, NULL, &xform, NULL, 0, 0,
                                        1 /* perceptual */);
  if (result == zylOK) {
    result = ZYL_MatchColors(context, xform, colors, out, 4);
    for (int i = 0; result == zylOK && i < 4; ++i)
      printf("%5u %5u %5u -> %5u %5u %5u %5u\n", colors[i].channel[0], colors[i].channel[1],
             colors[i].channel[2], out[i].channel[0], out[i].channel[1], out[i].channel[2],
             out[i].channel[3]);
    ZYL_DisposeXform(context, xform);
  }
  ZYL_Terminate(context);
  if (result != zylOK) fprintf(stderr, "color_list: result code %d\n", result);
  return result == zylOK ? 0 : 1;
}
