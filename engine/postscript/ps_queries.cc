// The three resource queries: argument checks, stored tags, generation.
#include <cstring>

#include "frame/frame.h"
#include "postscript/ps_generate.h"

namespace {

using tw::four_cc;

// Stored-resource tags are read before anything is generated. The rendering tag of intent i is
// kTagRendering0 plus i - 1, so intent 1 reads kTagRendering0 itself.
constexpr uint32_t kTagColorSpace = four_cc("ps2s");
constexpr uint32_t kTagRendering0 = four_cc("psd0");
constexpr uint32_t kTagIntent = four_cc("ps2i");

// A stored resource tag: type signature, reserved word, data flag, text.
constexpr uint32_t kStoredHeaderBytes = 12;

// Indexed by the header's rendering intent 0..3, which check_header bounds. Each name ends in a
// blank and is delivered without a terminator, so the first is 12 bytes.
const char* const kIntentNames[4] = {"/Perceptual ", "/RelativeColorimetric ", "/Saturation ",
                                     "/AbsoluteColorimetric "};

enum class Query { kColorSpace, kRendering, kIntent };

// The three device classes, the only ones the colour-space and rendering queries accept.
bool is_device_class(uint32_t c) {
  return c == four_cc("scnr") || c == four_cc("mntr") || c == four_cc("prtr");
}

// The class and intent checks after the header is read.
int check_header(const zylProfileInfo& info, Query q) {
  const uint32_t c = info.deviceClass;
  // The intent query needs only the header's intent, so it also accepts link, abstract,
  // colour-space and named-colour profiles. The other two queries refuse those four as not
  // implemented, and any other non-device class as unusable.
  if (q == Query::kIntent) {
    if (!is_device_class(c) && c != four_cc("link") && c != four_cc("abst") &&
        c != four_cc("spac") && c != four_cc("nmcl"))
      return zylErrClassNotUsable;
  } else {
    if (c == four_cc("nmcl") || c == four_cc("link") || c == four_cc("abst") ||
        c == four_cc("spac"))
      return zylErrNotImplemented;
    if (!is_device_class(c)) return zylErrClassNotUsable;
  }
  if (info.renderingIntent > 3) return zylErrMalformed;
  return zylOK;
}

// The argument checks of the three queries, first failure returned. The
// legacy build tests the context first and answers 1115 for a null profile;
// both builds refuse null length and binary pointers (the legacy one used
// to dereference them) and rendering intents outside 1..4.
int check_arguments(zylContext* context, zylProfile* profile, uint32_t intent, uint32_t* length,
                    uint32_t* binary, Query q, zylProfileInfo* info) {
  const bool intent_query = q == Query::kIntent;
  // The intent query takes this order in both builds and never requires a binary pointer.
  if (tw::config::kPsQueriesCheckContextFirst || intent_query) {
    if (context == nullptr) return zylErrNoContext;
    if (length == nullptr) return zylErrBadArgument;
    if (!intent_query && binary == nullptr) return zylErrBadArgument;
    if (profile == nullptr) return zylErrMissing;
  } else {
    // Here the pointer checks come before the context, and a null profile is a bad argument.
    if (length == nullptr || binary == nullptr) return zylErrBadArgument;
    if (context == nullptr) return zylErrNoContext;
    if (profile == nullptr) return zylErrBadArgument;
  }
  if (q == Query::kRendering && (intent < 1 || intent > 4)) return zylErrBadArgument;
  // A profile opened for writing is refused before its header is read.
  if (profile->descriptor.accessMode == zylAccessWrite) return zylErrOpenMode;
  int rc = ZYL_GetProfileInfo(context, profile, info);
  if (rc != zylOK) return rc;
  return check_header(*info, q);
}

// Copies n bytes of text to the caller, or reports n for a null destination.
void deliver(const char* text, uint32_t n, void* destination, uint32_t* length) {
  // A null destination makes this a size query: *length receives the full size and nothing is
  // copied.
  if (destination == nullptr) {
    *length = n;
    return;
  }
  // Otherwise *length is the caller's capacity; the text is cut to it and *length becomes the
  // bytes copied. A capacity of 100 for 250 bytes copies 100 and reports 100.
  const uint32_t take = *length < n ? *length : n;
  if (take != 0) std::memcpy(destination, text, take);
  *length = take;
}

// A stored tag's text. 1160 when the profile has no such tag.
int read_stored(zylContext* context, zylProfile* profile, uint32_t tag, void* destination,
                uint32_t* length, uint32_t* binary) {
  uint32_t size = 0;
  // The first call passes no buffer, only to learn the tag's size. Any error goes straight back,
  // zylErrTagNotFound included, and the callers take that one as the cue to generate.
  int rc = ZYL_GetProfileTag(context, profile, nullptr, tag, &size);
  if (rc != zylOK) return rc;
  // A tag too short for its own header holds no text and no flag.
  if (size < kStoredHeaderBytes || size == UINT32_MAX) return zylErrMalformed;
  auto block = tw::ctx_new_array<uint8_t>(context, size_t{size} + 1);
  if (!block) return zylErrNoMemory;
  uint32_t got = size;
  // got carries the capacity in and the bytes read out. A result shorter than the header or longer
  // than the first size is malformed.
  rc = ZYL_GetProfileTag(context, profile, block.get(), tag, &got);
  if (rc != zylOK) return rc;
  if (got < kStoredHeaderBytes || got > size) return zylErrMalformed;
  // Bytes 8..11, the data flag, are copied as stored, with no byte-order change.
  if (binary != nullptr) std::memcpy(binary, block.get() + 8, 4);
  // The text follows the 12-byte header, so a 40-byte tag delivers 28 bytes.
  deliver(reinterpret_cast<const char*>(block.get()) + kStoredHeaderBytes,
          got - kStoredHeaderBytes, destination, length);
  return zylOK;
}

// Generated text, released with its dispose call whatever happens.
template <class Generate, class Dispose>
int deliver_generated(zylContext* context, void* destination, uint32_t* length, Generate generate,
                      Dispose dispose) {
  char* text = nullptr;
  uint32_t n = 0;
  int rc = generate(&text, &n);
  // On failure nothing reaches the caller and *length keeps its value.
  if (rc == zylOK) {
    if (destination == nullptr) {
      *length = n;
    } else if (text == nullptr) {
      rc = zylErrMissing;
    } else {
      deliver(text, n, destination, length);
    }
  }
  dispose(reinterpret_cast<unsigned long*>(context), text);
  return rc;
}

}  // namespace

ZYL_API int ZYL_GetPS2ColorSpace(zylContext* context, zylProfile* profile, void* destination,
                                 uint32_t* length, uint32_t* binary) {
  zylProfileInfo info;
  // The intent argument 1 only fills the slot; check_arguments tests the intent for the rendering
  // query alone.
  int rc = check_arguments(context, profile, 1, length, binary, Query::kColorSpace, &info);
  if (rc != zylOK) return rc;
  rc = read_stored(context, profile, kTagColorSpace, destination, length, binary);
  // Any outcome other than an absent tag ends the query, success included, so a stored resource is
  // always preferred to a generated one.
  if (rc != zylErrTagNotFound) return rc;
  unsigned long* words = reinterpret_cast<unsigned long*>(context);
  return deliver_generated(
      context, destination, length,
      [&](char** text, uint32_t* n) { return MV(genPS2ColorSpace)(words, profile, text, n, binary); },
      MV(disposePS2ColorSpace));
}
ZYL_GLOBAL_FORM(GetPS2ColorSpace,
                (zylProfile * profile, void* destination, uint32_t* length, uint32_t* binary),
                (profile, destination, length, binary))

ZYL_API int ZYL_GetPS2ColorRendering(zylContext* context, zylProfile* profile, uint32_t intent,
                                     void* destination, uint32_t* length, uint32_t* binary) {
  zylProfileInfo info;
  int rc = check_arguments(context, profile, intent, length, binary, Query::kRendering, &info);
  if (rc != zylOK) return rc;
  // check_arguments has already bounded intent to 1..4.
  rc = read_stored(context, profile, kTagRendering0 + (intent - 1), destination, length, binary);
  if (rc != zylErrTagNotFound) return rc;
  unsigned long* words = reinterpret_cast<unsigned long*>(context);
  return deliver_generated(
      context, destination, length,
      [&](char** text, uint32_t* n) { return MV(genPS2CRD)(words, profile, intent, text, n, binary); },
      MV(disposePS2CRD));
}
ZYL_GLOBAL_FORM(GetPS2ColorRendering,
                (zylProfile * profile, uint32_t intent, void* destination, uint32_t* length,
                 uint32_t* binary),
                (profile, intent, destination, length, binary))

ZYL_API int ZYL_GetPS2ColorRenderingIntent(zylContext* context, zylProfile* profile,
                                           void* destination, uint32_t* length,
                                           uint32_t* binary) {
  zylProfileInfo info;
  int rc = check_arguments(context, profile, 0, length, binary, Query::kIntent, &info);
  if (rc != zylOK) return rc;
  rc = read_stored(context, profile, kTagIntent, destination, length, binary);
  if (rc != zylErrTagNotFound) return rc;
  // A generated intent name is plain text, so the data flag is cleared.
  if (binary != nullptr) *binary = 0;
  // info comes from the header read in check_arguments, and its intent is already known to be
  // 0..3.
  const char* name = kIntentNames[info.renderingIntent];
  deliver(name, static_cast<uint32_t>(std::strlen(name)), destination, length);
  return zylOK;
}
ZYL_GLOBAL_FORM(GetPS2ColorRenderingIntent,
                (zylProfile * profile, void* destination, uint32_t* length, uint32_t* binary),
                (profile, destination, length, binary))
