// Definitions that interpose on the C runtime's open, read, write, close
// and usleep. This file includes none of the headers that declare them, so
// its definitions keep the plain names whatever the build's file-offset
// settings redirect them to elsewhere.
#include "fake_posix.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>

namespace fake_posix {

Script &script() {
  static Script s;
  return s;
}
void reset() { script() = Script(); }
bool is_fake_fd(int fd) { return fd >= kFirstFakeFd && fd < kFirstFakeFd + 1000; }

namespace {

template <class F>
F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool is_fake_path(const char *path) {
  return path && strncmp(path, kFakeRoot, strlen(kFakeRoot)) == 0;
}

int fake_open() {
  Script &s = script();
  ++s.open_attempts;
  if (s.open_errno) {
    errno = s.open_errno;
    return -1;
  }
  if (s.busy_opens < 0 || s.open_attempts <= s.busy_opens) {
    errno = EBUSY;
    return -1;
  }
  return s.next_fd++;
}

long fake_io(int fd, unsigned long size, int &counter) {
  Script &s = script();
  ++counter;
  s.last_io_fd = fd;
  s.last_io_size = size;
  if (s.io_result < 0) errno = s.io_errno;
  return s.io_result;
}

// O_CREAT and O_TMPFILE (Linux values) are the flags that pass a mode.
int mode_of(int flags, va_list ap) {
  return ((flags & 0100) || (flags & 020200000) == 020200000) ? va_arg(ap, int) : 0;
}

}  // namespace
}  // namespace fake_posix

using namespace fake_posix;

// Default visibility: the program must export these for the library's
// references to bind to them.
#define INTERPOSE __attribute__((visibility("default")))

extern "C" {

INTERPOSE int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_of(flags, ap);
  va_end(ap);
  if (is_fake_path(path)) return fake_open();
  return real<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

INTERPOSE int open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_of(flags, ap);
  va_end(ap);
  if (is_fake_path(path)) return fake_open();
  return real<int (*)(const char *, int, ...)>("open64")(path, flags, mode);
}

INTERPOSE ssize_t read(int fd, void *buffer, size_t size) {
  if (is_fake_fd(fd)) return fake_io(fd, size, script().reads);
  return real<ssize_t (*)(int, void *, size_t)>("read")(fd, buffer, size);
}

INTERPOSE ssize_t write(int fd, const void *data, size_t size) {
  if (is_fake_fd(fd)) return fake_io(fd, size, script().writes);
  return real<ssize_t (*)(int, const void *, size_t)>("write")(fd, data, size);
}

INTERPOSE int close(int fd) {
  if (is_fake_fd(fd)) {
    script().closed.push_back(fd);
    return 0;
  }
  return real<int (*)(int)>("close")(fd);
}

INTERPOSE int usleep(unsigned int usec) {
  if (script().fake_sleep) {
    script().sleeps.push_back(usec);
    return 0;
  }
  return real<int (*)(unsigned int)>("usleep")(usec);
}

}  // extern "C"
