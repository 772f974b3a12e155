// Request round trips and bulk image transfer through the driver server's
// pipes, each beside the raw pipe doing the same exchange in the same run:
//   RoundTrip: a 16-byte request and a 16-byte reply (GetLineWidth), against
//     a raw 16-byte ping-pong with an echoing child process, and against the
//     same child waiting the way the server must (input non-blocking, a
//     poll on it and on a stop pipe before each read, and a poll for room
//     before each write): the first ratio is
//     what a request costs over a bare pipe, the second what the server's
//     code adds over its own wait. With VDSERVER_REFERENCE_FAKE naming
//     another build's test server, that one runs the round trip too;
//   Image: a 4 MiB TransferDrawImage followed by a GetLineWidth round trip,
//     against a raw 4 MiB copy acknowledged by one byte.
// The server is the test build (fake procedure tables, logging off).
// OPVP 0.2 drawing through the built-in driver to the stand-in layer
// (logging off), each followed by a GetLineWidth round trip so the request
// has been served when the iteration ends:
//   LinePath: a path of 1000 points (8 KB), against the raw pipe moving the
//     same bytes with the same 16-byte answer;
//   DrawImage: a 1 MiB 8-bit image, likewise.
// The ratios server / raw are printed at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

constexpr size_t kImageBytes = 4u << 20;

void write_all(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) std::abort();
    p += w;
    n -= size_t(w);
  }
}

void read_all(int fd, void* data, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) std::abort();
    p += r;
    n -= size_t(r);
  }
}

struct Peer {
  pid_t pid = -1;
  int to = -1;    // we write
  int from = -1;  // we read
  ~Peer() {
    close(to);
    close(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// A raw echo child: reads `in` bytes, answers with `out` bytes, until EOF.
// With wait_as_server, the input is non-blocking, each read first polls it
// together with a stop pipe, and each write first polls the output for
// room, as the server waits once its SIGTERM handler is armed.
void start_raw(Peer* peer, size_t in, size_t out, bool wait_as_server = false) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) std::abort();
  peer->pid = fork();
  if (peer->pid == 0) {
    close(down[1]);
    close(up[0]);
    std::vector<uint8_t> buffer(in), answer(out, 1);
    int stop[2] = {-1, -1};
    if (wait_as_server) {
      if (pipe(stop) != 0) _exit(1);
      fcntl(down[0], F_SETFL, O_NONBLOCK);
    }
    for (;;) {
      size_t got = 0;
      while (got < in) {
        if (wait_as_server) {
          pollfd ready[2] = {{down[0], POLLIN | POLLERR, 0}, {stop[0], POLLIN, 0}};
          if (poll(ready, 2, -1) < 0) _exit(0);
        }
        const ssize_t r = read(down[0], buffer.data() + got, in - got);
        if (r <= 0) _exit(0);
        got += size_t(r);
      }
      if (wait_as_server) {
        pollfd room[2] = {{up[1], POLLOUT, 0}, {stop[0], POLLIN, 0}};
        if (poll(room, 2, -1) < 0) _exit(0);
      }
      write_all(up[1], answer.data(), out);
    }
  }
  close(down[0]);
  close(up[1]);
  peer->to = down[1];
  peer->from = up[0];
}

std::vector<uint8_t> packet(uint32_t sequence, int32_t code, const std::vector<int32_t>& body_words,
                            const std::vector<uint8_t>& tail = {}) {
  std::vector<uint8_t> p(12 + 4 * body_words.size());
  std::memcpy(p.data() + 4, &sequence, 4);
  std::memcpy(p.data() + 8, &code, 4);
  std::memcpy(p.data() + 12, body_words.data(), 4 * body_words.size());
  p.insert(p.end(), tail.begin(), tail.end());
  while (p.size() % 4) p.push_back(0);
  const uint32_t length = uint32_t(p.size() - 4);
  std::memcpy(p.data(), &length, 4);
  return p;
}

std::vector<uint8_t> read_reply(int fd) {
  std::vector<uint8_t> reply(4);
  read_all(fd, reply.data(), 4);
  uint32_t length;
  std::memcpy(&length, reply.data(), 4);
  reply.resize(4 + length);
  read_all(fd, reply.data() + 4, length);
  return reply;
}

void spawn_server(Peer* peer, const char* path) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) std::abort();
  const std::string in = std::to_string(down[0]), out = std::to_string(up[1]);
  char* argv[] = {const_cast<char*>(path), const_cast<char*>("-i"), const_cast<char*>(in.c_str()),
                  const_cast<char*>("-o"), const_cast<char*>(out.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, down[1]);
  posix_spawn_file_actions_addclose(&actions, up[0]);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "VDSERVER_FAKE_LOG=", 18) != 0 && std::strncmp(*e, "V5PL_STANDIN_", 13) != 0) {
      env.push_back(*e);
    }
  }
  env.push_back(nullptr);
  if (posix_spawn(&peer->pid, argv[0], &actions, nullptr, argv, env.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(down[0]);
  close(up[1]);
  peer->to = down[1];
  peer->from = up[0];
  uint8_t ready[12];
  read_all(peer->from, ready, sizeof ready);
}

void start_server(Peer* peer, const char* path = VDSERVER_FAKE_PATH) {
  spawn_server(peer, path);
  // OpenPrinter 1.0: descriptor, model string (tag at 16, text at 20), version {1, 0}.
  std::vector<uint8_t> tail = {0, 0, 0, 0, 'b', 'e', 'n', 'c', 'h', 0};
  const int32_t version[2] = {1, 0};
  tail.insert(tail.end(), reinterpret_cast<const uint8_t*>(version), reinterpret_cast<const uint8_t*>(version) + 8);
  const std::vector<uint8_t> open = packet(1, 0, {3}, tail);
  write_all(peer->to, open.data(), open.size());
  read_reply(peer->from);
}

// The shipped server's sources over the stand-in layer, with printer 1 open
// on the 0.2 generation.
void start_driver(Peer* peer) {
  spawn_server(peer, VDSERVER_STANDIN_PATH);
  // OpenPrinter 0.2: descriptor, model string (tag at 16, text at 20).
  const std::vector<uint8_t> tail = {0, 0, 0, 0, 'T', 'W', '-', 'K', '1', '0', '0', 0};
  const std::vector<uint8_t> open = packet(1, 100, {3}, tail);
  write_all(peer->to, open.data(), open.size());
  const std::vector<uint8_t> reply = read_reply(peer->from);
  int32_t code;
  std::memcpy(&code, reply.data() + 8, 4);
  if (code != 100) std::abort();
}

// LinePath (context 1, flag 0, 1000 points) then GetLineWidth.
std::vector<uint8_t> line_path_request() {
  constexpr int32_t kPoints = 1000;
  std::vector<uint8_t> tail(4 + 8 * kPoints);  // tag at 24, points at 28
  for (int32_t i = 0; i < 2 * kPoints; ++i) {
    const int32_t v = i * 3;
    std::memcpy(tail.data() + 4 + 4 * i, &v, 4);
  }
  std::vector<uint8_t> request = packet(9, 153, {1, 0, kPoints}, tail);
  const std::vector<uint8_t> ack = packet(10, 127, {1});
  request.insert(request.end(), ack.begin(), ack.end());
  return request;
}

// DrawImage (context 1, 1024 x 1024 at depth 8, format 0, rectangle,
// count) then GetLineWidth.
std::vector<uint8_t> draw_image_request() {
  constexpr int32_t kSide = 1024, kBytes = kSide * kSide;
  std::vector<uint8_t> tail(4 + kBytes, 0x5A);  // tag at 52, data at 56
  tail[0] = 0;
  std::vector<uint8_t> request = packet(9, 160, {1, kSide, kSide, 8, 0, 0, 0, kSide << 8, kSide << 8, kBytes}, tail);
  const std::vector<uint8_t> ack = packet(10, 127, {1});
  request.insert(request.end(), ack.begin(), ack.end());
  return request;
}

void run_driver(benchmark::State& state, const std::vector<uint8_t>& request) {
  Peer peer;
  start_driver(&peer);
  uint8_t reply[16];
  for (auto _ : state) {
    write_all(peer.to, request.data(), request.size());
    read_all(peer.from, reply, sizeof reply);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(request.size()));
}

void run_raw(benchmark::State& state, const std::vector<uint8_t>& request) {
  Peer peer;
  start_raw(&peer, request.size(), 16);
  uint8_t reply[16];
  for (auto _ : state) {
    write_all(peer.to, request.data(), request.size());
    read_all(peer.from, reply, sizeof reply);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(request.size()));
}

void BM_RawLinePath(benchmark::State& state) { run_raw(state, line_path_request()); }
void BM_DriverLinePath(benchmark::State& state) { run_driver(state, line_path_request()); }
void BM_RawDrawImage(benchmark::State& state) { run_raw(state, draw_image_request()); }
void BM_DriverDrawImage(benchmark::State& state) { run_driver(state, draw_image_request()); }

void BM_RawPingPong(benchmark::State& state) {
  Peer peer;
  start_raw(&peer, 16, 16);
  uint8_t message[16] = {}, answer[16];
  for (auto _ : state) {
    write_all(peer.to, message, sizeof message);
    read_all(peer.from, answer, sizeof answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RawServerWaitPingPong(benchmark::State& state) {
  Peer peer;
  start_raw(&peer, 16, 16, true);
  uint8_t message[16] = {}, answer[16];
  for (auto _ : state) {
    write_all(peer.to, message, sizeof message);
    read_all(peer.from, answer, sizeof answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void round_trips(benchmark::State& state, const char* server) {
  Peer peer;
  start_server(&peer, server);
  const std::vector<uint8_t> request = packet(9, 25, {42});  // GetLineWidth
  uint8_t reply[16];
  for (auto _ : state) {
    write_all(peer.to, request.data(), request.size());
    read_all(peer.from, reply, sizeof reply);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ServerRoundTrip(benchmark::State& state) { round_trips(state, VDSERVER_FAKE_PATH); }

void BM_ReferenceRoundTrip(benchmark::State& state) {
  const char* reference = std::getenv("VDSERVER_REFERENCE_FAKE");
  if (reference == nullptr) {
    state.SkipWithError("no reference build named");
    return;
  }
  round_trips(state, reference);
}

void BM_RawCopy(benchmark::State& state) {
  Peer peer;
  start_raw(&peer, kImageBytes, 1);
  std::vector<uint8_t> image(kImageBytes, 0x5A);
  uint8_t ack;
  for (auto _ : state) {
    write_all(peer.to, image.data(), image.size());
    read_all(peer.from, &ack, 1);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

void BM_ServerImage(benchmark::State& state) {
  Peer peer;
  start_server(&peer);
  // TransferDrawImage (context, count, array): tag at 20, data at 24.
  std::vector<uint8_t> tail(4 + kImageBytes, 0x5A);
  tail[0] = 0;
  std::vector<uint8_t> request = packet(9, 59, {42, int32_t(kImageBytes)}, tail);
  const std::vector<uint8_t> ack = packet(10, 25, {42});
  request.insert(request.end(), ack.begin(), ack.end());
  uint8_t reply[16];
  for (auto _ : state) {
    write_all(peer.to, request.data(), request.size());
    read_all(peer.from, reply, sizeof reply);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK(BM_RawServerWaitPingPong)->UseRealTime();
BENCHMARK(BM_ServerRoundTrip)->UseRealTime();
BENCHMARK(BM_ReferenceRoundTrip)->UseRealTime();
BENCHMARK(BM_RawCopy)->UseRealTime();
BENCHMARK(BM_ServerImage)->UseRealTime();
BENCHMARK(BM_RawLinePath)->UseRealTime();
BENCHMARK(BM_DriverLinePath)->UseRealTime();
BENCHMARK(BM_RawDrawImage)->UseRealTime();
BENCHMARK(BM_DriverDrawImage)->UseRealTime();

// Keeps each benchmark's time per iteration to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // Summed over repetitions; the ratio is of the means.
      Totals& t = seconds_[run.benchmark_name()];
      t.seconds += run.GetAdjustedRealTime();
      ++t.runs;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void ratio(const char* what, const char* server, const char* raw) {
    if (seconds_.count(server) && seconds_.count(raw)) {
      std::printf("%s: server / raw pipe = %.2f\n", what,
                  seconds_[raw].mean() / seconds_[server].mean());
    }
  }
  // Time per iteration, a over b.
  void cost(const char* what, const char* a, const char* b) {
    if (seconds_.count(a) && seconds_.count(b)) {
      std::printf("%s = %.2f\n", what, seconds_[a].mean() / seconds_[b].mean());
    }
  }

 private:
  struct Totals {
    double seconds = 0;
    int runs = 0;
    double mean() const { return seconds / runs; }
  };
  std::map<std::string, Totals> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio("round trips per second", "BM_ServerRoundTrip/real_time", "BM_RawPingPong/real_time");
  reporter.cost("round trip time: server / raw pipe", "BM_ServerRoundTrip/real_time",
                "BM_RawPingPong/real_time");
  reporter.cost("round trip time: server wait / raw pipe", "BM_RawServerWaitPingPong/real_time",
                "BM_RawPingPong/real_time");
  reporter.cost("round trip time: server / server wait", "BM_ServerRoundTrip/real_time",
                "BM_RawServerWaitPingPong/real_time");
  reporter.cost("round trip time: server / reference", "BM_ServerRoundTrip/real_time",
                "BM_ReferenceRoundTrip/real_time");
  reporter.ratio("image bandwidth", "BM_ServerImage/real_time", "BM_RawCopy/real_time");
  reporter.ratio("0.2 LinePath of 1000 points to the layer", "BM_DriverLinePath/real_time", "BM_RawLinePath/real_time");
  reporter.ratio("0.2 DrawImage of 1 MiB to the layer", "BM_DriverDrawImage/real_time", "BM_RawDrawImage/real_time");
  benchmark::Shutdown();
  return 0;
}
