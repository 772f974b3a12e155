// What the binding and grid-composition tests share: a fixture holding one
// construction list, whose items and tables are written in the test and whose
// tables come from the test context's allocator (so the counting allocator
// sees every one), bound through both binders as every caller binds.
#ifndef TW_ENGINE_XFORM_TESTS_BIND_TEST_SUPPORT_H
#define TW_ENGINE_XFORM_TESTS_BIND_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine_fixture.h"
#include "xform/bind.h"
#include "zyl_xform.h"

namespace tw::xform::test {

constexpr uint32_t sig4(const char (&s)[5]) { return tw::four_cc(s); }

class ListBindTest : public EngineTest {
 protected:
  std::unique_ptr<zylXformListType> list_ = std::make_unique<zylXformListType>();

  template <class T>
  T* table(size_t count) {
    return static_cast<T*>(context_->allocHandle(context_->memoryRefcon, count * sizeof(T)));
  }

  zylXfromItemType& add(uint32_t kind) {
    zylXfromItemType& it = list_->items[list_->count];
    std::memset(&it, 0, sizeof it);
    it.kind = kind;
    list_->alive[list_->count] = -1;
    ++list_->count;
    return it;
  }

  // Both binders in turn, as every caller does.
  int bind(uint32_t flags, zylXformOperType** xform, int* bound) {
    *bound = -1;
    int result = MV(createXformList)(words(), list_.get(), xform, nullptr, nullptr, flags, bound);
    if (result != zylOK) return result;
    return MV(createXformListHQ)(words(), list_.get(), xform, nullptr, nullptr, flags, bound);
  }

  // What every caller does afterwards: the list's tables from boundCount on,
  // then the transform.
  void release(zylXformOperType* xform, int bound) {
    MV(disposeXformList)(words(), list_.get(), bound < 0 ? 0 : bound);
    EXPECT_EQ(ZYL_DisposeXform(context_, xform), zylOK);
  }
};

}  // namespace tw::xform::test

#endif
