// Encode then decode on arbitrary rasters and references.
//
// Input: line width, line count, the 8-byte BandRefs, minRun, row padding,
// band height and output room, then raster bytes (repeated to fill the
// raster). The page is coded band by band with lVaspCompEx2 over padded rows
// and with lVaspCompEx over the packed rows; both must give the same bytes,
// every call must code at least one line, stay within its room and write a
// multiple of 4 bytes, and one decoder call must give the page back.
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
  if (size < 13) return 0;
  const int line_bytes = data[0] % 201;
  const int lines = data[1] % 40;
  BandRefs refs;
  std::memcpy(&refs, data + 2, sizeof refs);
  const int min_run = data[10] % 6;  // 0 reads as 1
  const int row_pad = data[11] % 8;
  const int band_lines = 1 + data[12] % 16;
  const int room_kind = data[12] >> 4;
  const uint8_t *fill = data + 13;
  const size_t fill_size = size - 13;

  const size_t stride = size_t(line_bytes) + size_t(row_pad);
  std::vector<uint8_t> page(size_t(line_bytes) * lines);
  for (size_t i = 0; i < page.size(); ++i) page[i] = fill_size ? fill[i % fill_size] : 0;
  std::vector<uint8_t> padded(stride * lines);
  for (size_t i = 0; i < padded.size(); ++i) padded[i] = uint8_t(0xA5 + 7 * i);
  for (int k = 0; k < lines && line_bytes > 0; ++k)
    std::memcpy(padded.data() + k * stride, page.data() + size_t(k) * line_bytes, size_t(line_bytes));

  // Room: enough for the whole band, for one line only, or in between.
  const int one_line = VASP_MAX_BAND_BYTES(line_bytes, 1);
  const int room = room_kind < 6 ? VASP_MAX_BAND_BYTES(line_bytes, band_lines)
                                 : (room_kind < 11 ? one_line : one_line + room_kind * 11);

  std::vector<uint8_t> stream;
  int line = 0;
  while (line < lines) {
    const int want = lines - line < band_lines ? lines - line : band_lines;
    std::vector<uint8_t> a(static_cast<size_t>(room)), b(static_cast<size_t>(room));
    int done_a = -1, done_b = -1;
    const int na = lVaspCompEx2(padded.data() + line * stride, a.data(), line_bytes, want, room, 0,
                                &done_a, &refs, min_run, row_pad);
    const int nb = lVaspCompEx(page.data() + size_t(line) * line_bytes, b.data(), line_bytes, want,
                               room, 0, &done_b, &refs, min_run, 0);
    check(na == nb && done_a == done_b);
    check(std::memcmp(a.data(), b.data(), size_t(na)) == 0);
    check(na % 4 == 0 && na >= 4 && na <= room);
    check(done_a >= 1 && done_a <= want);
    stream.insert(stream.end(), a.begin(), a.begin() + na);
    line += done_a;
  }

  std::vector<uint8_t> out(page.size());
  const std::vector<uint8_t> exact(stream);
  const uint8_t *src = exact.data();
  int left = int(exact.size());
  const int got = lVaspDecode(&src, out.data(), line_bytes, lines, &left, 0, &refs);
  check(got == lines);
  check(out == page);
  // At most the last band's padding is left unread. Lines of no bytes carry
  // no commands, so the first band already yields every one of them.
  check(left >= 0 && (left < 4 || line_bytes == 0));
  return 0;
}
