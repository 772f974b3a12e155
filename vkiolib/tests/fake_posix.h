// Scripted stand-ins for the POSIX calls libvkiolib makes. The test
// executable defines open, read, write, close and usleep itself, so the
// library's calls land here (the executable comes first in symbol lookup).
// Paths under kFakeRoot and descriptors from kFirstFakeFd on follow the
// script; everything else goes to the real functions.
#ifndef VKIOLIB_TESTS_FAKE_POSIX_H
#define VKIOLIB_TESTS_FAKE_POSIX_H

#include <string>
#include <vector>

namespace fake_posix {

constexpr const char *kFakeRoot = "/tw-fake-device/";
constexpr int kFirstFakeFd = 900;

struct Script {
  // Opens of fake paths.
  int busy_opens = 0;   // attempts answered EBUSY before one succeeds; -1: all
  int open_errno = 0;   // non-zero: every attempt fails with this error
  int open_attempts = 0;
  int next_fd = kFirstFakeFd;
  // Sleeps, recorded instead of slept while `fake_sleep` is set.
  bool fake_sleep = true;
  std::vector<unsigned> sleeps;
  // Reads and writes on fake descriptors: the result, and errno when -1.
  long io_result = 0;
  int io_errno = 0;
  int reads = 0, writes = 0;
  int last_io_fd = -1;
  unsigned long last_io_size = 0;
  std::vector<int> closed;  // fake descriptors closed
};

Script &script();
void reset();
bool is_fake_fd(int fd);

}  // namespace fake_posix

#endif
