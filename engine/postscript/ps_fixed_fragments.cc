// The exported header and Lab/XYZ stage writers.
#include "postscript/ps_emit.h"
#include "postscript/ps_fragments.h"
#include "zyl_postscript.h"

using tw::postscript::emit_block;
using tw::postscript::TextAppender;

int MV(genPS2ColorSpaceHeader)(unsigned long* context, zylProfile* /*profile*/, char** text,
                               uint32_t* length, uint32_t* entries, int32_t tableFlag,
                               uint32_t channels) {
  // The entries pointer is checked here because it is read on the next line, before emit_block
  // runs its own argument checks.
  if (context == nullptr) return zylErrNoContext;
  if (entries == nullptr) return zylErrBadArgument;
  // The count is taken before emit_block, so both passes announce the same dictionary size. The
  // lambda ignores its counter, so the header adds nothing to *entries.
  const uint32_t count = *entries;
  return emit_block(context, text, length, entries, [&](TextAppender& out, uint32_t*) {
    tw::postscript::append_cs_header(out, count, tableFlag != 0, channels);
    return 0;
  });
}

int MV(genPS2CRDHeader)(unsigned long* context, zylProfile* profile, char** text,
                        uint32_t* length, uint32_t* entries, int32_t /*tableFlag*/) {
  if (context == nullptr) return zylErrNoContext;
  if (entries == nullptr) return zylErrBadArgument;
  zylProfileInfo info;
  // The profile info is read once, before both passes, so the measured and written headers carry
  // the same date. A failure returns before anything is allocated.
  int rc = ZYL_GetProfileInfo(reinterpret_cast<zylContext*>(context), profile, &info);
  if (rc != 0) return rc;
  const uint32_t count = *entries;
  return emit_block(context, text, length, entries, [&](TextAppender& out, uint32_t*) {
    tw::postscript::append_crd_header(out, count, info.date);
    return 0;
  });
}

namespace {

// Stage is a compile-time function pointer, so the lambda captures nothing. The entries Stage
// counts go into emit_block's own counter, and they reach *entries only after the second pass
// matches the measured size.
template <void (*Stage)(TextAppender&, uint32_t*)>
int fixed_stage(unsigned long* context, char** text, uint32_t* length, uint32_t* entries) {
  return emit_block(context, text, length, entries, [](TextAppender& out, uint32_t* n) {
    Stage(out, n);
    return 0;
  });
}

}  // namespace

int MV(genPS2lab2xyz)(unsigned long* context, char** text, uint32_t* length, uint32_t* entries,
                      int32_t /*mode*/) {
  // The mode argument is not used; each of these four wrappers writes the same fixed text whatever
  // mode is passed.
  return fixed_stage<tw::postscript::append_lab2xyz>(context, text, length, entries);
}

int MV(genPS2lab2xyz1D)(unsigned long* context, char** text, uint32_t* length, uint32_t* entries,
                        int32_t /*mode*/) {
  return fixed_stage<tw::postscript::append_lab2xyz_1d>(context, text, length, entries);
}

int MV(genPS2xyz2lab)(unsigned long* context, char** text, uint32_t* length, uint32_t* entries,
                      int32_t /*mode*/) {
  return fixed_stage<tw::postscript::append_xyz2lab>(context, text, length, entries);
}

int MV(genPS2xyz2lab1D)(unsigned long* context, char** text, uint32_t* length, uint32_t* entries,
                        int32_t /*mode*/) {
  return fixed_stage<tw::postscript::append_xyz2lab_1d>(context, text, length, entries);
}
