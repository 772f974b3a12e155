// Device I/O: one device node behind a handle and a table of functions.
#include "vkiolib.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vkiolib {
namespace {

constexpr int kOpenAttempts = 6;
constexpr useconds_t kBusyWaitUs = 100000;  // 100 ms between attempts
constexpr int kNoDescriptor = -1;

// The result of one read or write system call.
int io_result(ssize_t n) {
  if (n >= 0) return int(n);
  return errno == EINTR ? VKIO_INTERRUPTED : VKIO_ERROR;
}

// Opens read-write, retrying while the node reports busy; -1 when it stays
// busy or fails otherwise.
int open_with_retries(const char *path) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = open(path, O_RDWR);
    if (fd >= 0) return fd;
    if (errno != EBUSY) return -1;
    usleep(kBusyWaitUs);
  }
  return -1;
}

// A zero-filled heap copy of path; null when it cannot be allocated.
char *copy_path(const char *path) {
  size_t size = strlen(path) + 1;
  char *copy = static_cast<char *>(malloc(size));
  if (copy) {
    memset(copy, 0, size);
    memcpy(copy, path, size - 1);
  }
  return copy;
}

// Gives up the handle's descriptor and path copy.
void release(IoHandle *handle) {
  if (handle->fd != kNoDescriptor) close(handle->fd);
  handle->fd = kNoDescriptor;
  free(handle->path);
  handle->path = nullptr;
}

}  // namespace
}  // namespace vkiolib

using namespace vkiolib;

VKIOLIB_API IoHandle *vkiolibCreate(IoFuncs *table) {
  if (!table) return nullptr;
  IoHandle *handle = static_cast<IoHandle *>(calloc(1, sizeof(IoHandle)));
  if (!handle) return nullptr;
  handle->fd = kNoDescriptor;
  table->Destroy = vkiolibDestroy;
  table->Open = vkiolibOpen;
  table->Close = vkiolibClose;
  table->Read = vkiolibRead;
  table->Write = vkiolibWrite;
  table->Control = nullptr;
  return handle;
}

VKIOLIB_API void vkiolibDestroy(IoHandle *handle) {
  if (!handle) return;
  free(handle->path);
  free(handle);
}

VKIOLIB_API int vkiolibOpen(IoHandle *handle, const char *path) {
  if (!handle) return VKIO_ERROR;
  if (!path) return VKIO_OPEN_FAILED;
  // Reopening: the old node goes first, also so that a node that admits one
  // opener at a time can be opened again.
  release(handle);
  int fd = open_with_retries(path);
  if (fd < 0) return VKIO_OPEN_FAILED;
  handle->fd = fd;
  handle->path = copy_path(path);
  return VKIO_OK;
}

VKIOLIB_API int vkiolibClose(IoHandle *handle) {
  if (!handle || handle->fd == kNoDescriptor) return VKIO_ERROR;
  int result = close(handle->fd);
  // Whatever close says, the descriptor is gone (POSIX leaves it
  // unspecified after EINTR; Linux always releases it).
  handle->fd = kNoDescriptor;
  return result == 0 ? VKIO_OK : VKIO_ERROR;
}

VKIOLIB_API int vkiolibRead(IoHandle *handle, void *buffer, int size) {
  if (!handle || handle->fd == kNoDescriptor || size < 0) return VKIO_ERROR;
  return io_result(read(handle->fd, buffer, size_t(size)));
}

VKIOLIB_API int vkiolibWrite(IoHandle *handle, const void *data, int size) {
  if (!handle || handle->fd == kNoDescriptor || size < 0) return VKIO_ERROR;
  return io_result(write(handle->fd, data, size_t(size)));
}

VKIOLIB_API int vkiolibControl(IoHandle *handle, int request, void *arg) {
  (void)handle;
  (void)request;
  (void)arg;
  return VKIO_ERROR;
}
