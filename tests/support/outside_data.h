// Outside data some tests check against: the ICC profiles of the
// distribution packages (icc-profiles-free, colord-data, Ghostscript's
// profiles), the device links made from them with linkicc, Ghostscript and
// Little CMS. On a developer's machine a test whose data is missing skips with
// a message; in CI (environment CI=true) it fails, so that a missing install
// step can never pass as a green run.
#ifndef TW_TESTS_SUPPORT_OUTSIDE_DATA_H
#define TW_TESTS_SUPPORT_OUTSIDE_DATA_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace tw_test {

// True when missing outside data must fail the test rather than skip it.
inline bool outside_data_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

inline bool outside_file_present(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One profile of each package the ICC corpus comes from: a corpus walk that
// finds the folder but not these has lost a package.
inline bool icc_corpus_installed() {
  for (const char* marker : {"/usr/share/color/icc/sRGB.icc",              // icc-profiles-free
                             "/usr/share/color/icc/colord/sRGB.icc",       // colord-data
                             "/usr/share/color/icc/ghostscript/srgb.icc"})  // Ghostscript's
    if (!outside_file_present(marker)) return false;
  return true;
}

// True when every named profile of Ghostscript's ICC folder is installed.
inline bool ghostscript_profiles_present(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!outside_file_present(std::string("/usr/share/color/icc/ghostscript/") + name))
      return false;
  return true;
}

// For one row of a table: false when the file is missing, which fails the
// test in CI; elsewhere the row is passed over.
inline bool outside_file_usable(const std::string& path) {
  if (outside_file_present(path)) return true;
  if (outside_data_required()) ADD_FAILURE() << path << " is not installed (required in CI)";
  return false;
}

}  // namespace tw_test

// Ends the test when `present` is false: a failure in CI, a skip elsewhere.
// `what` names the missing data and may be a chain of `<<` operands.
#define TW_REQUIRE_OUTSIDE_DATA(present, what)                                     \
  do {                                                                             \
    if (!(present)) {                                                              \
      if (tw_test::outside_data_required()) FAIL() << what << " (required in CI)"; \
      GTEST_SKIP() << what << " (a failure when CI=true)";                         \
    }                                                                              \
  } while (0)

#endif
