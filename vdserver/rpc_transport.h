// Framing, buffering, sending and receiving of packets over the two pipe
// descriptors the client hands the server.
//
// Receiving: oprpc_getPkt() flushes pending replies, waits until one whole
// packet is in the receive buffer and makes it current; the argument
// readers then work inside that packet only (nothing they do can wait for
// more data or move the buffer), and oprpc_nextPkt() steps past it.
// Sending: replies are built in the send buffer and written when the server
// is about to wait for input, or when a put lacks room.
#ifndef VDSERVER_RPC_TRANSPORT_H
#define VDSERVER_RPC_TRANSPORT_H

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "rpc_codec.h"

namespace vdserver {

constexpr uint32_t kInitialBufferBytes = 1024;
// What the receive block grows to once a read fills it: the capacity of a
// pipe, so one read can take everything a streaming client has sent.
constexpr uint32_t kStreamingReceiveBytes = 64 * 1024;

// One direction's byte block. Receive: head = start of the next unconsumed
// packet, tail = end of received data, packet = start of the current packet,
// cursor = read position. Send: head = first byte not yet written, tail =
// end of completed packets, packet = start of the packet being built,
// cursor = write position. Blocks grow to exactly the size needed and never
// shrink; the receive block also grows to kStreamingReceiveBytes once a read
// fills it.
struct RpcBuffer {
  uint8_t* bytes;
  uint32_t capacity;
  uint32_t head;
  uint32_t tail;
  uint32_t packet;
  uint32_t cursor;
};

struct RpcContext {
  int input_fd;
  int output_fd;
  RpcBuffer receive;
  RpcBuffer send;
  int32_t next_sequence;  // automatic sequence numbers start at 1
  // Set once a SIGTERM handler is installed: the flag it raises, and the
  // read end of a pipe it writes a byte to. Every wait polls that pipe too,
  // so a signal that arrives between the flag test and the wait still ends
  // the wait, with no signal mask to change around each one.
  const std::atomic<int>* stop_flag;
  int stop_fd;
  // The output is a socket (sent to with MSG_DONTWAIT) rather than a pipe,
  // terminal or file (written after a wait, at most PIPE_BUF bytes a time).
  bool output_is_socket;
};

// Result of waiting for input, or for room to send, when a stop was
// requested.
constexpr int kRpcStopped = -2;

}  // namespace vdserver

using vdserver::RpcContext;

// Every function returns 0 (or the value stated) on success, -1 on failure.
// oprpc_init sets the input descriptor's status flags to O_NONBLOCK alone;
// they belong to its open file description, so every copy of the input
// (the output too, when one socket serves both ways) sees the change. The
// output's flags are not touched.
RpcContext* oprpc_init(int input_fd, int output_fd);
void oprpc_free(RpcContext* context);

int oprpc_putPktHeader(RpcContext* context, int32_t sequence, int32_t code);
int oprpc_putBytes(RpcContext* context, const void* source, uint32_t n);
int oprpc_putArray(RpcContext* context, const void* data, uint32_t n);
int oprpc_putPktEnd(RpcContext* context);
int oprpc_putError(RpcContext* context, int32_t sequence, int32_t error_value, int32_t request);
int oprpc_flush(RpcContext* context);
int oprpc_sendReserve(RpcContext* context, uint32_t n);

// Returns the sequence number (which the caller cannot tell from -1 when the
// client chose 0xffffffff; the server loop uses vdserver::rpc_receive()).
int oprpc_getPkt(RpcContext* context);
int oprpc_getBytes(RpcContext* context, void* destination, uint32_t n);
// n >= 0: an array of exactly n bytes; n < 0: an array of unknown length,
// the read position stays at the start of its data.
int oprpc_getArray(RpcContext* context, void** data, int32_t n);
int oprpc_getString(RpcContext* context, char** text);
int oprpc_nextPkt(RpcContext* context);
int oprpc_fill(RpcContext* context, uint32_t n, bool blocking);

// For a polling client: 0 when the packet has not fully arrived yet.
int oprpc_tryGetPkt(RpcContext* context);
int oprpc_tryGetBytes(RpcContext* context, void* destination, uint32_t n);
int oprpc_skip(RpcContext* context, uint32_t n);

namespace vdserver {

// Receives the next packet: 1 with the sequence word, 0 when not blocking
// and the packet is not complete, kRpcStopped, or -1.
int rpc_receive(RpcContext* context, bool blocking, uint32_t* sequence);

// Reader over the current packet, starting at the read position; and the
// way back (the stubs read through a local reader).
PacketReader rpc_packet_reader(RpcContext* context);
void rpc_set_read_position(RpcContext* context, const PacketReader& reader);

// Starts a reply carrying exactly this sequence number.
int rpc_put_header(RpcContext* context, uint32_t sequence, int32_t code);
int rpc_put_word(RpcContext* context, int32_t word);

// write(2) that never raises SIGPIPE, whatever its disposition: plug-ins
// run in the server's process and may set SIGPIPE to its default or to a
// handler of their own, while the server's writes must fail with EPIPE.
// Sockets are sent to with MSG_NOSIGNAL instead.
ssize_t write_without_sigpipe(int fd, const void* bytes, size_t n);

// Every message the server prints itself goes to standard error through
// here, written the way the server's pipe writes are: a reader that has
// gone loses the message, and never ends the server with SIGPIPE, whatever
// disposition a plug-in gave it. The text is formatted first and written
// whole, retried after a signal.
void write_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_message_v(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Arms the stop flag: from now on waits also end when stop_fd turns
// readable and return kRpcStopped once *flag is set, and replies are
// written without blocking (a full output is waited for like input). The
// output descriptor's status flags are left alone: the client may share
// them.
void rpc_arm_stop(RpcContext* context, const std::atomic<int>* flag, int stop_fd);

}  // namespace vdserver

#endif
