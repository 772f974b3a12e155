// Runs a PostScript program in Ghostscript and returns what it printed.
#ifndef TW_POSTSCRIPT_TESTS_GS_RUN_H
#define TW_POSTSCRIPT_TESTS_GS_RUN_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tw_test {

// Zero only when gs could be started and exited with status 0; its output is thrown away, so
// callers learn nothing but whether it runs.
inline bool ghostscript_present() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// The CIE stage harness beside the test sources.
inline std::string cie_harness() {
  std::ifstream in(TW_PS_TEST_DIR "/cie_harness.ps", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the program to a fresh file under the test temp directory, runs gs on it with no display
// and reads stdout and stderr together until end of stream. Error text therefore lands in the
// result, where callers' parsing fails on it. The file is unlinked after gs exits.
inline std::string run_ghostscript(const std::string& program) {
  std::string path = ::testing::TempDir() + "tw_ps_XXXXXX";
  int fd = mkstemp(&path[0]);
  if (fd < 0) return "mkstemp failed";
  FILE* f = fdopen(fd, "wb");
  fwrite(program.data(), 1, program.size(), f);
  fclose(f);
  std::string cmd = "gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dSAFER " + path +
                    " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(path.c_str());
  return out;
}

}  // namespace tw_test

#endif
