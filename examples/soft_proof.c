/* Soft proof of a generated sRGB image on a CMYK press profile: the image
 * goes from sRGB to CMYK and back with two transforms made from the
 * installed profiles, the proof is written as a PPM, and the program prints
 * the pixel rate of the engine. Built with Little CMS, it also prints Little
 * CMS's rate on the same image and the colour difference (CIEDE2000) of the
 * engine's proof to the one Little CMS makes from the same profiles.
 *
 * Usage: soft_proof [output.ppm [source.icc destination.icc]] */
#if SOFT_PROOF_WITH_LCMS
#include <lcms2.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zyl_xform.h"

enum { kWidth = 512, kHeight = 512, kPixels = kWidth * kHeight };

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The pixel rate as a benchmark measures it: one pass to warm the caches
 * and the tables, then the fastest of several, so that two runs rank the
 * same. A single cold pass mostly measures page faults. */
enum { kTimedPasses = 5 };

typedef int (*Pass)(void* state);

static double best_rate(Pass pass, void* state) {
  double best = 0;
  if (pass(state) != 0) return 0;
  for (int i = 0; i < kTimedPasses; ++i) {
    const double start = seconds();
    if (pass(state) != 0) return 0;
    const double rate = kPixels / (seconds() - start) / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

typedef struct {
  zylContext* context;
  zylXformOperType* xform;
  zylPixmap* in;
  zylPixmap* out;
  int result;
} EnginePass;

static int engine_pass(void* state) {
  EnginePass* p = state;
  p->result = ZYL_MatchPixmap(p->context, p->xform, p->in, p->out, NULL, 0);
  return p->result;
}

static void usage(FILE* to) {
  fprintf(to,
          "Usage: soft_proof [output.ppm [source.icc destination.icc]]\n"
          "Soft-proofs a generated sRGB image on a CMYK profile and writes the proof\n"
          "(default soft_proof.ppm; profiles default to Ghostscript's srgb.icc and\n"
          "default_cmyk.icc).\n");
}

/* A hue sweep across, lightness down, and a gray ramp along the bottom. */
static void make_image(unsigned char* rgb) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = rgb + 3 * (y * kWidth + x);
      if (y >= kHeight - 32) {
        p[0] = p[1] = p[2] = (unsigned char)(x * 255 / (kWidth - 1));
        continue;
      }
      const double h = 6.0 * x / kWidth, l = 1.0 - (double)y / (kHeight - 32);
      const int sector = (int)h;
      const double f = h - sector;
      double r = 0, g = 0, b = 0;
      switch (sector) {
        case 0: r = 1, g = f; break;
        case 1: r = 1 - f, g = 1; break;
        case 2: g = 1, b = f; break;
        case 3: g = 1 - f, b = 1; break;
        case 4: r = f, b = 1; break;
        default: r = 1, b = 1 - f; break;
      }
      p[0] = (unsigned char)(255 * (l < 0.5 ? r * 2 * l : r + (1 - r) * (2 * l - 1)) + 0.5);
      p[1] = (unsigned char)(255 * (l < 0.5 ? g * 2 * l : g + (1 - g) * (2 * l - 1)) + 0.5);
      p[2] = (unsigned char)(255 * (l < 0.5 ? b * 2 * l : b + (1 - b) * (2 * l - 1)) + 0.5);
    }
}

static zylPixmap interleaved(unsigned char* data, int channels) {
  zylPixmap map;
  memset(&map, 0, sizeof map);
  map.channelCount = (uint16_t)channels;
  for (int c = 0; c < channels; ++c) {
    map.channelBase[c] = data + c;
    map.bitsPerChannel[c] = 8;
  }
  map.pixelCount = kPixels;
  map.bytesPerPixel = (uint16_t)channels;
  return map;
}

static int make_xform(zylContext* context, const char* from, const char* to,
                      zylXformOperType** out) {
  zylProfileDescriptor s, d;
  memset(&s, 0, sizeof s);
  memset(&d, 0, sizeof d);
  s.version = d.version = ZYL_DESCRIPTOR_VERSION;
  s.locationType = d.locationType = zylLocationFile;
  s.accessMode = d.accessMode = 1;
  snprintf(s.location.path, sizeof s.location.path, "%s", from);
  snprintf(d.location.path, sizeof d.location.path, "%s", to);
  /* Composed (0x2): the chain is sampled once into a single grid, so matching
   * runs one interpolation per pixel, as a driver would run it. */
  return ZYL_CreateColorMatchingXform(context, &s, &d, NULL, out, NULL, 0, 0x2, 2);
}

#if SOFT_PROOF_WITH_LCMS
typedef struct {
  cmsHTRANSFORM xform;
  const void* in;
  void* out;
} LcmsPass;

static int lcms_pass(void* state) {
  LcmsPass* p = state;
  cmsDoTransform(p->xform, p->in, p->out, kPixels);
  return 0;
}

/* Little CMS's proof of the same image, its rate for the first step, and
 * the difference of the two proofs. */
static int compare_with_lcms(const char* rgb_path, const char* cmyk_path, unsigned char* image,
                             const unsigned char* proof) {
  unsigned char* cmyk = malloc(4 * kPixels);
  unsigned char* proof_lcms = malloc(3 * kPixels);
  cmsCIELab* lab_ours = malloc(sizeof(cmsCIELab) * kPixels);
  cmsCIELab* lab_theirs = malloc(sizeof(cmsCIELab) * kPixels);
  cmsHPROFILE rgb_p = cmsOpenProfileFromFile(rgb_path, "r");
  cmsHPROFILE cmyk_p = cmsOpenProfileFromFile(cmyk_path, "r");
  cmsHPROFILE lab_p = cmsCreateLab4Profile(NULL);
  cmsHTRANSFORM f = NULL, b = NULL, to_lab = NULL;
  int ok = cmyk && proof_lcms && lab_ours && lab_theirs && rgb_p && cmyk_p && lab_p;
  if (ok) {
    f = cmsCreateTransform(rgb_p, TYPE_RGB_8, cmyk_p, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    b = cmsCreateTransform(cmyk_p, TYPE_CMYK_8, rgb_p, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    to_lab = cmsCreateTransform(rgb_p, TYPE_RGB_8, lab_p, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ok = f && b && to_lab;
  }
  if (ok) {
    LcmsPass forward = {f, image, cmyk};
    const double rate = best_rate(lcms_pass, &forward);
    cmsDoTransform(b, cmyk, proof_lcms, kPixels);
    cmsDoTransform(to_lab, proof, lab_ours, kPixels);
    cmsDoTransform(to_lab, proof_lcms, lab_theirs, kPixels);
    double sum = 0, worst = 0;
    for (int i = 0; i < kPixels; ++i) {
      const double d = cmsCIE2000DeltaE(&lab_ours[i], &lab_theirs[i], 1, 1, 1);
      sum += d;
      if (d > worst) worst = d;
    }
    printf("Little CMS, same step: %.1f Mpixel/s\n", rate);
    printf("proof against Little CMS's proof: mean dE00 %.3f, max %.3f\n", sum / kPixels, worst);
  } else {
    fprintf(stderr, "Little CMS cannot open or convert the profiles\n");
  }
  if (to_lab) cmsDeleteTransform(to_lab);
  if (f) cmsDeleteTransform(f);
  if (b) cmsDeleteTransform(b);
  if (lab_p) cmsCloseProfile(lab_p);
  if (rgb_p) cmsCloseProfile(rgb_p);
  if (cmyk_p) cmsCloseProfile(cmyk_p);
  free(cmyk);
  free(proof_lcms);
  free(lab_ours);
  free(lab_theirs);
  return ok;
}
#endif

/* The proof itself, on buffers the caller owns: 0, or 1 after saying what
 * failed. Every transform it makes it disposes again. */
static int soft_proof(zylContext* context, const char* output, const char* rgb_path,
                      const char* cmyk_path, unsigned char* image, unsigned char* cmyk,
                      unsigned char* proof) {
  zylXformOperType *forward = NULL, *back = NULL;
  int result = make_xform(context, rgb_path, cmyk_path, &forward);
  if (result == zylOK) result = make_xform(context, cmyk_path, rgb_path, &back);
  if (result != zylOK)
    fprintf(stderr, "transform creation failed: %d (profiles %s, %s)\n", result, rgb_path,
            cmyk_path);
  double rate = 0;
  if (result == zylOK) {
    zylPixmap in = interleaved(image, 3), mid = interleaved(cmyk, 4), out = interleaved(proof, 3);
    EnginePass to_cmyk = {context, forward, &in, &mid, zylOK};
    rate = best_rate(engine_pass, &to_cmyk);
    result = to_cmyk.result;
    if (result == zylOK) result = ZYL_MatchPixmap(context, back, &mid, &out, NULL, 0);
    if (result != zylOK) fprintf(stderr, "matching failed: %d\n", result);
  }
  if (forward != NULL) ZYL_DisposeXform(context, forward);
  if (back != NULL) ZYL_DisposeXform(context, back);
  if (result != zylOK) return 1;

  FILE* ppm = fopen(output, "wb");
  const int written = ppm != NULL && fprintf(ppm, "P6\n%d %d\n255\n", kWidth, kHeight) > 0 &&
                      fwrite(proof, 3, kPixels, ppm) == (size_t)kPixels;
  if ((ppm != NULL && fclose(ppm) != 0) || !written) {
    fprintf(stderr, "cannot write %s\n", output);
    return 1;
  }
  printf("soft proof of a %dx%d sRGB image on %s written to %s\n", kWidth, kHeight, cmyk_path,
         output);
  printf("sRGB -> CMYK, composed: %.1f Mpixel/s (best of %d warm passes)\n", rate, kTimedPasses);
#if SOFT_PROOF_WITH_LCMS
  if (!compare_with_lcms(rgb_path, cmyk_path, image, proof)) return 1;
#endif
  return 0;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
  /* No output name may look like an option, and the profiles come as a
   * pair: a lone source profile would be silently ignored otherwise. */
  if (argc == 3 || argc > 4 || (argc > 1 && argv[1][0] == '-')) {
    usage(stderr);
    return 2;
  }
  const char* output = argc > 1 ? argv[1] : "soft_proof.ppm";
  const char* rgb_path = argc > 3 ? argv[2] : "/usr/share/color/icc/ghostscript/srgb.icc";
  const char* cmyk_path = argc > 3 ? argv[3] : "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  uint32_t version = ZYL_ENGINE_VERSION;
  zylContext* context = NULL;
  if (ZYL_Initialize(&version, NULL, &context) != zylOK) {
    fprintf(stderr, "engine start-up failed\n");
    return 1;
  }
  unsigned char* image = malloc(3 * kPixels);
  unsigned char* cmyk = malloc(4 * kPixels);
  unsigned char* proof = malloc(3 * kPixels);
  int status = 1;
  if (image && cmyk && proof) {
    make_image(image);
    status = soft_proof(context, output, rgb_path, cmyk_path, image, cmyk, proof);
  }
  ZYL_Terminate(context);
  free(image);
  free(cmyk);
  free(proof);
  return status;
}
