// Generation on the analytic road from small matrix/TRC and gray profiles:
// the whole text, and every allocation failed in turn.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "zyl_postscript.h"
#include "zyl_profile.h"

namespace {

// Reads a whole corpus file as bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> seed(const char* name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/fuzz/corpus/postscript_queries/" + name,
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class Generation : public EngineTest {
 protected:
  zylProfile* open(const char* name) {
    // block_ keeps alive the bytes that d.location.memory points at after open returns. A second
    // open replaces them, so each profile is closed before the next one is opened.
    block_ = seed(name);
    zylProfileDescriptor d{};
    d.version = ZYL_DESCRIPTOR_VERSION;
    d.locationType = zylLocationMemory;
    d.location.memory = block_.data();
    d.clientVersion = 0x03010000;
    zylProfile* p = nullptr;
    EXPECT_EQ(ZYL_OpenProfile(context_, &d, &p, zylAccessRead), zylOK);
    return p;
  }
  // rendering 0: the colour space; otherwise the rendering intent.
  int query(zylProfile* p, uint32_t rendering, void* dst, uint32_t* length) {
    // A null dst asks only for the size in *length. With a buffer, the same call writes the text.
    uint32_t binary = 0;
    return rendering == 0 ? ZYL_GetPS2ColorSpace(context_, p, dst, length, &binary)
                          : ZYL_GetPS2ColorRendering(context_, p, rendering, dst, length, &binary);
  }
  std::vector<uint8_t> block_;
};

TEST_F(Generation, GrayColorSpaceText) {
  zylProfile* p = open("ps_gray.icc");
  ASSERT_NE(p, nullptr);
  uint32_t length = 0;
  ASSERT_EQ(query(p, 0, nullptr, &length), zylOK);
  // The size query gives the exact length, which the data query then fills.
  std::string text(length, '\0');
  ASSERT_EQ(query(p, 0, &text[0], &length), zylOK);
  // Header, the curve, the gray stage, and the closing words without a
  // final carriage return.
  EXPECT_EQ(text,
            "[ /CIEBasedA 4 dict dup begin \r/WhitePoint [ 0.9642 1.0 0.8249 ] def \r"
            "/DecodeA { 1.0 exp } bind def \r/MatrixA [ 0.9642 1.0 0.8249 ] def \r"
            "/RangeLMN [ 0.0 2.0 0.0 2.0 0.0 2.0 ] def \rend ] ");
  ZYL_CloseProfile(context_, p);
}

TEST_F(Generation, EveryAllocationFailureLeavesNothing) {
  for (const char* name : {"ps_gray.icc", "ps_rgb.icc"}) {
    zylProfile* p = open(name);
    ASSERT_NE(p, nullptr);
    for (uint32_t which : {0u, 2u}) {
      uint32_t whole = 0;
      ASSERT_EQ(query(p, which, nullptr, &whole), zylOK) << name << " " << which;
      std::vector<char> buffer(whole);
      // Fail allocation 1, then 2, and so on until a query gets through. Each failure must return
      // no-memory, leave length at the full size and free everything it took, so the live count is
      // unchanged. The bound of 500 stops an endless loop.
      for (long n = 1;; ++n) {
        const long live = counting_.live;
        uint32_t length = whole;
        fail_allocation_after(n);
        const int rc = query(p, which, buffer.data(), &length);
        // Reset at once so that the checks and the next pass allocate normally.
        counting_.failAt = 0;
        EXPECT_EQ(counting_.live, live) << name << " allocation " << n;
        if (rc == zylOK) {
          EXPECT_EQ(length, whole);
          break;
        }
        EXPECT_EQ(rc, zylErrNoMemory) << name << " allocation " << n;
        EXPECT_EQ(length, whole) << "length left alone on failure";
        ASSERT_LT(n, 500);
      }
    }
    ZYL_CloseProfile(context_, p);
  }
}

}  // namespace
