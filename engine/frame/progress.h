// Progress reporting of long engine operations. Progress counts down from
// 100 (nothing done) to 0 (done); a callback result of -1 cancels the grid
// computation of device-link creation.
#ifndef TW_ENGINE_FRAME_PROGRESS_H
#define TW_ENGINE_FRAME_PROGRESS_H

#include <cstddef>

#include "frame/frame.h"

// The one caller of every progress report; callers test for null first.
ZYL_INTERNAL long MV(execCallback)(zylProgressCallback callback, long progress,
                                   unsigned long refcon);

#if !TW_LEGACY

// Allocation base of the engine's classes: instances live in blocks from the
// context's allocator, with the block address kept in the word in front of
// the object so that delete needs nothing but the context.
class ZYL_VISIBLE ZYL_NewImpl {
 public:
  ZYL_NewImpl() {}
  ~ZYL_NewImpl() {}

  static void* operator new(std::size_t size, unsigned long* context) noexcept;
  static void operator delete(void* pointer, unsigned long* context) noexcept;
  static void* operator new[](std::size_t size, unsigned long* context) noexcept;
  static void operator delete[](void* pointer, unsigned long* context) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void* operator new[](std::size_t, void* place) noexcept { return place; }
  // Needed by the deleting destructors only; the engine never deletes an
  // object through them, so they release nothing.
  static void operator delete(void*) noexcept {}
  static void operator delete[](void*) noexcept {}
};

// Abstract base that keeps the engine context of an object.
class ZYL_VISIBLE ZYL_New : public virtual ZYL_NewImpl {
 public:
  explicit ZYL_New(unsigned long* context) : context_(context) {}
  virtual ~ZYL_New() = 0;
  unsigned long* const& opaque() const { return context_; }

 private:
  unsigned long* context_;
};

// Holds a progress callback with its refcon, the progress of the next report
// and the callback's last result.
class ZYL_VISIBLE morvane__CallbackWrapper : public virtual ZYL_New {
 public:
  explicit morvane__CallbackWrapper(unsigned long* context);
  ~morvane__CallbackWrapper() override {}

  void Initialize(zylProgressCallback callback, unsigned long refcon);
  void SetProgress(long progress) { progress_ = progress; }
  // Reports the current progress. Only a result of -1 cancels (1200); any
  // other value is recorded and the work goes on.
  int Callback();
  long IsUserAborted() const { return lastResult_; }
  long progress() const { return progress_; }

 private:
  zylProgressCallback callback_;
  unsigned long refcon_;
  long progress_;
  long lastResult_;
};

// Progress over the nodes of a grid computation.
class ZYL_VISIBLE morvane__GridProgressCallbackWrapper : public morvane__CallbackWrapper {
 public:
  explicit morvane__GridProgressCallbackWrapper(unsigned long* context);
  ~morvane__GridProgressCallbackWrapper() override {}

  void Initialize(zylProgressCallback callback, unsigned long refcon, unsigned long hints);
  void SetHints(unsigned long hints) { hints_ = static_cast<uint32_t>(hints); }
  unsigned long GetHints() const { return hints_; }
  void SetTotalGrid(unsigned long total);
  // Counts done nodes off the remaining ones and sets the progress; the
  // caller reports it with Callback().
  void SetGridProgress(unsigned long done);

 private:
  uint32_t totalGrid_;
  uint32_t remainingGrid_;
  uint32_t hints_;
};

#endif  // !TW_LEGACY

#endif
