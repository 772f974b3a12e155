// What the shipped library links: its soname, the C runtime alone, no
// imported function at all, and exactly the codec's seven exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

// Symbol names of `nm -D` output lines.
std::set<std::string> symbols(const std::string &nm_output) {
  std::set<std::string> names;
  std::istringstream in(nm_output);
  std::string line;
  while (std::getline(in, line)) {
    std::string name = line.substr(line.rfind(' ') + 1);
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

const std::string kLib = BANDPACK_LIB;

TEST(BandpackLinkage, ImportsNothing) {
  if (TW_SANITIZE_BUILD) GTEST_SKIP() << "sanitizer runtimes add their own imports";
  auto undefined = symbols(run("nm -D --undefined-only '" + kLib + "'"));
  EXPECT_TRUE(undefined.empty()) << "first import: " << *undefined.begin();
}

TEST(BandpackLinkage, LinksTheCRuntimeOnly) {
  std::string dynamic = run("readelf -d '" + kLib + "'");
  EXPECT_NE(dynamic.find("Library soname: [libbandpack.so.1.0.0]"), std::string::npos) << dynamic;
  std::istringstream in(dynamic);
  std::string line;
  int c_runtime = 0;
  while (std::getline(in, line)) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    if (line.find("[libc.so.6]") != std::string::npos) {
      ++c_runtime;
      continue;
    }
    bool sanitizer = line.find("libasan") != std::string::npos || line.find("libubsan") != std::string::npos;
    EXPECT_TRUE(TW_SANITIZE_BUILD && sanitizer) << line;
  }
  EXPECT_EQ(c_runtime, 1) << dynamic;
}

TEST(BandpackLinkage, ExportsTheCodecOnly) {
  if (TW_SANITIZE_BUILD) GTEST_SKIP() << "sanitizer builds export their instrumentation hooks";
  auto defined = symbols(run("nm -D --defined-only '" + kLib + "'"));
  const std::set<std::string> want = {"FillBlank",   "GetRefOffset", "PutCmd",     "lVaspComp",
                                      "lVaspCompEx", "lVaspCompEx2", "lVaspDecode"};
  EXPECT_EQ(defined, want);
}

}  // namespace
