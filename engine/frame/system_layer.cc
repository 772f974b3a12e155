// The built-in system layer: heap and stdio defaults for the context's
// callbacks, the chunked stream helpers and the date of created profiles.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frame/frame.h"
#include "zyl_profile.h"

namespace {

// The descriptor's path is caller memory: never trust that a terminator lies
// inside its 256 bytes. A path that fills the field is refused.
bool copy_descriptor_path(const zylProfileDescriptor* where, char (&path)[256]) {
  // memchr looks for the terminator only within the field's 256 bytes, so the scan never runs past
  // the descriptor even if the caller's bytes hold no zero.
  const char* raw = where->location.path;
  const void* end = std::memchr(raw, 0, sizeof where->location.path);
  if (end == nullptr) return false;
  // Copies up to and including the terminator, so the local path is always terminated; bytes after
  // it in the buffer stay unset. For "a/b" the terminator sits at offset 3 and 4 bytes are copied.
  std::memcpy(path, raw, static_cast<const char*>(end) - raw + 1);
  return true;
}

// A null record or one with isOpen 0 counts as closed; any nonzero isOpen counts as open, and
// FOPEN writes -1.
bool is_open(const zylFile* file) { return file != nullptr && file->isOpen != 0; }

// Streams longer pieces than this in one stdio call on some old runtimes
// misbehaved; the chunked helpers keep every call at or below it.
constexpr long kChunkLimit = 32767;

}  // namespace

// The default heap callbacks ignore the refcon argument and pass straight through to the C heap.
ZYL_INTERNAL void* MV(zylSystem_ALLOC_HANDLE)(void*, unsigned size) { return std::malloc(size); }

ZYL_INTERNAL void* MV(zylSystem_REALLOC_HANDLE)(void*, void* block, unsigned size) {
  return std::realloc(block, size);
}

ZYL_INTERNAL void MV(zylSystem_FREE_HANDLE)(void*, void* block) { std::free(block); }

ZYL_INTERNAL zylFile* MV(zylSystem_FOPEN)(zylContext* context, void*, zylProfileDescriptor* where,
                                          const char* mode) {
  // Every refusal comes before the allocation, so a bad argument or a memory-block descriptor
  // costs nothing from the context's allocator.
  if (context == nullptr || where == nullptr || mode == nullptr) return nullptr;
  if (where->locationType != zylLocationFile) return nullptr;
  char path[256];
  if (!copy_descriptor_path(where, path)) return nullptr;
  // The record comes from the context's allocator, so FCLOSE must release it through the same
  // context.
  auto* file = static_cast<zylFile*>(tw::ctx_alloc(context, sizeof(zylFile)));
  if (file == nullptr) return nullptr;
  file->isOpen = -1;
  // The record is marked open before fopen runs; if fopen fails, the record is freed and no
  // half-open record escapes.
  file->stream = std::fopen(path, mode);
  if (file->stream == nullptr) {
    tw::ctx_free(context, file);
    return nullptr;
  }
  return file;
}

ZYL_INTERNAL int MV(zylSystem_FCLOSE)(zylContext* context, void*, zylFile* file) {
  if (file == nullptr) return -1;
  // fclose runs only for an open record. The record is freed in either case, and the result is
  // fclose's (0 on success) or -1 when the record was already closed.
  int result = file->isOpen != 0 ? std::fclose(file->stream) : -1;
  tw::ctx_free(context, file);
  return result;
}

ZYL_INTERNAL int MV(zylSystem_FREMOVE)(zylContext*, void*, zylProfileDescriptor* where) {
  if (where == nullptr || where->locationType != zylLocationFile) return -1;
  char path[256];
  if (!copy_descriptor_path(where, path)) return -1;
  // std::remove returns 0 on success and nonzero on failure, and that value is passed through
  // unchanged.
  return std::remove(path);
}

ZYL_INTERNAL unsigned MV(zylSystem_FREAD)(zylContext*, void*, void* buffer, unsigned size,
                                          unsigned count, zylFile* file) {
  // A closed or null record reports 0 items, the same as a read that moved nothing.
  if (!is_open(file)) return 0;
  // The build switch picks between the chunked helper and a single stdio call; both return the
  // count of whole items.
  if constexpr (tw::config::kStreamInPieces)
    return MV(pfread)(buffer, size, count, file->stream);
  else
    return static_cast<unsigned>(std::fread(buffer, size, count, file->stream));
}

ZYL_INTERNAL unsigned MV(zylSystem_FWRITE)(zylContext*, void*, const void* data, unsigned size,
                                           unsigned count, zylFile* file) {
  if (!is_open(file)) return 0;
  if constexpr (tw::config::kStreamInPieces)
    return MV(pfwrite)(data, size, count, file->stream);
  else
    return static_cast<unsigned>(std::fwrite(data, size, count, file->stream));
}

ZYL_INTERNAL int MV(zylSystem_FSEEK)(zylContext*, void*, zylFile* file, long offset, int whence) {
  if (!is_open(file)) return -1;
  return std::fseek(file->stream, offset, whence);
}

ZYL_INTERNAL long MV(zylSystem_FTELL)(zylContext*, void*, zylFile* file) {
  if (!is_open(file)) return -1;
  return std::ftell(file->stream);
}

// Fills year, month 1 to 12, day, hour, minute and second in local time. If localtime_r fails, the
// array is left untouched and zylErrCancelled is returned.
ZYL_INTERNAL int MV(getDateTime)(uint16_t dateTime[6]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return zylErrCancelled;
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
  dateTime[0] = static_cast<uint16_t>(local.tm_year + 1900);
  dateTime[1] = static_cast<uint16_t>(local.tm_mon + 1);
  dateTime[2] = static_cast<uint16_t>(local.tm_mday);
  dateTime[3] = static_cast<uint16_t>(local.tm_hour);
  dateTime[4] = static_cast<uint16_t>(local.tm_min);
  dateTime[5] = static_cast<uint16_t>(local.tm_sec);
  return zylOK;
}

ZYL_INTERNAL void* MV(pmemset)(void* buffer, int value, int length) {
  // A length of zero or less writes nothing. Only the low byte of value is used, so 0x1AB fills
  // with 0xAB.
  if (length > 0) std::memset(buffer, value & 0xFF, static_cast<size_t>(length));
  return buffer;
}

namespace {

// Moves size x count bytes in pieces of at most min(size, 32767) bytes with
// 1-byte items, stopping at the first call that moves nothing.
template <class Move>
unsigned chunked(long size, unsigned count, Move move) {
  // Returning early for a non-positive size also prevents the division by size at the end.
  if (size <= 0) return 0;
  // The product is computed in 64 bits because a long size times an unsigned count can exceed 32
  // bits.
  uint64_t total = static_cast<uint64_t>(size) * count;
  // Example: size 100000 and count 1 give pieces of 32767, 32767, 32767 and 1699 bytes.
  uint64_t piece = static_cast<uint64_t>(std::min(size, kChunkLimit));
  uint64_t done = 0;
  while (done < total) {
    size_t want = static_cast<size_t>(std::min(piece, total - done));
    size_t moved = move(done, want);
    done += moved;
    // A short but nonzero move keeps the loop going; only a move of zero bytes ends it early.
    if (moved == 0) break;
  }
  // Only whole items count. For size 4 and count 2 with 7 bytes available, the moves are 4, 3 and
  // then 0, so done is 7 and the result is 1.
  return static_cast<unsigned>(done / static_cast<uint64_t>(size));
}

}  // namespace

ZYL_INTERNAL unsigned MV(pfread)(void* buffer, long size, unsigned count, FILE* stream) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Each piece uses 1-byte items, so fread's return is a byte count, and the lambda writes at
  // offset at into the caller's buffer.
  return chunked(size, count, [&](uint64_t at, size_t want) {
    return std::fread(bytes + at, 1, want, stream);
  });
}

ZYL_INTERNAL unsigned MV(pfwrite)(const void* data, long size, unsigned count, FILE* stream) {
  auto* bytes = static_cast<const unsigned char*>(data);
  return chunked(size, count, [&](uint64_t at, size_t want) {
    return std::fwrite(bytes + at, 1, want, stream);
  });
}
