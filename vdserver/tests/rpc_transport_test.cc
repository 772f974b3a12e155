// The transport over real pipes: packet lengths and padding of what the
// server sends, send-buffer growth, and packets that arrive in pieces.
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace
}  // namespace vdserver
