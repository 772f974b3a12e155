// Packet framing and the bounds-checked reader of one request packet.
//
// Pure functions over byte spans: no descriptors, no allocation. The
// transport frames packets in its receive buffer with frame_packet() and
// hands the stubs a PacketReader over exactly one packet, so no item can be
// read from the bytes of the next packet or from beyond the received data.
#ifndef VDSERVER_RPC_CODEC_H
#define VDSERVER_RPC_CODEC_H

#include <cstddef>
#include <cstdint>

#include "opvp_procs.h"

namespace vdserver {

// Packet layout: u32 length of the rest, u32 sequence, i32 code, body.
constexpr uint32_t kLengthWordBytes = 4;
constexpr uint32_t kPacketHeaderBytes = 12;
constexpr uint32_t kCodeOffset = 8;

// Largest packet accepted, length word included. A DrawImage of a whole
// A4 page at 600 dpi in 8-bit gray is about 35 MB, and a raster band is far
// smaller; the cap only stops a peer from making the server allocate
// gigabytes (or wrap 32-bit sizes) with one length word.
constexpr uint32_t kMaxPacketBytes = 64u << 20;

// Array item tags.
constexpr uint8_t kArrayTagData = 0;
constexpr uint8_t kArrayTagNull = 2;

enum class FrameStatus { kNeedMore, kComplete, kMalformed };

struct Frame {
  FrameStatus status;
  uint32_t total;    // whole packet, length word included (valid once the length word is in)
  uint32_t missing;  // bytes still to receive when kNeedMore
};

// Judges the bytes at the start of a packet. A length word below 8 (no room
// for sequence and code), not a multiple of 4 (later packets would lose
// their alignment) or above the cap is malformed.
Frame frame_packet(const uint8_t* bytes, size_t available);

inline uint32_t round_up4(uint32_t n) { return (n + 3u) & ~3u; }

// Reads the items of one packet. Every getter returns false instead of
// reading past the packet; positions are offsets from the packet start, so
// array alignment is relative to it. Arrays and strings are returned as
// pointers into the packet.
class PacketReader {
 public:
  PacketReader(uint8_t* packet, uint32_t size, uint32_t position)
      : packet_(packet), size_(size), position_(position <= size ? position : size) {}

  uint32_t position() const { return position_; }
  uint32_t remaining() const { return size_ - position_; }
  const uint8_t* packet() const { return packet_; }
  uint32_t size() const { return size_; }

  bool get_bytes(void* destination, uint32_t n);
  bool get_word(int32_t* word);
  bool skip(uint32_t n);

  // An array of exactly `bytes` bytes: tag 0 gives the data, tag 2 a null
  // pointer, which is accepted only when no bytes were announced (a null
  // array with a count would send the procedure through a null pointer).
  bool get_array(uint32_t bytes, void** data);

  // An array of count elements of elem_bytes each; a negative count is
  // refused and the count is checked against the packet before multiplying.
  bool get_counted_array(int32_t count, uint32_t elem_bytes, void** data);

  // An array whose length the wire does not carry: the pointer, and how many
  // bytes of the packet lie from it to the packet end. The position stays at
  // the start of the data. A null array gives null and 0.
  bool get_open_array(void** data, uint32_t* available);

  // A NUL-terminated text whose terminator must lie inside the packet.
  bool get_string(char** text);

  // Brush: colour space, 4 colour words, origin, pattern-absent flag, then
  // (flag 0) the pattern array. The pattern's four header words must be in
  // the packet and so must its pitch x height data bytes.
  bool get_brush(OpvpBrush* brush);

  // PolygonPath arguments after the context: the polygon count, the vertex
  // counts, and the point list, which must hold sum(vertex counts) points.
  bool get_polygons(int32_t* count, int32_t** vertex_counts, OpvpPoint** points);

 private:
  bool get_tag(uint8_t* tag);
  bool align4();

  uint8_t* packet_;
  uint32_t size_;
  uint32_t position_;
};

}  // namespace vdserver

#endif
