/*
 * Runs caller progress callbacks and allocates engine objects from the context's allocator.
 * allocate_with_header writes each block's own address into a pointer-sized word in front of the
 * object, so release_with_header, and through it the context delete operators, needs only the
 * object pointer and the context. The grid wrapper counts remaining nodes down and turns them into
 * a percent, which the base wrapper's Callback then reports.
 */
#include "frame/progress.h"

ZYL_INTERNAL long MV(execCallback)(zylProgressCallback callback, long progress,
                                   unsigned long refcon) {
  return callback(progress, refcon);
}

#if !TW_LEGACY

namespace {

// The block address is stored in the word in front of the object.
constexpr std::size_t kHeader = sizeof(void*);

void* allocate_with_header(std::size_t size, unsigned long* context) {
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return nullptr;
  // A zero size still gets a real block, and the check below keeps size plus header within the
  // unsigned count allocHandle takes.
  if (size == 0) size = 1;
  if (size > UINT_MAX - kHeader) return nullptr;
  void* block = ctx->allocHandle(ctx->memoryRefcon, static_cast<unsigned>(size + kHeader));
  if (block == nullptr) return nullptr;
  *static_cast<void**>(block) = block;
  return static_cast<unsigned char*>(block) + kHeader;
}

void release_with_header(void* pointer, unsigned long* context) {
  zylContext* ctx = tw::as_context(context);
  if (pointer == nullptr || ctx == nullptr) return;
  // Reads back the word written at allocation, so only pointers from allocate_with_header may come
  // here.
  void* block = *reinterpret_cast<void**>(static_cast<unsigned char*>(pointer) - kHeader);
  ctx->freeHandle(ctx->memoryRefcon, block);
}

}  // namespace

void* ZYL_NewImpl::operator new(std::size_t size, unsigned long* context) noexcept {
  return allocate_with_header(size, context);
}
void ZYL_NewImpl::operator delete(void* pointer, unsigned long* context) noexcept {
  release_with_header(pointer, context);
}
void* ZYL_NewImpl::operator new[](std::size_t size, unsigned long* context) noexcept {
  return allocate_with_header(size, context);
}
void ZYL_NewImpl::operator delete[](void* pointer, unsigned long* context) noexcept {
  release_with_header(pointer, context);
}

ZYL_New::~ZYL_New() {}

morvane__CallbackWrapper::morvane__CallbackWrapper(unsigned long* context)
    : ZYL_New(context), callback_(nullptr), refcon_(0), progress_(0), lastResult_(0) {}

void morvane__CallbackWrapper::Initialize(zylProgressCallback callback, unsigned long refcon) {
  callback_ = callback;
  refcon_ = refcon;
  // Progress counts down, so a fresh wrapper reports 100, nothing done.
  progress_ = 100;
}

int morvane__CallbackWrapper::Callback() {
  if (callback_ == nullptr) return zylOK;
  lastResult_ = MV(execCallback)(callback_, progress_, refcon_);
  // Only -1 becomes zylErrCancelled; any other raw result stays in lastResult_ for IsUserAborted.
  return lastResult_ == -1 ? zylErrCancelled : zylOK;
}

morvane__GridProgressCallbackWrapper::morvane__GridProgressCallbackWrapper(unsigned long* context)
    : ZYL_New(context),
      morvane__CallbackWrapper(context),
      totalGrid_(0),
      remainingGrid_(0),
      hints_(0) {}

void morvane__GridProgressCallbackWrapper::Initialize(zylProgressCallback callback,
                                                      unsigned long refcon, unsigned long hints) {
  morvane__CallbackWrapper::Initialize(callback, refcon);
  hints_ = static_cast<uint32_t>(hints);
}

void morvane__GridProgressCallbackWrapper::SetTotalGrid(unsigned long total) {
  // Both counters start equal, so a report before any node is done gives 100.
  totalGrid_ = remainingGrid_ = static_cast<uint32_t>(total);
}

void morvane__GridProgressCallbackWrapper::SetGridProgress(unsigned long done) {
  // Reporting more nodes than remain ends at 0 rather than wrapping to a
  // huge remainder that would clamp to 100.
  uint32_t step = static_cast<uint32_t>(done);
  remainingGrid_ = step > remainingGrid_ ? 0 : remainingGrid_ - step;
  if (totalGrid_ == 0) {  // nothing to count: done, and no division by zero
    SetProgress(0);
    return;
  }
  // q = 100 / total with a single-precision 100; the rest in double, so the
  // result matches on every x86 build. Adding 0.5 and truncating rounds
  // halves up.
  double q = static_cast<double>(100.0f) / totalGrid_;
  // Example: total 8, remaining 3 gives q 12.5 and v 3 * 12.5 + 0.5 = 38.0, so the progress is 38.
  double v = remainingGrid_ * q + static_cast<double>(0.5f);
  long p = static_cast<long>(static_cast<int32_t>(v));
  if (p > 100) p = 100;
  if (p < 0) p = 0;
  SetProgress(p);
}

#endif  // !TW_LEGACY
