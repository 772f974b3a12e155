/*
 * Frames packets in a receive buffer and reads the items of one packet with bounds checks.
 * frame_packet reads the leading length word, rejects lengths that are too short, unaligned or
 * above the cap, and reports how many bytes are still missing; once a packet is complete, a
 * PacketReader is built over it. Every getter checks against size_ before it moves position_. The
 * array, string, brush and polygon getters return pointers into the packet buffer, not copies, so
 * those results are usable only while that buffer lives.
 */
#include "rpc_codec.h"

#include <cstring>

namespace vdserver {

// Before the length word is complete the total is unknown: with 2 bytes available this returns
// total 0 and missing 2.
Frame frame_packet(const uint8_t* bytes, size_t available) {
  if (available < kLengthWordBytes) {
    return {FrameStatus::kNeedMore, 0, static_cast<uint32_t>(kLengthWordBytes - available)};
  }
  uint32_t length;
  std::memcpy(&length, bytes, sizeof length);
  // The length counts only the bytes after the length word, so its minimum is 8 (sequence and
  // code); length 8 gives a 12-byte packet with an empty body.
  if (length < kPacketHeaderBytes - kLengthWordBytes || length % 4 != 0 ||
      length > kMaxPacketBytes - kLengthWordBytes) {
    return {FrameStatus::kMalformed, 0, 0};
  }
  const uint32_t total = length + kLengthWordBytes;  // no overflow: length is capped
  if (available < total) {
    // Example: length 20 with 10 bytes available gives total 24 and missing 14.
    return {FrameStatus::kNeedMore, total, static_cast<uint32_t>(total - available)};
  }
  return {FrameStatus::kComplete, total, 0};
}

bool PacketReader::get_bytes(void* destination, uint32_t n) {
  if (n > remaining()) return false;
  std::memcpy(destination, packet_ + position_, n);
  position_ += n;
  return true;
}

bool PacketReader::get_word(int32_t* word) { return get_bytes(word, sizeof *word); }

bool PacketReader::skip(uint32_t n) {
  if (n > remaining()) return false;
  position_ += n;
  return true;
}

bool PacketReader::get_tag(uint8_t* tag) { return get_bytes(tag, 1); }

bool PacketReader::align4() {
  // Packets are multiples of 4 long, so the aligned position never passes
  // size_ by more than the packet holds; check anyway.
  const uint32_t aligned = round_up4(position_);
  if (aligned > size_) return false;
  position_ = aligned;
  return true;
}

bool PacketReader::get_array(uint32_t bytes, void** data) {
  *data = nullptr;
  uint8_t tag;
  if (!get_tag(&tag)) return false;
  // A null array consumes only its tag byte and adds no padding.
  if (tag == kArrayTagNull) return bytes == 0;
  // The data starts at the next 4-aligned offset after the tag: a tag at offset 12 puts the data
  // at 16.
  if (tag != kArrayTagData || !align4() || bytes > remaining()) return false;
  *data = packet_ + position_;
  position_ += bytes;
  return true;
}

bool PacketReader::get_counted_array(int32_t count, uint32_t elem_bytes, void** data) {
  *data = nullptr;
  if (count < 0) return false;
  // The packet is at most kMaxPacketBytes long, so a count that passes this
  // test multiplies without overflow even in 32 bits.
  if (elem_bytes != 0 && static_cast<uint32_t>(count) > size_ / elem_bytes) return false;
  return get_array(static_cast<uint32_t>(count) * elem_bytes, data);
}

bool PacketReader::get_open_array(void** data, uint32_t* available) {
  *data = nullptr;
  *available = 0;
  uint8_t tag;
  if (!get_tag(&tag)) return false;
  if (tag == kArrayTagNull) return true;
  if (tag != kArrayTagData || !align4()) return false;
  *data = packet_ + position_;
  *available = remaining();
  return true;
}

bool PacketReader::get_string(char** text) {
  *text = nullptr;
  uint8_t tag;
  if (!get_tag(&tag)) return false;
  if (tag == kArrayTagNull) return true;
  if (tag != kArrayTagData || !align4()) return false;
  const void* nul = std::memchr(packet_ + position_, 0, remaining());
  if (nul == nullptr) return false;
  *text = reinterpret_cast<char*>(packet_ + position_);
  // The position moves just past the NUL and is left unaligned; the next array realigns itself
  // after its tag.
  position_ = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - packet_) + 1;
  return true;
}

bool PacketReader::get_brush(OpvpBrush* brush) {
  *brush = OpvpBrush{};
  int32_t pattern_absent;
  if (!get_word(&brush->color_space)) return false;
  for (int32_t& c : brush->color) {
    if (!get_word(&c)) return false;
  }
  if (!get_word(&brush->x_origin) || !get_word(&brush->y_origin) || !get_word(&pattern_absent)) {
    return false;
  }
  // A non-zero flag means no pattern array follows, so pattern stays null from the reset above.
  if (pattern_absent != 0) return true;
  void* data;
  uint32_t available;
  if (!get_open_array(&data, &available)) return false;
  if (data == nullptr) return true;
  OpvpBrushData header;
  if (available < sizeof header) return false;
  std::memcpy(&header, data, sizeof header);
  // Negative sizes are refused here, because the unsigned casts below would turn -1 into about 4
  // billion.
  if (header.pitch < 0 || header.height < 0) return false;
  const uint64_t pattern_bytes =
      uint64_t{sizeof header} + uint64_t(uint32_t(header.pitch)) * uint32_t(header.height);
  if (pattern_bytes > available) return false;
  // The cast cannot truncate, because pattern_bytes is no larger than available, which is a 32-bit
  // value.
  position_ += static_cast<uint32_t>(pattern_bytes);
  brush->pattern = static_cast<const OpvpBrushData*>(data);
  return true;
}

bool PacketReader::get_polygons(int32_t* count, int32_t** vertex_counts, OpvpPoint** points) {
  void* counts_data;
  if (!get_word(count) || !get_counted_array(*count, 4, &counts_data)) return false;
  *vertex_counts = static_cast<int32_t*>(counts_data);
  uint64_t point_count = 0;  // at most 2^31 counts of 2^31 each: fits in 64 bits
  for (int32_t i = 0; i < *count; ++i) {
    int32_t n;
    std::memcpy(&n, static_cast<uint8_t*>(counts_data) + 4 * size_t(i), sizeof n);
    // A negative vertex count is refused, so the sum counts only real points.
    if (n < 0) return false;
    point_count += uint32_t(n);
  }
  void* point_data;
  uint32_t available;
  if (!get_open_array(&point_data, &available)) return false;
  if (point_count * sizeof(OpvpPoint) > available) return false;
  // A null point list passes only when the counts add up to zero points, for example when there
  // are no polygons.
  if (point_data == nullptr && point_count != 0) return false;
  // This advance is needed because get_open_array leaves the position at the start of the point
  // data.
  position_ += static_cast<uint32_t>(point_count * sizeof(OpvpPoint));
  *points = static_cast<OpvpPoint*>(point_data);
  return true;
}

}  // namespace vdserver
