// Request stubs of both OPVP generations: one descriptor row per request,
// read by one interpreter that unmarshals the arguments, calls the slot of
// the generation's procedure table and marshals the reply.
#ifndef VDSERVER_REQUEST_STUBS_H
#define VDSERVER_REQUEST_STUBS_H

#include <array>
#include <cstdint>

#include "rpc_transport.h"

namespace vdserver {

constexpr int32_t kFirstRequest10 = 0;
constexpr int32_t kLastRequest10 = 70;
constexpr int32_t kFirstRequest02 = 100;
constexpr int32_t kLastRequest02 = 173;

// Largest buffers a stub supplies for list and text queries. The client
// names the capacity; real lists (colour spaces, raster operations, dash
// patterns) hold a handful of words and device texts a few hundred bytes.
// A larger request is served with the capped buffer.
constexpr int32_t kMaxListWords = 4096;
constexpr int32_t kMaxTextBytes = 65536;

// A stub: reads the current packet's arguments, calls the procedure,
// queues the reply. 0 when done (a failed procedure is answered with an
// error reply), -1 when an argument cannot be read or the reply not built.
using SStub = int (*)(RpcContext* context, int32_t sequence);

}  // namespace vdserver

extern "C" {
// Request n of the 1.0 generation is served by sstubs_10[n] (71 stubs and
// an empty word), request 100 + n of the 0.2 generation by sstubs_02[n].
extern __attribute__((visibility("default"))) const std::array<vdserver::SStub, 72> sstubs_10;
extern __attribute__((visibility("default"))) const std::array<vdserver::SStub, 74> sstubs_02;
}

#endif
