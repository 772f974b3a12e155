/*
 * Implements the counting memory callbacks and a fault-injecting file layer for the engine's
 * system record. The memory callbacks reach a twCounting through memoryRefcon; should_fail numbers
 * every attempt, and each granted block carries a 16-byte header holding its requested size, so
 * free and realloc can keep live and bytesLive right. The file callbacks reach a twFileFaults
 * through fileRefcon, count each kind of call apart, fail the one call whose count equals its
 * failXAt, and otherwise forward to the default MV(zylSystem_...) layer.
 */
#include "tw_counting.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "frame/frame.h"

namespace {

// Each block carries its size in front so that live bytes can be tracked.
constexpr size_t kHeader = 16;

// Every call counts as an attempt, failed ones included. With failAt 3 only the third attempt
// fails; with failFrom 3 the third and every later one fail; with both 0 none fails.
bool should_fail(twCounting* c) {
  ++c->attempts;
  return (c->failAt != 0 && c->attempts == c->failAt) ||
         (c->failFrom != 0 && c->attempts >= c->failFrom);
}

// An injected or real malloc failure leaves live, allocations and bytesLive unchanged. Only the
// attempts counter has moved.
void* counting_alloc(void* refcon, unsigned size) {
  auto* c = static_cast<twCounting*>(refcon);
  if (should_fail(c)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  // The size sits in the first bytes of the header, so free and realloc can recover it without the
  // caller passing it.
  std::memcpy(block, &size, sizeof size);
  ++c->live;
  ++c->allocations;
  c->bytesLive += size;
  return block + kHeader;
}

// Freeing null counts nothing, which mirrors counting_alloc's bookkeeping for blocks that were
// never granted.
void counting_free(void* refcon, void* p) {
  if (p == nullptr) return;
  auto* c = static_cast<twCounting*>(refcon);
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  unsigned size;
  std::memcpy(&size, block, sizeof size);
  --c->live;
  c->bytesLive -= size;
  std::free(block);
}

void* counting_realloc(void* refcon, void* p, unsigned size) {
  auto* c = static_cast<twCounting*>(refcon);
  // Realloc of null goes through counting_alloc, so it is counted once as an attempt and as an
  // allocation, and it raises live.
  if (p == nullptr) return counting_alloc(refcon, size);
  // A resized block is still one block, so live and allocations stay as they are. On either
  // failure path the old block is left allocated and counted.
  if (should_fail(c)) return nullptr;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  unsigned old;
  std::memcpy(&old, block, sizeof old);
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  // Both sizes are widened to long before subtracting, so a shrink gives a negative delta: old 100
  // and new 40 give -60, not an unsigned wrap.
  c->bytesLive += static_cast<long>(size) - static_cast<long>(old);
  return grown + kHeader;
}

// The counter is incremented first, so calls are numbered from 1 and a fail_at of 0 never matches.
// Counting goes on after the match, so only that one call fails.
bool hit(long* counter, long fail_at) { return ++*counter == fail_at; }

twFileFaults* faults_of(void* refcon) { return static_cast<twFileFaults*>(refcon); }

zylFile* fault_open(zylContext* ctx, void* refcon, zylProfileDescriptor* where, const char* mode) {
  twFileFaults* f = faults_of(refcon);
  // A failed open returns null without reaching the default layer.
  if (hit(&f->opens, f->failOpenAt)) return nullptr;
  return MV(zylSystem_FOPEN)(ctx, refcon, where, mode);
}
int fault_close(zylContext* ctx, void* refcon, zylFile* file) {
  twFileFaults* f = faults_of(refcon);
  int result = MV(zylSystem_FCLOSE)(ctx, refcon, file);  // always release the record
  // The injected -1 replaces the default layer's result, but only after the file has really been
  // closed.
  if (hit(&f->closes, f->failCloseAt)) return -1;
  return result;
}
int fault_remove(zylContext* ctx, void* refcon, zylProfileDescriptor* where) {
  twFileFaults* f = faults_of(refcon);
  if (hit(&f->removes, f->failRemoveAt)) return -1;
  return MV(zylSystem_FREMOVE)(ctx, refcon, where);
}
unsigned fault_read(zylContext* ctx, void* refcon, void* buffer, unsigned size, unsigned count,
                    zylFile* file) {
  twFileFaults* f = faults_of(refcon);
  // Read and write failures are reported as zero items transferred.
  if (hit(&f->reads, f->failReadAt)) return 0;
  return MV(zylSystem_FREAD)(ctx, refcon, buffer, size, count, file);
}
unsigned fault_write(zylContext* ctx, void* refcon, const void* data, unsigned size,
                     unsigned count, zylFile* file) {
  twFileFaults* f = faults_of(refcon);
  if (hit(&f->writes, f->failWriteAt)) return 0;
  return MV(zylSystem_FWRITE)(ctx, refcon, data, size, count, file);
}
int fault_seek(zylContext* ctx, void* refcon, zylFile* file, long offset, int whence) {
  twFileFaults* f = faults_of(refcon);
  if (hit(&f->seeks, f->failSeekAt)) return -1;
  return MV(zylSystem_FSEEK)(ctx, refcon, file, offset, whence);
}
long fault_tell(zylContext* ctx, void* refcon, zylFile* file) {
  twFileFaults* f = faults_of(refcon);
  if (hit(&f->tells, f->failTellAt)) return -1;
  return MV(zylSystem_FTELL)(ctx, refcon, file);
}

}  // namespace

// Zeroing also clears failAt and failFrom, which turns injection off.
extern "C" void twCountingReset(twCounting* counting) { std::memset(counting, 0, sizeof *counting); }

// Only the memory fields are set, and the file fields stay zero. The twCounting must outlive every
// context built from this record.
extern "C" zylSystemRecord twCountingRecord(twCounting* counting) {
  zylSystemRecord record{};
  record.memoryRefcon = counting;
  record.allocHandle = counting_alloc;
  record.reallocHandle = counting_realloc;
  record.freeHandle = counting_free;
  return record;
}

extern "C" void twFileFaultsReset(twFileFaults* faults) { std::memset(faults, 0, sizeof *faults); }

// Only the file fields are written. Because twCountingRecord returns a fresh record, install the
// faults after taking it, as the fixture does.
extern "C" void twFileFaultsInstall(twFileFaults* faults, zylSystemRecord* record) {
  record->fileRefcon = faults;
  record->fopen = fault_open;
  record->fclose = fault_close;
  record->fremove = fault_remove;
  record->fread = fault_read;
  record->fwrite = fault_write;
  record->fseek = fault_seek;
  record->ftell = fault_tell;
}
