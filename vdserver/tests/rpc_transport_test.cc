// The transport over real pipes: packet lengths and padding of what the
// server sends, send-buffer growth, packets that arrive in pieces, and a
// wait for room to send that fails.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "rpc_transport.h"

namespace vdserver {
namespace {

struct Pipes {
  int to_server[2];
  int from_server[2];
  RpcContext* context = nullptr;
  Pipes() {
    EXPECT_EQ(pipe(to_server), 0);
    EXPECT_EQ(pipe(from_server), 0);
    context = oprpc_init(to_server[0], from_server[1]);
  }
  ~Pipes() {
    oprpc_free(context);
    for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) close(fd);
  }
  std::vector<uint8_t> read_sent(size_t n) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = read(from_server[0], out.data() + got, n - got);
      if (r <= 0) break;
      got += size_t(r);
    }
    out.resize(got);
    return out;
  }
};

uint32_t word_at(const std::vector<uint8_t>& v, size_t offset) {
  uint32_t w;
  std::memcpy(&w, v.data() + offset, 4);
  return w;
}

TEST(RpcTransport, PadsPacketsAndGrowsTheSendBufferExactly) {
  Pipes p;
  ASSERT_NE(p.context, nullptr);
  // 12 bytes of header and one byte: sent as 16 bytes, length word 12.
  ASSERT_EQ(oprpc_putPktHeader(p.context, -1, 5), 1);
  const uint8_t one = 0x7F;
  ASSERT_EQ(oprpc_putBytes(p.context, &one, 1), 0);
  ASSERT_EQ(oprpc_putPktEnd(p.context), 0);
  // A reply larger than the initial 1024 bytes: header, tag, 3 pad bytes, data.
  std::vector<uint8_t> big(3000, 0x42);
  ASSERT_EQ(oprpc_putPktHeader(p.context, 77, 9), 77);
  ASSERT_EQ(oprpc_putArray(p.context, big.data(), uint32_t(big.size())), 0);
  ASSERT_EQ(oprpc_putPktEnd(p.context), 0);
  ASSERT_EQ(oprpc_flush(p.context), 0);
  EXPECT_EQ(p.context->send.capacity, 12u + 4u + 3000u) << "grown to exactly the packet being built";

  const std::vector<uint8_t> sent = p.read_sent(16 + 3016);
  ASSERT_EQ(sent.size(), 16u + 3016u);
  EXPECT_EQ(word_at(sent, 0), 12u);
  EXPECT_EQ(word_at(sent, 4), 1u) << "automatic sequence numbers start at 1";
  EXPECT_EQ(sent[12], 0x7F);
  EXPECT_EQ(sent[13] | sent[14] | sent[15], 0) << "padding is zeroed";
  EXPECT_EQ(word_at(sent, 16), 3012u);
  EXPECT_EQ(word_at(sent, 20), 77u);
  EXPECT_EQ(sent[28], 0) << "array tag";
  EXPECT_EQ(sent[29] | sent[30] | sent[31], 0) << "alignment bytes are zeroed";
  EXPECT_EQ(sent[32], 0x42);
  EXPECT_EQ(sent.back(), 0x42);
}

TEST(RpcTransport, WaitsForPacketsThatArriveInPieces) {
  Pipes p;
  ASSERT_NE(p.context, nullptr);
  // Two packets; the second one larger than the receive buffer.
  std::vector<uint8_t> stream;
  auto put = [&](uint32_t w) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
    stream.insert(stream.end(), b, b + 4);
  };
  put(12), put(3), put(25), put(42);
  put(8 + 2000), put(4), put(59);
  stream.resize(stream.size() + 2000, 0x11);
  const size_t cut = 22;  // inside the second packet's header
  ASSERT_EQ(write(p.to_server[1], stream.data(), cut), ssize_t(cut));
  EXPECT_EQ(oprpc_tryGetPkt(p.context), 3);
  int32_t code, context;
  ASSERT_EQ(oprpc_getBytes(p.context, &code, 4), 0);
  ASSERT_EQ(oprpc_getBytes(p.context, &context, 4), 0);
  EXPECT_EQ(code, 25);
  EXPECT_EQ(context, 42);
  EXPECT_EQ(oprpc_getBytes(p.context, &context, 4), -1) << "no reading past the packet";
  ASSERT_EQ(oprpc_nextPkt(p.context), 0);
  EXPECT_EQ(oprpc_tryGetPkt(p.context), 0) << "second packet incomplete";
  ASSERT_EQ(write(p.to_server[1], stream.data() + cut, stream.size() - cut), ssize_t(stream.size() - cut));
  EXPECT_EQ(oprpc_getPkt(p.context), 4);
  ASSERT_EQ(oprpc_getBytes(p.context, &code, 4), 0);
  EXPECT_EQ(code, 59);
  void* data;
  EXPECT_EQ(oprpc_getArray(p.context, &data, -1), -1) << "0x11 is not a tag";
  ASSERT_EQ(oprpc_nextPkt(p.context), 0);
  close(p.to_server[1]);
  p.to_server[1] = -1;
  EXPECT_EQ(oprpc_getPkt(p.context), -1) << "end of input";
}

TEST(RpcTransport, TakesWhatAStreamingClientSentInOneRead) {
  Pipes p;
  ASSERT_NE(p.context, nullptr);
  // 300 requests of 16 bytes sent at once, as a client that queues requests
  // without replies does. The first read fills the kilobyte block; from
  // then on the block has a pipe's room and one read takes all the rest.
  constexpr uint32_t kRequests = 300;
  std::vector<uint8_t> stream;
  for (uint32_t i = 0; i < kRequests; ++i) {
    const uint32_t packet[4] = {12, i, 25, 42};
    const uint8_t* b = reinterpret_cast<const uint8_t*>(packet);
    stream.insert(stream.end(), b, b + sizeof packet);
  }
  ASSERT_EQ(write(p.to_server[1], stream.data(), stream.size()), ssize_t(stream.size()));
  int reads = 0;
  for (uint32_t i = 0; i < kRequests; ++i) {
    const RpcBuffer& b = p.context->receive;
    const uint32_t before = b.tail - b.head;
    ASSERT_EQ(oprpc_getPkt(p.context), int(i));
    if (b.tail - b.packet > before) ++reads;
    int32_t code, context;
    ASSERT_EQ(oprpc_getBytes(p.context, &code, 4), 0);
    ASSERT_EQ(oprpc_getBytes(p.context, &context, 4), 0);
    EXPECT_EQ(code, 25);
    EXPECT_EQ(context, 42);
    ASSERT_EQ(oprpc_nextPkt(p.context), 0);
  }
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(p.context->receive.capacity, kStreamingReceiveBytes);
}

// Runs `body` in a child process and gives its exit status, or -1 when it
// did not end within `seconds` (it is killed then): a loop that never ends
// must fail the test, not hang it.
int exit_status_within(double seconds, int (*body)()) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  if (child < 0) return -2;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9 > seconds) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    usleep(10000);
  }
}

// Once a stop is armed, a reply to a full output is written after a wait
// for room. When that wait fails, the flush must fail at once, whatever
// errno a call before it left behind (here EINTR, which would mean "try
// again"), and keep the reply: once the output takes data again, it goes
// out whole.
TEST(RpcTransport, AFailedWaitForRoomFailsTheFlushAndKeepsTheReply) {
  struct Row {
    const char* why;
    int (*body)();
  };
  static const std::atomic<int> flag_down{0};
  static const uint32_t kReply[3] = {8, 61, 25};
  // The reply queued behind a full output, a stale EINTR, one flush.
  static int (*const queue_and_flush)(Pipes&) = [](Pipes& p) {
    if (oprpc_putPktHeader(p.context, int32_t(kReply[1]), int32_t(kReply[2])) < 0 || oprpc_putPktEnd(p.context) != 0) {
      return 10;
    }
    errno = EINTR;
    return oprpc_flush(p.context) == -1 ? 0 : 11;
  };
  const Row rows[] = {
      {"the stop pipe is readable while the stop flag is down",
       [] {
         Pipes p;
         int stop[2];
         if (p.context == nullptr || pipe(stop) != 0 || write(stop[1], "x", 1) != 1) return 20;
         fcntl(p.from_server[1], F_SETFL, O_NONBLOCK);
         static char filler[65536];
         while (write(p.from_server[1], filler, sizeof filler) > 0 || write(p.from_server[1], filler, 1) > 0) {
         }
         fcntl(p.from_server[1], F_SETFL, 0);
         rpc_arm_stop(p.context, &flag_down, stop[0]);
         if (const int failed = queue_and_flush(p)) return failed;
         // The output drained and the stop pipe quiet: the kept reply goes.
         char byte;
         if (read(stop[0], &byte, 1) != 1) return 21;
         fcntl(p.from_server[0], F_SETFL, O_NONBLOCK);
         while (read(p.from_server[0], filler, sizeof filler) > 0) {
         }
         fcntl(p.from_server[0], F_SETFL, 0);
         if (oprpc_flush(p.context) != 0) return 22;
         const std::vector<uint8_t> sent = p.read_sent(sizeof kReply);
         return sent.size() == sizeof kReply && std::memcmp(sent.data(), kReply, sizeof kReply) == 0 ? 0 : 23;
       }},
      {"the output descriptor is closed (poll answers POLLNVAL)",
       [] {
         Pipes p;
         int stop[2];
         if (p.context == nullptr || pipe(stop) != 0) return 20;
         rpc_arm_stop(p.context, &flag_down, stop[0]);
         close(p.from_server[1]);
         p.from_server[1] = -1;
         return queue_and_flush(p);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(exit_status_within(5.0, row.body), 0) << "-1: the flush never returned; 10..23: the step that failed";
  }
}

// The server's writes must fail with EPIPE, not raise SIGPIPE, whatever a
// plug-in set its disposition to; and the signal they raised must not be
// left pending for the next time the mask lets it through.
TEST(RpcTransport, AWriteToAClosedPipeRaisesNoSignal) {
  const auto body = []() -> int {
    signal(SIGPIPE, SIG_DFL);
    int ends[2];
    if (pipe(ends) != 0) return 10;
    close(ends[0]);
    const char byte = 1;
    if (write_without_sigpipe(ends[1], &byte, 1) != -1 || errno != EPIPE) return 11;
    sigset_t pending;
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE)) return 12;
    // The mask the write found is the one it leaves.
    sigset_t mask;
    if (pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0 || sigismember(&mask, SIGPIPE)) return 13;
    return 0;
  };
  EXPECT_EQ(exit_status_within(5.0, body), 0) << "-3: ended by a signal; 10..13: the step that failed";
}

}  // namespace
}  // namespace vdserver
