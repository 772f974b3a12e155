// Runs every tag reader of the transform builder over one open profile and
// releases whatever they hand out.
#include "readers_exercise.h"

#include <cstring>
#include <initializer_list>

#include "profile/readers_internal.h"
#include "profile/template_profiles.h"

namespace tw_test {

using tw::four_cc;
using tw::profile::readers::kMaxChannels;

void run_all_readers(zylContext* context, zylProfile* profile) {
  // Every block a reader hands out goes back through ctx_free on the same context that the
  // counting allocator tracks.
  unsigned long* words = tw::as_words(context);
  auto release = [&](void* block) { tw::ctx_free(context, block); };
  // Four directions by four intents gives 16 passes. Each pass starts from a zeroed descriptor
  // with model 2.
  for (uint32_t direction = 2; direction <= 5; ++direction) {
    for (uint32_t intent = 1; intent <= 4; ++intent) {
      zylMappingDescriptor d{};
      d.direction = direction;
      d.intent = intent;
      d.model = 2;
      void* block = nullptr;
      unsigned long size = 0;
      // A block is released only on zylOK. On any other result the reader is expected to have
      // handed out nothing.
      if (MV(GetLutFromICProfile)(words, profile, d, &block, &size) == zylOK) release(block);
      long type = 0;
      MV(GetLutPrecision)(words, profile, d, &type);
      unsigned short channels = 0, bpe = 0;
      unsigned long entries = 0;
      // The pointer is cleared before each reader, so a reader that succeeds without setting it
      // cannot make the previous, already released block be freed twice.
      block = nullptr;
      if (MV(GetInputTables)(words, profile, d, &block, &channels, &entries, &bpe) == zylOK) release(block);
      block = nullptr;
      if (MV(GetOutputTables)(words, profile, d, &block, &channels, &entries, &bpe) == zylOK) release(block);
      float matrix[9], offsets[3];
      // GetMatrix runs with flags 0 and 0x8 under model 2, and then with 0x8 under model 0. This
      // lets both descriptor models reach it; the change lasts only for this pass.
      MV(GetMatrix)(words, profile, d, matrix, offsets, 0);
      MV(GetMatrix)(words, profile, d, matrix, offsets, 0x8);
      d.model = 0;
      MV(GetMatrix)(words, profile, d, matrix, offsets, 0x8);
      unsigned long subclass = 0, signature = 0, reverse = 0, model = 0;
      long is_override = 0, reverse_private = 0;
      MV(getProfileSubClass)(words, profile, &subclass, direction, intent, &signature, &is_override,
                             &reverse, &reverse_private, &model);
      unsigned long in = 0, out = 0;
      MV(getProfileSpace)(words, profile, direction, &in, &out);
    }
  }
  // Each signature is read with a descriptor that is zero apart from its tag signature.
  const char* luts[] = {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "gamt", "pre0"};
  for (const char* name : luts) {
    zylMappingDescriptor d{};
    // four_cc takes a reference to a five-char array; each literal here is four letters plus its
    // terminator, which fits the cast exactly.
    d.tagSignature = four_cc(*reinterpret_cast<const char(*)[5]>(name));
    void* grid = nullptr;
    void* centre = nullptr;
    unsigned short points[kMaxChannels], in = 0, out = 0, precision = 0;
    if (MV(GetCLUTTables)(words, profile, d, &grid, &centre, points, &in, &out, &precision) == zylOK)
      release(grid);
    unsigned long size = 0;
    // This is a two-call read: a null buffer first asks for the size, then the copy is taken.
    // Sizes above 1 << 24 (16777216 bytes) are passed over, and a size of 0 gets a one-byte
    // buffer.
    if (MV(GetCLUTParentTag)(words, profile, d.tagSignature, nullptr, &size, &precision) == zylOK &&
        size <= (1u << 24)) {
      tw::Owned<uint8_t> copy = tw::ctx_new_array<uint8_t>(context, size ? size : 1);
      // If the buffer allocation fails, the second read is skipped, so allocation-failure walks
      // still end cleanly. The copy is held by tw::Owned rather than released by hand.
      if (copy) MV(GetCLUTParentTag)(words, profile, d.tagSignature, copy.get(), &size, &precision);
    }
  }
  void* table = nullptr;
  float gammas[3], params[18];
  unsigned short entries = 0, bpe = 0, types[3];
  if (MV(GetTRCs)(words, profile, &table, gammas, &entries, &bpe, types, params) == zylOK) release(table);
  void* curves[3] = {};
  // curves starts all null, and all three entries are released after success.
  if (MV(GetTRCsFromICProfile)(words, profile, curves) == zylOK)
    for (void* c : curves) release(c);
  long colorants[9];
  MV(GetColorantsFromICProfile)(words, profile, colorants);
  float white[3], chad[3][3], illuminant[3], surround[3], luminance[3];
  MV(GetMediaWhitePoint)(words, profile, white, -1);
  // UpdateWhite runs only after a successful adaptation read, over the white point read just
  // before.
  if (MV(GetChromaticAdaptation)(words, profile, chad) == zylOK)
    MV(UpdateWhite)(words, profile, chad, white);
  MV(GetViewingCondition)(words, profile, illuminant, surround);
  MV(GetLuminance)(words, profile, luminance);
  zylCAMInfo cam;
  // GetCAMInfo sees the same model-by-flags grid as GetMatrix: models 0 and 2, each with flags 0
  // and 0x8.
  for (unsigned long table_model : {0ul, 2ul})
    for (unsigned long flags : {0ul, 0x8ul})
      MV(GetCAMInfo)(words, table_model, profile, four_cc("CRGB"), white, &cam, flags);
  MV(checkInterpModel)(words, profile);
  // Each id from 3 to 6 is passed as both id arguments.
  for (unsigned long id = 3; id <= 6; ++id) {
    unsigned char* bg = nullptr;
    unsigned long n = 0;
    unsigned short width = 0;
    if (MV(GetBgUcrTable)(words, profile, id, id, &bg, &n, &width) == zylOK) release(bg);
  }
  // The sequence description reads headers, 'tech' and the description tags.
  zylProfile* one[1] = {profile};
  void* pseq = nullptr;
  uint32_t pseq_size = 0;
  // The sequence is built from a one-element array holding only this profile.
  if (MV(createProfileSequenceDescTag)(words, one, 1, &pseq, &pseq_size) == zylOK) release(pseq);
}

}  // namespace tw_test
