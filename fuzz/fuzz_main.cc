// Replays fuzz inputs without libFuzzer: every file named on the command
// line, or every file in a named folder, goes once through the target.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replay_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

int main(int argc, char** argv) {
  int failures = 0, count = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      std::fprintf(stderr, "missing %s\n", argv[i]);
      ++failures;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      DIR* dir = opendir(argv[i]);
      if (dir == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        ++failures;
        continue;
      }
      int in_folder = 0;
      errno = 0;
      while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        failures += replay_file(std::string(argv[i]) + "/" + name);
        ++in_folder;
        errno = 0;
      }
      // A seed folder that yields nothing is a broken replay, not a pass.
      if (errno != 0 || in_folder == 0) {
        std::fprintf(stderr, "no inputs read from %s\n", argv[i]);
        ++failures;
      }
      count += in_folder;
      closedir(dir);
    } else {
      failures += replay_file(argv[i]);
      ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  return failures == 0 ? 0 : 1;
}
