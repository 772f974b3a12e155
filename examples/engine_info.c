/* Starts the colour engine, prints what it reports about itself and stops. */
#include <stdio.h>

#include "zyl_frame.h"

int main(void) {
  uint32_t version = ZYL_ENGINE_VERSION;
  zylContext* context = NULL;
  int result = ZYL_Initialize(&version, NULL, &context);
  if (result != zylOK) {
    fprintf(stderr, "engine start-up failed: %d\n", result);
    return 1;
  }
  zylEngineInfo info;
  /* Queried only once start-up has succeeded. */
  result = ZYL_GetQARMSInfo(context, &info);
  if (result == zylOK)
    printf("engine %s, version 0x%08X (%s configuration)\n", info.name, (unsigned)info.version,
           info.version == ZYL_ENGINE_VERSION_LEGACY ? "legacy" : "current");
  /* The engine is stopped whether or not the query succeeded, and the exit status reports the
     query alone. */
  ZYL_Terminate(context);
  return result == zylOK ? 0 : 1;
}
