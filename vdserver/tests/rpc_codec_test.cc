// The packet framing and the packet reader, over packets placed against an
// unmapped page so that any read past the packet faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "rpc_codec.h"

namespace vdserver {
namespace {

// Bytes copied to the end of a readable page followed by a PROT_NONE page.
class GuardedBytes {
 public:
  // Maps two pages and makes the second one inaccessible, so the packet's last byte is the final
  // readable byte. The input must not be larger than one page.
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
    page_ = size_t(sysconf(_SC_PAGESIZE));
    base_ = static_cast<uint8_t*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + page_, page_, PROT_NONE);
    // For a 4096-byte page and 28 bytes, data starts at offset 4068, and the byte just past the
    // packet is the first byte of the guard page.
    data_ = base_ + page_ - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  // Unmaps both pages, so the data pointer is dangling once the object is gone.
  ~GuardedBytes() { munmap(base_, 2 * page_); }
  uint8_t* data() { return data_; }

 private:
  size_t page_;
  uint8_t* base_;
  uint8_t* data_;
};

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& word(int32_t w) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&w);
    v.insert(v.end(), p, p + 4);
    return *this;
  }
  Bytes& byte(uint8_t b) {
    v.push_back(b);
    return *this;
  }
  // Padding uses 0xEE rather than zero, so a padding byte never supplies the NUL that ends a
  // string and a reader cannot depend on its value.
  Bytes& pad() {
    while (v.size() % 4) v.push_back(0xEE);
    return *this;
  }
  Bytes& text(const char* t, size_t n) {
    v.insert(v.end(), t, t + n);
    return *this;
  }
  // A packet: length word, sequence 1, code; the items after it.
  static Bytes packet(int32_t code) {
    Bytes b;
    b.word(0).word(1).word(code);
    return b;
  }
  // Pads to a whole word, then stores the length of everything after the length word. For example,
  // packet(1).word(2).byte(0).pad().word(7).word(8) is 12 + 4 + 4 + 8 = 28 bytes, so its length
  // word is 24.
  std::vector<uint8_t> done() {
    pad();
    const uint32_t length = uint32_t(v.size() - 4);
    std::memcpy(v.data(), &length, 4);
    return v;
  }
};

// Only the first four bytes of the 16-byte buffer are set; available says how many of them count
// as received.
TEST(FramePacket, JudgesLengthWords) {
  struct Row {
    uint32_t length;
    size_t available;
    FrameStatus status;
    uint32_t missing;
    const char* why;
  } rows[] = {
      {8, 12, FrameStatus::kComplete, 0, "sequence and code only"},
      {8, 2, FrameStatus::kNeedMore, 2, "length word incomplete"},
      {20, 12, FrameStatus::kNeedMore, 12, "body still missing"},
      {4, 12, FrameStatus::kMalformed, 0, "no room for the code"},
      {10, 16, FrameStatus::kMalformed, 0, "not a multiple of 4"},
      {0xFFFFFFFCu, 16, FrameStatus::kMalformed, 0, "negative as a signed word"},
      {kMaxPacketBytes - 4, 12, FrameStatus::kNeedMore, kMaxPacketBytes - 12, "largest accepted"},
      {kMaxPacketBytes, 12, FrameStatus::kMalformed, 0, "above the cap"},
  };
  // missing is checked only for kNeedMore. For example, length 20 with 12 bytes received needs 24
  // in all, so 12 are missing; with 2 received, the 2 missing are the rest of the length word
  // itself.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<uint8_t> bytes(16, 0);
    std::memcpy(bytes.data(), &row.length, 4);
    const Frame f = frame_packet(bytes.data(), row.available);
    EXPECT_EQ(f.status, row.status);
    if (row.status == FrameStatus::kNeedMore) {
      EXPECT_EQ(f.missing, row.missing);
    }
  }
}

// Each row: a packet after its 12-byte header, and what one reader call on
// it must give.
enum class Op { kCounted4, kString, kBrush, kPolygons, kOpen };

TEST(PacketReader, StaysInsideThePacket) {
  struct Row {
    Op op;
    Bytes bytes;
    bool ok;
    uint32_t data_offset;  // where the data pointer lands (0: null)
    const char* why;
  };
  // The array holds six bytes including its NUL; the failing string row copies five and appends
  // three '!' bytes, so no terminator appears before the guard page.
  const char hello[] = "hello";
  // Offsets count from the packet start. The array rows put a 4-byte tag word after the count, so
  // their data lands at 12 + 4 + 4 = 20. In the wrap row, 0x40000001 times 4 overflows 32 bits to
  // 4, which the single trailing word would cover. For the brush, 12 + seven words + one word +
  // the tag word gives 48. For polygons, the count, two tags and one vertex count give 28.
  Row rows[] = {
      {Op::kCounted4, Bytes::packet(1).word(2).byte(0).pad().word(7).word(8), true, 20, "two words, aligned"},
      {Op::kCounted4, Bytes::packet(1).word(3).byte(0).pad().word(7).word(8), false, 0, "a word short"},
      {Op::kCounted4, Bytes::packet(1).word(-1).byte(0).pad(), false, 0, "negative count"},
      {Op::kCounted4, Bytes::packet(1).word(0x40000001).byte(0).pad().word(1), false, 0, "count x 4 wraps"},
      {Op::kCounted4, Bytes::packet(1).word(0).byte(2), true, 0, "empty null array"},
      {Op::kCounted4, Bytes::packet(1).word(1).byte(2).pad().word(1), false, 0, "null array with a count"},
      {Op::kCounted4, Bytes::packet(1).word(0).byte(1).pad(), false, 0, "tag 1"},
      {Op::kCounted4, Bytes::packet(1).word(0).byte(0xFF).pad(), false, 0, "tag 255"},
      {Op::kString, Bytes::packet(1).byte(0).pad().text(hello, 6), true, 16, "terminated text"},
      {Op::kString, Bytes::packet(1).byte(0).pad().text(hello, 5).byte('!').byte('!').byte('!'), false, 0,
       "no NUL up to the packet end"},
      {Op::kString, Bytes::packet(1).byte(2), true, 0, "null string"},
      {Op::kBrush, Bytes::packet(1).word(1).word(2).word(3).word(4).word(5).word(6).word(7).word(0).byte(0).pad()
                       .word(0).word(8).word(2).word(1).word(0x0101).word(0x0101),
       true, 48, "pattern of 2 rows of 1 byte"},
      {Op::kBrush, Bytes::packet(1).word(1).word(2).word(3).word(4).word(5).word(6).word(7).word(0).byte(0).pad()
                       .word(0).word(8).word(2).word(9),
       false, 0, "pattern data beyond the packet"},
      {Op::kBrush, Bytes::packet(1).word(1).word(2).word(3).word(4).word(5).word(6).word(7).word(0).byte(0).pad()
                       .word(0).word(8),
       false, 0, "pattern header cut short"},
      {Op::kBrush, Bytes::packet(1).word(1).word(2).word(3).word(4).word(5).word(6).word(7).word(1), true, 0,
       "pattern absent"},
      {Op::kPolygons, Bytes::packet(1).word(1).byte(0).pad().word(2).byte(0).pad().word(1).word(2).word(3).word(4),
       true, 28, "one polygon of two points"},
      {Op::kPolygons, Bytes::packet(1).word(1).byte(0).pad().word(3).byte(0).pad().word(1).word(2).word(3).word(4),
       false, 0, "a vertex more than the points"},
      {Op::kPolygons, Bytes::packet(1).word(1).byte(0).pad().word(-2).byte(2), false, 0, "negative vertex count"},
      {Op::kOpen, Bytes::packet(1).byte(0).pad().word(5), true, 16, "open array: data start"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<uint8_t> bytes = row.bytes.done();
    GuardedBytes guarded(bytes);
    // The reader sees the whole packet, header included, and starts right after the 12-byte
    // header.
    PacketReader r(guarded.data(), uint32_t(bytes.size()), kPacketHeaderBytes);
    void* data = nullptr;
    bool ok = false;
    switch (row.op) {
      case Op::kCounted4: {
        int32_t n;
        // The array read runs only when the count word was read, because of short-circuit
        // evaluation.
        ok = r.get_word(&n) && r.get_counted_array(n, 4, &data);
        break;
      }
      case Op::kString: {
        char* text;
        ok = r.get_string(&text);
        data = text;
        break;
      }
      case Op::kBrush: {
        OpvpBrush brush;
        ok = r.get_brush(&brush);
        // The pattern pointer is taken even on failure, but it is compared only when ok is true.
        data = const_cast<OpvpBrushData*>(brush.pattern);
        if (ok) {
          EXPECT_EQ(brush.color[3], 5);
        }
        break;
      }
      case Op::kPolygons: {
        int32_t n;
        int32_t* counts;
        OpvpPoint* points;
        ok = r.get_polygons(&n, &counts, &points);
        data = points;
        break;
      }
      case Op::kOpen: {
        uint32_t available;
        ok = r.get_open_array(&data, &available);
        EXPECT_EQ(available, 4u);
        // An open array hands back the remaining bytes without consuming them: after the tag word,
        // 16, one word is left.
        EXPECT_EQ(r.position(), 16u) << "the position stays at the data";
        break;
      }
    }
    EXPECT_EQ(ok, row.ok);
    if (ok) {
      // The offset of the data from the packet start; a null pointer counts as 0, matching the
      // rows' convention.
      EXPECT_EQ(data == nullptr ? 0u : uint32_t(static_cast<uint8_t*>(data) - guarded.data()), row.data_offset);
    }
    // This holds for failed reads too: the reader's position never passes the packet's end.
    EXPECT_LE(r.position(), bytes.size());
  }
}

}  // namespace
}  // namespace vdserver
