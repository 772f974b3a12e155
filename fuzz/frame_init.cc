// Start-up with a system record and version built from the input, then the
// frame's numeric helpers on input values: matrices from the input go
// through inversion and adaptation, grid totals through the progress class.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "frame/matrix.h"
#include "frame/progress.h"

namespace {

// Blocks handed out by fz_alloc minus non-null blocks passed to fz_free. fz_realloc leaves the
// count as it is, since a resized block is still one block.
long g_live;
void* fz_alloc(void*, unsigned size) {
  ++g_live;
  return std::malloc(size ? size : 1);
}
void* fz_realloc(void*, void* p, unsigned size) { return std::realloc(p, size ? size : 1); }
void fz_free(void*, void* p) {
  if (p != nullptr) --g_live;
  std::free(p);
}

// Reads one T from the front of the input and steps past it. With fewer than sizeof(T) bytes left
// it returns a zero value and consumes nothing, so 3 leftover bytes give 0 for a uint32_t but can
// still feed a uint8_t.
template <class T>
T take(const uint8_t*& data, size_t& size) {
  T value{};
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t mask = take<uint8_t>(data, size);
  uint32_t version = take<uint32_t>(data, size);
  zylSystemRecord record{};
  if (mask & 1) record.allocHandle = fz_alloc;
  if (mask & 2) record.reallocHandle = fz_realloc;
  if (mask & 4) record.freeHandle = fz_free;
  g_live = 0;
  // Seeded non-null so the check below can see whether a failed start-up writes null back.
  zylContext* context = reinterpret_cast<zylContext*>(&mask);
  int result = ZYL_Initialize(&version, (mask & 8) ? &record : nullptr, &context);
  if (result != zylOK) {
    if (context != nullptr) std::abort();  // the output stays null on failure
  } else {
    zylEngineInfo info;
    if (ZYL_GetQARMSInfo(context, &info) != zylOK) std::abort();
#if !TW_LEGACY
    // Built by a placement operator new that takes the context, so teardown is the explicit
    // destructor followed by the matching operator delete with the same argument.
    auto* wrapper = new (tw::as_words(context)) morvane__GridProgressCallbackWrapper(tw::as_words(context));
    if (wrapper != nullptr) {
      wrapper->SetTotalGrid(take<uint32_t>(data, size));
      wrapper->SetGridProgress(take<uint32_t>(data, size));
      if (wrapper->progress() < 0 || wrapper->progress() > 100) std::abort();
      wrapper->~morvane__GridProgressCallbackWrapper();
      morvane__GridProgressCallbackWrapper::operator delete(wrapper, tw::as_words(context));
    }
#endif
    ZYL_Terminate(context);
    // Leaks are judged only when the record carrying all three allocator hooks was passed;
    // otherwise some blocks bypass the counter.
    if (g_live != 0 && (mask & 7) == 7 && (mask & 8)) std::abort();
  }
  float m[3][3], white[3], out[3][3];
  for (auto& row : m)
    for (float& v : row) v = take<float>(data, size);
  for (float& v : white) v = take<float>(data, size);
  float copy[3][3];
  std::memcpy(copy, m, sizeof m);
  // A failed inversion must leave the matrix bytes untouched; after a successful one the copy is
  // not compared.
  if (MV(computeInvMtrx)(copy) != zylOK && std::memcmp(copy, m, sizeof m) != 0) std::abort();
  MV(tristim2mtrx)(m, white, out);
  MV(getICCmtrxB)(m, white, out);
  MV(chroma2mtrx)(&m[0][0], white, out, 1);
  return 0;
}
