// A progress callback for the tests: it records every report it is given
// and answers with a value the test chooses (non-zero asks to stop).
#ifndef TW_ENGINE_FRAME_TESTS_PROGRESS_REPORTS_H
#define TW_ENGINE_FRAME_TESTS_PROGRESS_REPORTS_H

#include <vector>

struct Reports {
  std::vector<long> seen;
  long answer = 0;
};

// The callback; refcon points at the Reports.
inline long record_report(long progress, unsigned long refcon) {
  auto* reports = reinterpret_cast<Reports*>(refcon);
  reports->seen.push_back(progress);
  return reports->answer;
}

#endif
