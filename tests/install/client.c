/* A client of the installed tree, built against the installed headers and
 * libraries only (with pkg-config, and with the CMake package): the engine
 * it was compiled for must be the one it runs with, a band must come back
 * from the codec as it went in, and device I/O must write to a node. */
#include <bandpack.h>
#include <stdio.h>
#include <string.h>
#include <vkiolib.h>
#include <zyl_frame.h>

static int failures;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

enum { kLineBytes = 40, kLines = 6 };

int main(void) {
  uint32_t version = ZYL_ENGINE_VERSION;
  zylContext* context = NULL;
  zylEngineInfo info;
  memset(&info, 0, sizeof info);
  check(ZYL_Initialize(&version, NULL, &context) == zylOK, "engine start-up");
  if (context != NULL) {
    check(ZYL_GetQARMSInfo(context, &info) == zylOK, "engine information");
    /* The installed headers describe the library they were installed with. */
    check(info.version == ZYL_ENGINE_VERSION, "engine version of headers and library");
    check(ZYL_Terminate(context) == zylOK, "engine termination");
  }

  uint8_t band[kLines * kLineBytes], back[kLines * kLineBytes];
  uint8_t coded[VASP_MAX_BAND_BYTES(kLineBytes, kLines)];
  for (int i = 0; i < kLines * kLineBytes; ++i) band[i] = (uint8_t)((i % 7) * (i / kLineBytes));
  const BandRefs refs = {1, 0, 1, 0, 0, 0, 0};
  int lines_done = 0;
  int coded_bytes = lVaspComp(band, coded, kLineBytes, kLines, (int)sizeof coded, 0, &lines_done, &refs);
  const uint8_t* in = coded;
  check(lines_done == kLines && lVaspDecode(&in, back, kLineBytes, kLines, &coded_bytes, 0, &refs) == kLines &&
            memcmp(band, back, sizeof band) == 0,
        "band round trip");

  IoFuncs table;
  IoHandle* device = vkiolibCreate(&table);
  check(device != NULL, "device handle");
  if (device != NULL) {
    check(vkiolibOpen(device, "/dev/null") == VKIO_OK, "device open");
    check(vkiolibWrite(device, "abc", 3) == 3, "device write");
    check(vkiolibClose(device) == VKIO_OK, "device close");
    vkiolibDestroy(device);
  }
  if (failures == 0) printf("engine %s 0x%08X, band codec and device I/O: ok\n", info.name, (unsigned)info.version);
  return failures == 0 ? 0 : 1;
}
