// The one-dimensional rendering procedures over colour records, as the
// raw-pointer writers other engine code calls: each runs the appender form
// of the same writer over the caller's block.
#include "postscript/ps_sampled.h"
#include "zyl_result.h"

namespace {

using tw::postscript::kUnboundedCapacity;
using tw::postscript::TextAppender;

// The caller guarantees the room; the count gets exactly what was appended.
template <class Write>
void append_at(char* out, uint32_t* count, Write write) {
  TextAppender text(out, kUnboundedCapacity);
  write(text);
  *count += text.length();
}

}  // namespace

void byte2Bin1dCRDTable(const zylExColor16* colours, char* out, uint32_t n, uint32_t* count) {
  append_at(out, count,
            [&](TextAppender& text) { tw::postscript::byte2Bin1dCRDTable(text, colours, n); });
}

void byte2Str1dCRDTable(const zylExColor16* colours, char* out, uint32_t n, int blanks, int cr,
                        uint32_t* count) {
  append_at(out, count, [&](TextAppender& text) {
    tw::postscript::byte2Str1dCRDTable(text, colours, n, blanks != 0, cr != 0);
  });
}

void make1dCrdData(char* buffer, uint32_t* length, const zylExColor16* colours, uint32_t n,
                   int form) {
  append_at(buffer, length, [&](TextAppender& text) {
    tw::postscript::make1dCrdData(text, colours, n, form);
  });
}

int make1dCrdGrayAxis(unsigned long* context, zylProfile* profile, uint32_t flags,
                      uint16_t intent, char* buffer, uint32_t* length, int form) {
  if (context == nullptr) return zylErrMissing;
  if (buffer == nullptr || length == nullptr) return zylErrBadArgument;
  // The procedures are written only once the samples are in, so a failure
  // leaves the caller's block and length as they were.
  TextAppender text(buffer, kUnboundedCapacity);
  const int result =
      tw::postscript::make1dCrdGrayAxis(context, profile, flags, intent, text, form);
  if (result == zylOK) *length += text.length();
  return result;
}
