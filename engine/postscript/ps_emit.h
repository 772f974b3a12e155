// One fragment block from the context: measured, allocated to the byte,
// written, and checked to have come out as measured.
#ifndef TW_POSTSCRIPT_PS_EMIT_H
#define TW_POSTSCRIPT_PS_EMIT_H

#include <cstdint>

#include "frame/frame.h"
#include "postscript/ps_append.h"
#include "zyl_result.h"

namespace tw::postscript {

// write(appender, entries) -> int is run twice: once measuring (its entries
// discarded), once into the block. A writer error is returned before
// anything is allocated; on any failure *text, *length and *entries keep
// their values.
template <class Write>
int emit_block(unsigned long* context, char** text, uint32_t* length, uint32_t* entries,
               Write write) {
  if (context == nullptr) return zylErrNoContext;
  if (text == nullptr || length == nullptr || entries == nullptr) return zylErrBadArgument;
  zylContext* ctx = reinterpret_cast<zylContext*>(context);
  TextAppender measure(nullptr, kUnboundedCapacity);
  uint32_t measured_entries = 0;
  int rc = write(measure, &measured_entries);
  if (rc != 0) return rc;
  if (measure.failed()) return zylErrMalformed;
  const uint32_t size = measure.length();
  auto block = tw::ctx_new_array<char>(ctx, size == 0 ? 1 : size);
  if (!block) return zylErrNoMemory;
  TextAppender out(block.get(), size);
  uint32_t written_entries = 0;
  rc = write(out, &written_entries);
  if (rc != 0) return rc;
  if (out.failed() || out.length() != size) return zylErrMalformed;
  *text = block.release();
  *length = size;
  *entries += written_entries;
  return 0;
}

}  // namespace tw::postscript

#endif
