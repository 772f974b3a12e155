// Every tag reader of the transform builder over one open profile, for the
// profile-store fuzz target (so that hostile profiles reach each reader)
// and the corpus tests (so that every real profile does).
#ifndef TW_TESTS_SUPPORT_READERS_EXERCISE_H
#define TW_TESTS_SUPPORT_READERS_EXERCISE_H

#include "zyl_profile.h"

namespace tw_test {

// Runs every reader, releasing whatever each hands out; the results are not
// looked at, only that each call returns and leaves nothing allocated.
void run_all_readers(zylContext* context, zylProfile* profile);

}  // namespace tw_test

#endif
