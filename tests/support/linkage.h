// What a shipped library links, read with the binutils that clients' loaders
// agree with: readelf for the soname and the libraries it needs, nm for the
// names it exports and imports.
#ifndef TW_TESTS_SUPPORT_LINKAGE_H
#define TW_TESTS_SUPPORT_LINKAGE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace tw_test {

// The standard output of a shell command; the command must succeed.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

// Symbol names of `nm -D` output lines, without their version suffix.
inline std::set<std::string> nm_symbols(const std::string& nm_output) {
  std::set<std::string> names;
  std::istringstream in(nm_output);
  std::string line;
  while (std::getline(in, line)) {
    std::string name = line.substr(line.rfind(' ') + 1);
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

// Checks `readelf -d` output: the C runtime is needed exactly once, and
// nothing else is, but for the sanitizer runtimes in a sanitizer build.
inline void expect_c_runtime_only(const std::string& dynamic, bool sanitize_build) {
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
    EXPECT_TRUE(sanitize_build && sanitizer) << line;
  }
  EXPECT_EQ(c_runtime, 1) << dynamic;
}

}  // namespace tw_test

#endif
