/* A plain C client of a shared engine library: start-up with the default and
 * the counting callbacks, the information query, the global-context pair and
 * the entries kept only for compatibility. */
#include <stdio.h>
#include <string.h>

#include "tw_counting.h"
#include "zyl_frame.h"
#include "zyl_legacy.h"
#include "zyl_postscript.h"
#include "zyl_unsupported.h"
#include "zyl_xform.h"

/* The library's headers alone decide the configuration: this file defines
 * nothing, and the build only says which library it expects. A client of
 * the legacy library must see the 20-slot transform record (332 bytes on
 * i386), one of the current library the 35-slot one (544 bytes). */
#if TW_LEGACY != TW_EXPECT_LEGACY
#error "the headers describe the other engine library"
#endif
_Static_assert(ZYL_MAX_OPERATIONS == (TW_EXPECT_LEGACY ? 20 : 35), "operation slots");
#if defined(__i386__)
_Static_assert(sizeof(zylXformOperType) == (TW_EXPECT_LEGACY ? 332 : 544),
               "transform record as the library lays it out");
#endif

static int failures;

#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

static void check_info(zylContext* context) {
  zylEngineInfo info;
  memset(&info, 0x5A, sizeof info);
  CHECK(ZYL_GetQARMSInfo(context, &info) == zylOK);
  CHECK(info.version == ZYL_ENGINE_VERSION);
  CHECK(strcmp(info.name, "QARMS") == 0);
  CHECK((unsigned char)info.name[6] == 0x5A); /* the rest of the name is left alone */
  CHECK(info.reserved[0] == -1 && info.reserved[19] == -1);
}

int main(void) {
  uint32_t version = ZYL_ENGINE_VERSION;
  uint32_t too_new = ZYL_ENGINE_VERSION + 1;
  zylContext* context = (zylContext*)1;

  /* Default callbacks. */
  CHECK(ZYL_Initialize(&version, NULL, &context) == zylOK);
  CHECK(context != NULL);
  check_info(context);
  CHECK(ZYL_Terminate(context) == zylOK);

  /* Counting callbacks: everything the engine allocated is released. */
  twCounting counting;
  twCountingReset(&counting);
  zylSystemRecord record = twCountingRecord(&counting);
  CHECK(ZYL_Initialize(&version, &record, &context) == zylOK);
  CHECK(counting.live == 1);
  check_info(context);
  CHECK(ZYL_XformToProfile(context, NULL, NULL) == zylErrUnsupported);
  {
    uint32_t length = 8;
    CHECK(ZYL_GetPS2ColorRenderingIntent(context, NULL, NULL, &length, NULL) == zylErrMissing);
  }
#if TW_LEGACY
  {
    /* A legacy-only kernel from C: HLS adjustment with identity tables. */
    float parameters[7] = {0, 0, 1, 2, 2, 0, 0};
    void* state = NULL;
    uint16_t pixel[4] = {7, 100, 50, 200};
    CHECK(ZYL_InitHLSAdj((unsigned long*)context, parameters, &state) == zylOK);
    CHECK(ZYL_HLSAdj((unsigned long*)context, pixel, state, 1) == zylOK);
    CHECK(pixel[0] == 7 && pixel[1] == 100 && pixel[2] == 50 && pixel[3] == 200);
    CHECK(ZYL_KillHLSAdj((unsigned long*)context, state) == zylOK);
  }
#endif
#if !TW_LEGACY
  CHECK(ZYL_ActivateDeviceCache(NULL, 0) == zylErrNotImplemented);
  CHECK(ZYL_OpenWCSProfiles(context, 1, 2, 3, 4, 5) == zylErrNotImplemented);
#endif
  CHECK(ZYL_Terminate(context) == zylOK);
  CHECK(counting.live == 0);

  /* Refusals. */
  CHECK(ZYL_Initialize(&too_new, NULL, &context) == zylErrEngineVersion);
  CHECK(context == NULL);
  counting.failAt = counting.attempts + 1;
  CHECK(ZYL_Initialize(&version, &record, &context) == zylErrNoMemory);
  CHECK(context == NULL);

  /* The global-context forms. */
  zylEngineInfo info;
  CHECK(ZYLGetQARMSInfo(&info) == zylErrNoContext);
  CHECK(ZYLTerminate() == zylErrNoContext);
  CHECK(ZYLInitialize(&version) == zylOK);
  CHECK(ZYLInitialize(&version) == zylErrNoContext);
#if TW_LEGACY
  CHECK(zyl_GlobalContext != NULL);
#else
  CHECK(morvane__zyl_GlobalContext != NULL);
  CHECK(ZYLGetMS00GMAInfo(1, 2, 3) == zylErrNotImplemented);
#endif
  CHECK(ZYLGetQARMSInfo(&info) == zylOK && info.version == ZYL_ENGINE_VERSION);
  CHECK(ZYLXformToProfile(NULL, NULL) == zylErrUnsupported);
  CHECK(ZYLTerminate() == zylOK);
  CHECK(ZYLTerminate() == zylErrNoContext);

  printf("c_client: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
