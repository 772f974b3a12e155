// What the shipped library links: its soname, the C runtime alone, no
// imported function at all, and exactly the codec's seven exports.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "linkage.h"

namespace {

using tw_test::command_output;
using tw_test::nm_symbols;

// The build supplies the library path as BANDPACK_LIB. Each command below puts it inside single
// quotes, so a path with spaces still reaches nm and readelf as one argument.
const std::string kLib = BANDPACK_LIB;

TEST(BandpackLinkage, ImportsNothing) {
  if (TW_SANITIZE_BUILD) GTEST_SKIP() << "sanitizer runtimes add their own imports";
  auto undefined = nm_symbols(command_output("nm -D --undefined-only '" + kLib + "'"));
  // The streamed message is evaluated only when the check fails, so begin() is dereferenced only
  // on a non-empty set.
  EXPECT_TRUE(undefined.empty()) << "first import: " << *undefined.begin();
}

TEST(BandpackLinkage, LinksTheCRuntimeOnly) {
  std::string dynamic = command_output("readelf -d '" + kLib + "'");
  EXPECT_NE(dynamic.find("Library soname: [libbandpack.so.1.0.0]"), std::string::npos) << dynamic;
  // The sanitizer flag is passed on instead of skipping the test, so sanitizer builds still have
  // their dynamic section checked.
  tw_test::expect_c_runtime_only(dynamic, TW_SANITIZE_BUILD);
}

TEST(BandpackLinkage, ExportsTheCodecOnly) {
  if (TW_SANITIZE_BUILD) GTEST_SKIP() << "sanitizer builds export their instrumentation hooks";
  auto defined = nm_symbols(command_output("nm -D --defined-only '" + kLib + "'"));
  const std::set<std::string> want = {"FillBlank",   "GetRefOffset", "PutCmd",     "lVaspComp",
                                      "lVaspCompEx", "lVaspCompEx2", "lVaspDecode"};
  // Comparing whole sets fails on an extra export as well as on a missing one.
  EXPECT_EQ(defined, want);
}

}  // namespace
