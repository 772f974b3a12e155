// Writer primitives for callers that build streams themselves: one command
// at a time (PutCmd) and a whole all-zero band (FillBlank).
#include "vasp_format.h"

namespace bandpack {
namespace {

// Appends `length` (<= 12) bits to the caller's writer and stores every byte
// that completes. Pending bits stay left-aligned from bit 31; with at most 7
// pending, 7 + 12 bits always fit.
void append(BitWriter *w, uint32_t value, int length) {
  w->acc |= value << (32 - w->bits - length);
  w->bits += length;
  while (w->bits >= 8) {
    *w->out++ = uint8_t(w->acc >> 24) ^ kMask;
    w->acc <<= 8;
    w->bits -= 8;
  }
}

void append(BitWriter *w, Code c) { append(w, c.value, c.length); }

// Stores the pending bits completed with zeros, then pads the band to a
// multiple of 4 bytes counted from start.
void end_unit(BitWriter *w, uint8_t *start, int end_cmd) {
  append(w, kCommandCode[end_cmd]);
  if (w->bits > 0) {
    *w->out++ = uint8_t(w->acc >> 24) ^ kMask;
    w->acc = 0;
    w->bits = 0;
  }
  w->out = pad_to_word(start, w->out);
}

}  // namespace
}  // namespace bandpack

using namespace bandpack;

BANDPACK_API int PutCmd(BitWriter *w, int cmd, int count, int reserved) {
  (void)reserved;
  if (!w || !w->out || cmd < 0 || cmd > CMD_END_MARK) return -1;
  if (w->bits < 0 || w->bits > 7) return -1;
  if (takes_count(cmd)) {
    if (count < 0 || count > kMaxRun) return -1;
    int high = count >> 7, low = count & 127;
    if (high > 0) {
      append(w, kCommandCode[CMD_LONG_RUN]);
      append(w, kCountCode.code[high]);
    }
    append(w, kCommandCode[cmd]);
    append(w, kCountCode.code[low]);
    return 0;
  }
  if (cmd == CMD_CACHE) {
    if (count < 0 || count > 15) return -1;
    append(w, kCommandCode[cmd]);
    append(w, uint32_t(count), 4);
    return 0;
  }
  if (cmd == CMD_LITERAL) {
    if (count < 0 || count > 255) return -1;
    append(w, kCommandCode[cmd]);
    append(w, uint32_t(~count) & 0xFF, 8);
    return 0;
  }
  append(w, kCommandCode[cmd]);
  return 0;
}

BANDPACK_API int FillBlank(uint8_t *dst, int lineBytes, int lines) {
  // At most 5 bytes a line (33 bits rounded up) keeps the byte count in range.
  if (!dst || lines < 1 || lines > (0x7fffffff - 64) / 5 || lineBytes < 1 ||
      lineBytes > kMaxRun)
    return 0;
  BitWriter w = {0, 0, dst, 0};
  PutCmd(&w, CMD_ZERO, 0, 0);
  // The rest of line 0 repeats that zero through same-line distance 1, and
  // every further line copies the line above.
  PutCmd(&w, CMD_COPY_LEFT, lineBytes - 1, 0);
  for (int k = 1; k < lines; ++k) PutCmd(&w, CMD_COPY_UP, lineBytes, 0);
  end_unit(&w, dst, CMD_END_BAND);
  end_unit(&w, dst, CMD_END_MARK);
  return int(w.out - dst);
}
