// The band decoder on arbitrary streams.
//
// Input: line width (1 byte), line count (low 6 bits of 1 byte), the 8-byte
// BandRefs, then the stream. The stream and the output sit in buffers of
// exactly their size, so any read past *srcLen or write past the last line
// is a sanitizer report. The result must be -1 or a line count within
// bounds, with *src and *srcLen describing the same position; when every
// line decodes, coding those lines again and decoding that must give them
// back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bandpack.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 10) return 0;
  const int line_bytes = data[0];
  const int lines = data[1] & 63;
  BandRefs refs;
  std::memcpy(&refs, data + 2, sizeof refs);
  const std::vector<uint8_t> stream(data + 10, data + size);

  std::vector<uint8_t> out(size_t(line_bytes) * lines);
  const uint8_t *src = stream.data();
  int left = int(stream.size());
  const int got = lVaspDecode(&src, out.data(), line_bytes, lines, &left, 0, &refs);
  check(got == -1 || (got >= 0 && got <= lines));
  check(src >= stream.data() && left >= 0 && size_t(left) <= stream.size());
  check(src + left == stream.data() + stream.size());
  if (stream.empty() || lines == 0) check(got == 0);

  if (got == lines && lines > 0) {
    std::vector<uint8_t> band(size_t(VASP_MAX_BAND_BYTES(line_bytes, lines)));
    int done = -1;
    const int n = lVaspComp(out.data(), band.data(), line_bytes, lines, int(band.size()), 0, &done, &refs);
    check(done == lines && n % 4 == 0 && n <= int(band.size()));
    band.resize(size_t(n));
    std::vector<uint8_t> again(out.size());
    const uint8_t *p = band.data();
    int len = n;
    check(lVaspDecode(&p, again.data(), line_bytes, lines, &len, 0, &refs) == lines);
    check(again == out);
  }
  return 0;
}
