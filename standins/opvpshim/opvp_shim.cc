// Test-only OPVP 1.0 driver library for Ghostscript's opvp device: each
// call is marshalled into a request packet and sent over a pipe to a
// vdserver process the library starts at opvpOpenPrinter; replies come back
// over a second pipe. The printer's output descriptor stays open across the
// server's exec, so the server and its plug-in write the printer data to
// the file the client opened.
//
// Environment: VDSERVER_SHIM_SERVER, the server program to start.
//
// Requests whose success has no reply are queued and return 0 at once; the
// queue is sent in one write before any request that waits for its reply,
// and whenever it reaches kBatchBytes. A page of small images is hundreds of
// thousands of such requests: one write each, and a wake-up of the server
// each, cost more than the server's work on them. A later error reply for a
// queued request is recorded in opvpErrorNo when it is read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "opvp_procs.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) int opvpErrorNo = 0;
}

namespace {

constexpr int32_t kReadyCode = 1000;

// Below the capacity of a pipe, so a batch normally goes out in one write
// that does not wait for the server.
constexpr size_t kBatchBytes = 32 * 1024;

struct Connection {
  int to_server = -1;
  int from_server = -1;
  pid_t pid = -1;
  uint32_t sequence = 0;
  std::vector<uint8_t> pending;  // bytes received, not yet taken as packets
  std::vector<uint8_t> queued;   // requests without a reply, not yet sent
};
Connection g_conn;
OpvpProcs10 g_procs;

// ---- Packets ------------------------------------------------------------

class Packet {
 public:
  Packet(uint32_t sequence, int32_t code) {
    word(0);
    word(int32_t(sequence));
    word(code);
  }
  Packet& word(int32_t v) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 4);
    std::memcpy(&bytes_[at], &v, 4);
    return *this;
  }
  Packet& raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
  }
  // Tag 0, padding to a multiple of 4 from the packet start, the data; a
  // null pointer travels as tag 2.
  Packet& array(const void* data, size_t n) {
    if (data == nullptr) {
      bytes_.push_back(2);
      return *this;
    }
    bytes_.push_back(0);
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    return raw(data, n);
  }
  Packet& string(const char* text) { return array(text, text != nullptr ? std::strlen(text) + 1 : 0); }
  const std::vector<uint8_t>& finish() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    const uint32_t length = uint32_t(bytes_.size() - 4);
    std::memcpy(&bytes_[0], &length, 4);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A received packet's body with a cursor.
struct Reply {
  uint32_t sequence = 0;
  int32_t code = 0;
  std::vector<uint8_t> bytes;  // whole packet
  size_t at = 12;
  bool word(int32_t* v) {
    if (at + 4 > bytes.size()) return false;
    std::memcpy(v, &bytes[at], 4);
    at += 4;
    return true;
  }
  // Array data, or null for a null array; false when malformed.
  bool array(const uint8_t** data, size_t n) {
    if (at >= bytes.size()) return false;
    const uint8_t tag = bytes[at++];
    if (tag == 2) {
      *data = nullptr;
      return true;
    }
    while (at % 4 != 0) ++at;
    if (at + n > bytes.size()) return false;
    *data = &bytes[at];
    at += n;
    return true;
  }
};

bool read_more(bool blocking) {
  if (!blocking) {
    pollfd p{g_conn.from_server, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
  }
  uint8_t chunk[65536];
  ssize_t n;
  do {
    n = read(g_conn.from_server, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  g_conn.pending.insert(g_conn.pending.end(), chunk, chunk + n);
  return true;
}

// The next whole packet, reading as needed when blocking.
bool next_packet(Reply* out, bool blocking) {
  for (;;) {
    auto& p = g_conn.pending;
    if (p.size() >= 12) {
      uint32_t length;
      std::memcpy(&length, p.data(), 4);
      if (p.size() >= size_t(length) + 4) {
        out->bytes.assign(p.begin(), p.begin() + length + 4);
        p.erase(p.begin(), p.begin() + length + 4);
        std::memcpy(&out->sequence, &out->bytes[4], 4);
        std::memcpy(&out->code, &out->bytes[8], 4);
        out->at = 12;
        return true;
      }
    }
    if (!read_more(blocking)) return false;
  }
}

// Error replies of requests that have no reply on success.
void note_stray(const Reply& r) {
  if (r.code < 0) opvpErrorNo = r.code;
}

// Writes all bytes to the server. The request pipe is non-blocking: while it
// is full, the server's replies are taken in, since a server blocked on a
// full reply pipe would otherwise never read the rest. Whatever arrives
// then answers earlier requests (a caller that waits for a reply sends its
// request last), so it can only be error replies of queued requests.
bool write_all(const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(g_conn.to_server, p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w == 0 || errno != EAGAIN) return false;
    pollfd ready[2] = {{g_conn.to_server, POLLOUT, 0}, {g_conn.from_server, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) return false;
    if ((ready[1].revents & POLLIN) != 0) {
      if (!read_more(true)) return false;
      Reply r;
      while (next_packet(&r, false)) note_stray(r);
    }
  }
  return true;
}

bool send_queued() {
  const bool sent = write_all(g_conn.queued.data(), g_conn.queued.size());
  g_conn.queued.clear();
  return sent;
}

// Sends a request without a reply on success: queued, or written at once
// (after the queue) when it is a batch by itself.
int fire(Packet& p) {
  const auto& bytes = p.finish();
  auto& queued = g_conn.queued;
  bool sent = true;
  if (queued.size() + bytes.size() > kBatchBytes) sent = send_queued();
  if (bytes.size() >= kBatchBytes) {
    sent = sent && write_all(bytes.data(), bytes.size());
  } else {
    queued.insert(queued.end(), bytes.begin(), bytes.end());
  }
  if (!sent) {
    opvpErrorNo = kOpvpFatal;
    return -1;
  }
  return 0;
}

// Sends the queue and a request, and waits for the request's reply: true
// with the reply on success; false with opvpErrorNo set on an error reply or
// a broken connection.
bool call(Packet& p, uint32_t sequence, int32_t request, Reply* r) {
  const auto& bytes = p.finish();
  auto& queued = g_conn.queued;
  bool sent;
  if (bytes.size() >= kBatchBytes) {
    sent = send_queued() && write_all(bytes.data(), bytes.size());
  } else {
    queued.insert(queued.end(), bytes.begin(), bytes.end());
    sent = send_queued();
  }
  if (!sent) {
    opvpErrorNo = kOpvpFatal;
    return false;
  }
  for (;;) {
    if (!next_packet(r, true)) {
      opvpErrorNo = kOpvpFatal;
      return false;
    }
    if (r->sequence != sequence) {
      note_stray(*r);
      continue;
    }
    if (r->code == request) return true;
    opvpErrorNo = r->code;
    return false;
  }
}

Packet request(int32_t code, int ctx, uint32_t* sequence) {
  *sequence = ++g_conn.sequence;
  Packet p(*sequence, code);
  p.word(ctx);
  return p;
}

// ---- Procedures by shape ----------------------------------------------------

template <int R>
int plain(int ctx) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  return fire(p);
}
template <int R>
int empty_reply(int ctx) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  Reply r;
  return call(p, s, R, &r) ? 0 : -1;
}
template <int R>
int set_text(int ctx, const char* text) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  p.string(text);
  return fire(p);
}
template <int R>
int set_word(int ctx, int32_t v) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  p.word(v);
  return fire(p);
}
template <int R>
int get_word(int ctx, int32_t* out) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  Reply r;
  int32_t v;
  if (!call(p, s, R, &r) || !r.word(&v)) return -1;
  if (out != nullptr) *out = v;
  return 0;
}
template <int R>
int set_brush(int ctx, const OpvpBrush* b) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  const OpvpBrush none{};
  const OpvpBrush& brush = b != nullptr ? *b : none;
  p.word(brush.color_space);
  for (int32_t c : brush.color) p.word(c);
  p.word(brush.x_origin).word(brush.y_origin).word(brush.pattern == nullptr ? 1 : 0);
  if (brush.pattern != nullptr) {
    const OpvpBrushData* d = brush.pattern;
    const size_t n = sizeof(OpvpBrushData) + size_t(d->pitch > 0 ? d->pitch : 0) * size_t(d->height > 0 ? d->height : 0);
    p.array(d, n);
  }
  return fire(p);
}
template <int R, size_t Elem, typename T>
int set_array(int ctx, int32_t count, const T* data) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  p.word(count).array(data, size_t(count > 0 ? count : 0) * Elem);
  return fire(p);
}
// List queries: (count address, list) for 1.0.
template <int R>
int list(int ctx, int32_t* count, int32_t* items) {
  uint32_t s;
  Packet p = request(R, ctx, &s);
  const int32_t capacity = items != nullptr && count != nullptr ? *count : 0;
  p.word(capacity);
  Reply r;
  int32_t n;
  if (!call(p, s, R, &r) || !r.word(&n)) return -1;
  if (count != nullptr) *count = n;
  if (n < 0 || n > capacity) {
    opvpErrorNo = kOpvpParamError;
    return -1;
  }
  const uint8_t* data;
  if (r.at < r.bytes.size() && r.array(&data, size_t(n) * 4) && data != nullptr) std::memcpy(items, data, size_t(n) * 4);
  return 0;
}

int SetCTM(int ctx, const OpvpCtm* m) {
  uint32_t s;
  Packet p = request(12, ctx, &s);
  p.array(m, sizeof(OpvpCtm));
  return fire(p);
}
int GetCTM(int ctx, OpvpCtm* m) {
  uint32_t s;
  Packet p = request(13, ctx, &s);
  Reply r;
  const uint8_t* data;
  if (!call(p, s, 13, &r) || !r.array(&data, sizeof(OpvpCtm)) || data == nullptr) return -1;
  if (m != nullptr) std::memcpy(m, data, sizeof(OpvpCtm));
  return 0;
}
int SetCurrentPoint(int ctx, int32_t x, int32_t y) {
  uint32_t s;
  Packet p = request(50, ctx, &s);
  p.word(x).word(y);
  return fire(p);
}
int LinePath(int ctx, int32_t flag, int32_t count, const OpvpPoint* points) {
  uint32_t s;
  Packet p = request(51, ctx, &s);
  p.word(flag).word(count).array(points, size_t(count > 0 ? count : 0) * sizeof(OpvpPoint));
  return fire(p);
}
int PolygonPath(int ctx, int32_t count, const int32_t* vertex_counts, const OpvpPoint* points) {
  uint32_t s;
  Packet p = request(52, ctx, &s);
  size_t total = 0;
  for (int32_t i = 0; vertex_counts != nullptr && i < count; ++i) total += size_t(vertex_counts[i] > 0 ? vertex_counts[i] : 0);
  p.word(count).array(vertex_counts, size_t(count > 0 ? count : 0) * 4).array(points, total * sizeof(OpvpPoint));
  return fire(p);
}
int image_words(Packet& p, std::initializer_list<int32_t> words) {
  for (int32_t w : words) p.word(w);
  return 0;
}
int StartDrawImage(int ctx, int32_t sw, int32_t sh, int32_t pitch, int32_t format, int32_t dw, int32_t dh) {
  uint32_t s;
  Packet p = request(58, ctx, &s);
  image_words(p, {sw, sh, pitch, format, dw, dh});
  return fire(p);
}

// Bits per pixel the server gives an image of the format in its current
// colour space (1.0 numbering: 0 one bit, 1 eight bits, others 24); 0 when
// the format has none or the space cannot be read.
int32_t image_depth(int ctx, int32_t format) {
  if (format == 1) return 1;
  int32_t space;
  if (format != 0 || get_word<19>(ctx, &space) != 0) return 0;
  return space == 0 ? 1 : space == 1 ? 8 : 24;
}

int DrawImage(int ctx, int32_t sw, int32_t sh, int32_t pitch, int32_t format, int32_t dw, int32_t dh,
              const void* data) {
  // A pitch of 0 repeats one row of ceil(width x depth / 8) bytes. The
  // request carries height x pitch bytes, none of them for that row, so
  // the image goes as a bracket whose transfer holds the row.
  if (pitch == 0 && sw > 0 && sh > 0) {
    const int64_t row = (int64_t(sw) * image_depth(ctx, format) + 7) / 8;
    if (row > 0 && row <= INT32_MAX) {
      if (StartDrawImage(ctx, sw, sh, 0, format, dw, dh) != 0) return -1;
      uint32_t s;
      Packet p = request(59, ctx, &s);
      p.word(int32_t(row)).array(data, size_t(row));
      if (fire(p) != 0) return -1;
      return plain<60>(ctx);
    }
  }
  uint32_t s;
  Packet p = request(57, ctx, &s);
  image_words(p, {sw, sh, pitch, format, dw, dh});
  p.array(data, size_t(sh > 0 ? sh : 0) * size_t(pitch > 0 ? pitch : 0));
  return fire(p);
}

int ClosePrinter(int ctx) {
  const int r = empty_reply<1>(ctx);
  close(g_conn.to_server);
  close(g_conn.from_server);
  int status;
  waitpid(g_conn.pid, &status, 0);
  g_conn = Connection{};
  return r;
}

void fill_table() {
  OpvpProcs10& t = g_procs;
  t = OpvpProcs10{};
  t.ClosePrinter = ClosePrinter;
  t.StartJob = set_text<2>;
  t.EndJob = empty_reply<3>;
  t.AbortJob = empty_reply<4>;
  t.StartDoc = set_text<5>;
  t.EndDoc = empty_reply<6>;
  t.StartPage = set_text<7>;
  t.EndPage = empty_reply<8>;
  t.ResetCTM = plain<11>;
  t.SetCTM = SetCTM;
  t.GetCTM = GetCTM;
  t.InitGS = plain<14>;
  t.SaveGS = plain<15>;
  t.RestoreGS = plain<16>;
  t.QueryColorSpace = list<17>;
  t.SetColorSpace = set_word<18>;
  t.GetColorSpace = get_word<19>;
  t.SetFillMode = set_word<20>;
  t.GetFillMode = get_word<21>;
  t.SetLineWidth = set_word<24>;
  t.GetLineWidth = get_word<25>;
  t.SetLineDash = set_array<26, 4, int32_t>;
  t.GetLineDash = list<27>;
  t.SetLineDashOffset = set_word<28>;
  t.GetLineDashOffset = get_word<29>;
  t.SetLineStyle = set_word<30>;
  t.GetLineStyle = get_word<31>;
  t.SetLineCap = set_word<32>;
  t.GetLineCap = get_word<33>;
  t.SetLineJoin = set_word<34>;
  t.GetLineJoin = get_word<35>;
  t.SetMiterLimit = set_word<36>;
  t.GetMiterLimit = get_word<37>;
  t.SetPaintMode = set_word<38>;
  t.GetPaintMode = get_word<39>;
  t.SetStrokeColor = set_brush<40>;
  t.SetFillColor = set_brush<41>;
  t.SetBgColor = set_brush<42>;
  t.NewPath = plain<43>;
  t.EndPath = plain<44>;
  t.StrokePath = plain<45>;
  t.FillPath = plain<46>;
  t.StrokeFillPath = plain<47>;
  t.SetClipPath = set_word<48>;
  t.ResetClipPath = plain<49>;
  t.SetCurrentPoint = SetCurrentPoint;
  t.LinePath = LinePath;
  t.PolygonPath = PolygonPath;
  t.RectanglePath = set_array<53, sizeof(OpvpRectangle), OpvpRectangle>;
  t.BezierPath = set_array<55, sizeof(OpvpPoint), OpvpPoint>;
  t.DrawImage = DrawImage;
  t.StartDrawImage = StartDrawImage;
  t.TransferDrawImage = set_array<59, 1, void>;
  t.EndDrawImage = plain<60>;
}

bool start_server(int output_fd) {
  const char* server = std::getenv("VDSERVER_SHIM_SERVER");
  if (server == nullptr) return false;
  int to[2], from[2];
  if (pipe(to) != 0) return false;
  if (pipe(from) != 0) {
    close(to[0]), close(to[1]);
    return false;
  }
  const std::string in = std::to_string(to[0]), out = std::to_string(from[1]);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The printer's descriptor must reach the server as the same number.
    const int flags = fcntl(output_fd, F_GETFD);
    if (flags >= 0) fcntl(output_fd, F_SETFD, flags & ~FD_CLOEXEC);
    close(to[1]);
    close(from[0]);
    execl(server, server, "-i", in.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to[0]);
  close(from[1]);
  fcntl(to[1], F_SETFD, FD_CLOEXEC);
  fcntl(to[1], F_SETFL, O_NONBLOCK);
  fcntl(from[0], F_SETFD, FD_CLOEXEC);
  g_conn.to_server = to[1];
  g_conn.from_server = from[0];
  g_conn.pid = pid;
  Reply ready;
  return next_packet(&ready, true) && ready.code == kReadyCode;
}

}  // namespace

SHIM_EXPORT int opvpOpenPrinter(int output_fd, const char* model, const int32_t api_version[2],
                                OpvpProcs10** procs) {
  signal(SIGPIPE, SIG_IGN);
  if (g_conn.pid < 0 && !start_server(output_fd)) {
    opvpErrorNo = kOpvpFatal;
    return -1;
  }
  uint32_t s = ++g_conn.sequence;
  Packet p(s, 0);
  p.word(output_fd).string(model).raw(api_version, 8);
  Reply r;
  int32_t slots, context;
  const uint8_t* present;
  if (!call(p, s, 0, &r) || !r.word(&slots) || slots < 0 || slots > kOpvpSlots10 ||
      !r.array(&present, size_t(slots)) || !r.word(&context)) {
    return -1;
  }
  fill_table();
  // Slots the server's table lacks are empty here too, so the client
  // takes its own way for them.
  void** table = reinterpret_cast<void**>(&g_procs);
  for (int i = 1; i < kOpvpSlots10; ++i) {
    if (i >= slots || present == nullptr || present[i] == 0) table[i] = nullptr;
  }
  g_procs.OpenPrinter = opvpOpenPrinter;
  if (procs != nullptr) *procs = &g_procs;
  return context;
}
