// The driver-server fuzz targets serve the bytes after their flag byte to
// the request loop as a client's stream: a memory file descriptor that the
// server reads to the end. Aborts when the kernel gives no such descriptor,
// so a broken harness is never mistaken for a quiet input.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline int request_stream(const char* name, const uint8_t* data, size_t size) {
  const int input = memfd_create(name, 0);
  if (input < 0) std::abort();
  for (size_t done = 1; done < size;) {
    const ssize_t n = write(input, data + done, size - done);
    if (n <= 0) std::abort();
    done += size_t(n);
  }
  lseek(input, 0, SEEK_SET);
  return input;
}
