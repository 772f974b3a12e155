#include "rpc_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vdserver {
namespace {

bool buffer_init(RpcBuffer* buffer) {
  *buffer = RpcBuffer{};
  buffer->bytes = static_cast<uint8_t*>(std::malloc(kInitialBufferBytes));
  if (buffer->bytes == nullptr) return false;
  buffer->capacity = kInitialBufferBytes;
  return true;
}

// Moves [from, tail) of the block to offset 0 of a block of new_capacity
// bytes (the same block when it is big enough) and shifts all offsets.
bool buffer_rebase(RpcBuffer* b, uint32_t from, uint32_t new_capacity) {
  const uint32_t kept = b->tail - from;
  if (new_capacity > b->capacity) {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(new_capacity));
    if (block == nullptr) return false;  // the old block stays in place
    std::memcpy(block, b->bytes + from, kept);
    std::free(b->bytes);
    b->bytes = block;
    b->capacity = new_capacity;
  } else if (from != 0) {
    std::memmove(b->bytes, b->bytes + from, kept);
  }
  b->head -= from;
  b->tail -= from;
  b->packet -= from;
  b->cursor -= from;
  return true;
}

}  // namespace

ssize_t write_without_sigpipe(int fd, const void* bytes, size_t n) {
  // Blocked, SIGPIPE stays pending on this thread instead of being acted
  // on; a write that failed with EPIPE raised it, and it is taken back
  // before the mask is, so whatever disposition a plug-in left never sees
  // it. Without EPIPE nothing of ours is pending and the mask just returns.
  sigset_t pipe_set, saved;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &saved);
  const ssize_t written = write(fd, bytes, n);
  const int write_errno = errno;
  if (written < 0 && write_errno == EPIPE) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = write_errno;
  return written;
}

void write_message_v(const char* format, va_list args) {
  const int saved_errno = errno;
  char small[512];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  char* text = small;
  size_t left = length < 0 ? 0 : size_t(length);
  if (left >= sizeof small) {
    text = static_cast<char*>(std::malloc(left + 1));
    if (text != nullptr) {
      std::vsnprintf(text, left + 1, format, again);
    } else {
      text = small;  // the message cut short, rather than none
      left = sizeof small - 1;
    }
  }
  va_end(again);
  for (const char* at = text; left > 0;) {
    const ssize_t written = write_without_sigpipe(STDERR_FILENO, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    at += written;
    left -= size_t(written);
  }
  if (text != small) std::free(text);
  errno = saved_errno;
}

void write_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message_v(format, args);
  va_end(args);
}

namespace {

// Polls the descriptor for `events` until it is ready: 1 when the events
// returned include one of `wanted`, -1 when they do not, 0 when not blocking
// and it is not ready, kRpcStopped, or -1. Once a stop flag is armed, the
// stop pipe is polled too: the handler writes to it after raising the flag,
// so a signal that arrives after the flag test still ends the wait.
int wait_for(RpcContext* c, int fd, short events, short wanted, bool blocking) {
  const bool armed = c->stop_flag != nullptr;
  for (;;) {
    if (armed && c->stop_flag->load() != 0) return kRpcStopped;
    pollfd pfd[2] = {{fd, events, 0}, {c->stop_fd, POLLIN, 0}};
    const int ready = poll(pfd, armed ? 2 : 1, blocking ? -1 : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) return 0;
    // Only the stop pipe: the flag is up. Ready without a stop, the pipe
    // was broken by someone else, and waiting on it would spin.
    if (pfd[0].revents == 0) return c->stop_flag->load() != 0 ? kRpcStopped : -1;
    return (pfd[0].revents & wanted) != 0 ? 1 : -1;
  }
}

int wait_readable(RpcContext* c, bool blocking) {
  return wait_for(c, c->input_fd, POLLIN | POLLERR, POLLIN, blocking);
}

// A full output pipe is waited for like input; POLLERR or POLLHUP alone also
// ends the wait, and the write that follows reports the error.
int wait_writable(RpcContext* c) {
  const int ready = wait_for(c, c->output_fd, POLLOUT, POLLOUT | POLLERR | POLLHUP, true);
  return ready == kRpcStopped ? kRpcStopped : ready < 0 ? -1 : 0;
}

// One write of the unsent bytes that cannot block once a stop is armed,
// without O_NONBLOCK: that flag belongs to the open file description, which
// the client (or anyone the descriptor was inherited by) shares, and would
// turn their end non-blocking too. A socket is sent to with MSG_DONTWAIT. A
// pipe is waited for until it has room, and then given at most PIPE_BUF
// bytes, which a pipe with room takes whole and at once. Before a stop is
// armed a plain write may block: SIGTERM then still ends the server.
// Returns the bytes written (0 when a signal cut the write short, or when
// the output had no room and has been waited for), -1 when the output or a
// wait for it failed, or kRpcStopped. errno is judged here, right after the
// call that set it, and nowhere else.
ssize_t write_unsent(RpcContext* c, const uint8_t* bytes, uint32_t n) {
  ssize_t written;
  if (c->output_is_socket) {
    written = send(c->output_fd, bytes, n, (c->stop_flag != nullptr ? MSG_DONTWAIT : 0) | MSG_NOSIGNAL);
  } else if (c->stop_flag == nullptr) {
    written = write_without_sigpipe(c->output_fd, bytes, n);
  } else {
    const int waited = wait_writable(c);
    if (waited != 0) return waited;
    written = write_without_sigpipe(c->output_fd, bytes, n < uint32_t(PIPE_BUF) ? n : uint32_t(PIPE_BUF));
  }
  if (written >= 0) return written;
  if (errno == EINTR) return 0;
  if (errno != EAGAIN) return -1;
  return wait_writable(c);
}

// Writes the completed packets, then makes room for n more bytes after the
// packet being built: 0, -1, or kRpcStopped when a stop was requested while
// the client was not taking replies. On failure the unwritten bytes stay
// queued.
int send_reserve(RpcContext* c, uint32_t n) {
  RpcBuffer& b = c->send;
  while (b.head < b.tail) {
    const ssize_t written = write_unsent(c, b.bytes + b.head, b.tail - b.head);
    if (written < 0) return written == kRpcStopped ? kRpcStopped : -1;
    b.head += static_cast<uint32_t>(written);
  }
  b.head = b.tail = 0;
  const uint32_t partial = b.cursor - b.packet;
  if (n > UINT32_MAX - partial) return -1;
  const uint32_t size = partial + n;
  // buffer_rebase() measures what it keeps up to tail; the partial packet
  // runs to the cursor, so rebase it by hand.
  if (size > b.capacity) {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) return -1;
    if (partial != 0) std::memcpy(block, b.bytes + b.packet, partial);
    std::free(b.bytes);
    b.bytes = block;
    b.capacity = size;
  } else if (b.packet != 0 && partial != 0) {
    std::memmove(b.bytes, b.bytes + b.packet, partial);
  }
  b.packet = 0;
  b.cursor = partial;
  return 0;
}

bool send_room(RpcContext* c, uint32_t n) {
  const RpcBuffer& b = c->send;
  return b.capacity - b.cursor >= n || oprpc_sendReserve(c, n) == 0;
}

void put_raw(RpcContext* c, const void* source, uint32_t n) {
  if (n != 0) std::memcpy(c->send.bytes + c->send.cursor, source, n);
  c->send.cursor += n;
}

}  // namespace

int rpc_receive(RpcContext* c, bool blocking, uint32_t* sequence) {
  const int flushed = send_reserve(c, 0);
  if (flushed != 0) return flushed;
  RpcBuffer& b = c->receive;
  b.packet = b.cursor = b.head;
  for (;;) {
    const Frame frame = frame_packet(b.bytes + b.packet, b.tail - b.packet);
    if (frame.status == FrameStatus::kMalformed) return -1;
    if (frame.status == FrameStatus::kComplete) break;
    const int filled = oprpc_fill(c, frame.missing, blocking);
    if (filled <= 0) return filled;
  }
  std::memcpy(sequence, b.bytes + b.packet + kLengthWordBytes, sizeof *sequence);
  b.cursor = b.packet + kCodeOffset;
  return 1;
}

PacketReader rpc_packet_reader(RpcContext* c) {
  RpcBuffer& b = c->receive;
  const Frame frame = frame_packet(b.bytes + b.packet, b.tail - b.packet);
  const uint32_t size = frame.status == FrameStatus::kComplete ? frame.total : 0;
  return PacketReader(b.bytes + b.packet, size, b.cursor - b.packet);
}

void rpc_set_read_position(RpcContext* c, const PacketReader& reader) {
  c->receive.cursor = c->receive.packet + reader.position();
}

int rpc_put_header(RpcContext* c, uint32_t sequence, int32_t code) {
  RpcBuffer& b = c->send;
  b.packet = b.cursor = b.tail;
  if (!send_room(c, kPacketHeaderBytes)) return -1;
  const uint32_t placeholder = 0;
  put_raw(c, &placeholder, 4);
  put_raw(c, &sequence, 4);
  put_raw(c, &code, 4);
  return 0;
}

int rpc_put_word(RpcContext* c, int32_t word) { return oprpc_putBytes(c, &word, sizeof word); }

void rpc_arm_stop(RpcContext* c, const std::atomic<int>* flag, int stop_fd) {
  c->stop_fd = stop_fd;
  c->stop_flag = flag;
}

}  // namespace vdserver

using namespace vdserver;

RpcContext* oprpc_init(int input_fd, int output_fd) {
  RpcContext* c = new (std::nothrow) RpcContext{};
  if (c == nullptr) return nullptr;
  c->input_fd = input_fd;
  c->output_fd = output_fd;
  c->next_sequence = 1;
  c->stop_fd = -1;
  struct stat status;
  c->output_is_socket = fstat(output_fd, &status) == 0 && S_ISSOCK(status.st_mode);
  if (!buffer_init(&c->receive) || !buffer_init(&c->send) || fcntl(input_fd, F_SETFL, O_NONBLOCK) != 0) {
    oprpc_free(c);
    return nullptr;
  }
  return c;
}

void oprpc_free(RpcContext* c) {
  if (c == nullptr) return;
  std::free(c->receive.bytes);
  std::free(c->send.bytes);
  delete c;
}

int oprpc_putPktHeader(RpcContext* c, int32_t sequence, int32_t code) {
  if (sequence < 0) sequence = c->next_sequence++;
  return rpc_put_header(c, static_cast<uint32_t>(sequence), code) == 0 ? sequence : -1;
}

int oprpc_putBytes(RpcContext* c, const void* source, uint32_t n) {
  if (!send_room(c, n)) return -1;
  put_raw(c, source, n);
  return 0;
}

int oprpc_putArray(RpcContext* c, const void* data, uint32_t n) {
  const uint8_t tag = data == nullptr ? kArrayTagNull : kArrayTagData;
  if (oprpc_putBytes(c, &tag, 1) != 0) return -1;
  if (data == nullptr) return 0;
  // Alignment is relative to the packet start; the skipped bytes are zeroed
  // so that no stale buffer contents reach the client.
  const uint32_t pad = round_up4(c->send.cursor - c->send.packet) - (c->send.cursor - c->send.packet);
  if (n > UINT32_MAX - pad || !send_room(c, pad + n)) return -1;
  std::memset(c->send.bytes + c->send.cursor, 0, pad);
  c->send.cursor += pad;
  put_raw(c, data, n);
  return 0;
}

int oprpc_putPktEnd(RpcContext* c) {
  RpcBuffer& b = c->send;
  const uint32_t used = b.cursor - b.packet;
  const uint32_t pad = round_up4(used) - used;
  if (!send_room(c, pad)) return -1;
  std::memset(b.bytes + b.cursor, 0, pad);
  const uint32_t length = used + pad - kLengthWordBytes;
  std::memcpy(b.bytes + b.packet, &length, sizeof length);
  b.cursor += pad;
  b.tail = b.packet = b.cursor;
  return 0;
}

int oprpc_putError(RpcContext* c, int32_t sequence, int32_t error_value, int32_t request) {
  if (oprpc_putPktHeader(c, sequence, error_value) < 0) return -1;
  if (rpc_put_word(c, request) != 0) return -1;
  return oprpc_putPktEnd(c);
}

int oprpc_flush(RpcContext* c) { return oprpc_sendReserve(c, 0); }

int oprpc_sendReserve(RpcContext* c, uint32_t n) { return send_reserve(c, n) == 0 ? 0 : -1; }

int oprpc_getPkt(RpcContext* c) {
  uint32_t sequence;
  const int got = rpc_receive(c, true, &sequence);
  return got == 1 ? static_cast<int32_t>(sequence) : -1;
}

int oprpc_tryGetPkt(RpcContext* c) {
  uint32_t sequence;
  const int got = rpc_receive(c, false, &sequence);
  if (got == 0) return 0;
  return got == 1 ? static_cast<int32_t>(sequence) : -1;
}

int oprpc_getBytes(RpcContext* c, void* destination, uint32_t n) {
  PacketReader reader = rpc_packet_reader(c);
  if (!reader.get_bytes(destination, n)) return -1;
  rpc_set_read_position(c, reader);
  return 0;
}

// The whole packet is received before any argument is read, so the bytes a
// try-read wants are either in the packet or never will be.
int oprpc_tryGetBytes(RpcContext* c, void* destination, uint32_t n) {
  return oprpc_getBytes(c, destination, n) == 0 ? 1 : -1;
}

int oprpc_skip(RpcContext* c, uint32_t n) {
  PacketReader reader = rpc_packet_reader(c);
  if (!reader.skip(n)) return -1;
  rpc_set_read_position(c, reader);
  return 0;
}

int oprpc_getArray(RpcContext* c, void** data, int32_t n) {
  PacketReader reader = rpc_packet_reader(c);
  bool ok;
  if (n < 0) {
    uint32_t available;
    ok = reader.get_open_array(data, &available);
  } else {
    ok = reader.get_array(static_cast<uint32_t>(n), data);
  }
  if (!ok) return -1;
  rpc_set_read_position(c, reader);
  return *data == nullptr ? 2 : 0;
}

int oprpc_getString(RpcContext* c, char** text) {
  PacketReader reader = rpc_packet_reader(c);
  if (!reader.get_string(text)) return -1;
  rpc_set_read_position(c, reader);
  return 0;
}

int oprpc_nextPkt(RpcContext* c) {
  RpcBuffer& b = c->receive;
  const Frame frame = frame_packet(b.bytes + b.packet, b.tail - b.packet);
  if (frame.status != FrameStatus::kComplete) return -1;
  b.head = b.cursor = b.packet + frame.total;
  return 0;
}

int oprpc_fill(RpcContext* c, uint32_t n, bool blocking) {
  RpcBuffer& b = c->receive;
  const uint32_t kept = b.tail - b.packet;
  if (n > kMaxPacketBytes) return -1;  // framing never asks for more
  if (b.capacity < kept + n) {
    if (!buffer_rebase(&b, b.packet, kept + n)) return -1;
  } else if (b.packet != 0) {
    // The bytes kept are at most one packet, usually a few; moving them to
    // the front lets the read take the whole block rather than what is left
    // after the tail, which shrinks to one request a read.
    buffer_rebase(&b, b.packet, b.capacity);
  }
  uint32_t missing = n;
  while (missing > 0) {
    const int ready = wait_readable(c, blocking);
    if (ready <= 0) return ready;
    const uint32_t room = b.capacity - b.tail;
    const ssize_t got = read(c->input_fd, b.bytes + b.tail, room);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (got == 0) return -1;  // end of input
    b.tail += static_cast<uint32_t>(got);
    missing = static_cast<uint32_t>(got) >= missing ? 0 : missing - static_cast<uint32_t>(got);
    // A read that fills the block means the client sends faster than one
    // block a read: a pipe's worth of room takes a batch of small requests
    // in one wait and one read instead of one per kilobyte. The block keeps
    // its size when memory runs out.
    if (static_cast<uint32_t>(got) == room && b.capacity < kStreamingReceiveBytes) {
      buffer_rebase(&b, b.packet, kStreamingReceiveBytes);
    }
  }
  return 1;
}
