// One owner for everything the engine makes for its own use and gives back
// through a call of its own (a profile, a file, a mapping, a transform, a
// construction list, a text block): it releases the handle on every path
// out of the code that holds it, unless that code takes the handle first.
//
// An owner cannot be copied: a copy would release the same handle twice.
// Plain blocks of context memory need no slot: tw::Owned in frame.h holds
// them.
//
// A slot names the handle as its users know it (`xform`, `list`, ...) and
// says how it goes back:
//   struct XformSlot {
//     using Handle = zylXformOperType;
//     zylXformOperType* xform = nullptr;
//     Handle*& handle() { return xform; }
//     void release_handle(zylContext* context) { ZYL_DisposeXform(context, xform); }
//   };
// release_handle runs only while the handle is set, and may rely on the
// slot's other members (how much of a list has been bound, say). Callers
// write into the handle directly where a call fills it (&owner.xform).
#ifndef TW_ENGINE_FRAME_OWNER_H
#define TW_ENGINE_FRAME_OWNER_H

#include "frame/frame.h"

namespace tw {

template <class Slot>
class Owner : public Slot {
 public:
  using Handle = typename Slot::Handle;

  explicit Owner(zylContext* context, Handle* handle = nullptr) : context_(context) {
    this->handle() = handle;
  }
  // Kernel-level code holds the context as words.
  explicit Owner(unsigned long* context, Handle* handle = nullptr)
      : Owner(as_context(context), handle) {}
  ~Owner() { reset(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  // Releases the handle now (if set); the slot is then as new.
  void reset() {
    if (this->handle() != nullptr) this->release_handle(context_);
    static_cast<Slot&>(*this) = Slot{};
  }
  // Hands the handle over: the owner forgets it.
  Handle* release() {
    Handle* h = this->handle();
    this->handle() = nullptr;
    return h;
  }
  zylContext* context() const { return context_; }

 private:
  zylContext* context_;
};

}  // namespace tw

#endif
