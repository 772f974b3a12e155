// The readers above the tag layer on profiles built from the input: the
// input's first byte chooses the access mode and a few call arguments, the
// rest is an ICC profile opened from memory. Every reader runs on whatever
// tags it holds: validation, the text of every descriptive tag in every
// part, the named-colour calls, and every private-tag query and rebuild. The
// pure decoders also run on the raw bytes as if they were a tag.
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "profile_block.h"
#include "profile/named_colors.h"
#include "profile/private_tags.h"
#include "profile/readers_internal.h"
#include "profile/text_tags.h"
#include "readers_exercise.h"
#include "zyl_named.h"
#include "zyl_private.h"
#include "zyl_profile.h"
#include "zyl_profile_info.h"

namespace {

constexpr uint32_t kTextTags[] = {0x64657363 /* desc */, 0x63707274 /* cprt */,
                                  0x646D6E64 /* dmnd */, 0x646D6464 /* dmdd */,
                                  0x73637264 /* scrd */, 0x76756564 /* vued */};

// For each tag and each of parts 0 to 4, a length query comes first; a part whose query fails is
// skipped. The text is then fetched into length+1 bytes with no locale, and again into five bytes
// with the locale.
void texts(zylContext* context, zylProfile* profile) {
  for (uint32_t tag : kTextTags) {
    for (uint32_t part = 0; part <= 4; ++part) {
      uint32_t length = 0, locale = 0x656E4742;
      if (ZYL_GetTagText(context, profile, tag, part, &length, &locale, nullptr) != zylOK) continue;
      // One byte over the reported length, so a zero length still gives a non-empty buffer.
      std::vector<uint8_t> text(size_t(length) + 1);
      uint32_t room = uint32_t(text.size());
      ZYL_GetTagText(context, profile, tag, part, &room, nullptr, text.data());
      uint8_t small[5];
      room = sizeof small;
      ZYL_GetTagText(context, profile, tag, part, &room, &locale, small);
    }
  }
}

// pick is flags>>2, from 0 to 63, so the third index runs from 1 to 64. Indices 1 and pick+1 are
// turned into names and the names back into indices. Colour values are then read both by index,
// with index 0 included, and by name.
void named(zylContext* context, zylProfile* profile, uint8_t pick) {
  zylNamedProfileInfo info;
  if (ZYL_GetNamedProfileInfo(context, profile, &info) != zylOK) return;
  uint32_t indices[3] = {0, 1, uint32_t(pick) + 1};
  char names[3 * 32] = {};
  ZYL_ConvertIndexToColorName(context, profile, indices + 1, names, 2);
  uint32_t back[3];
  ZYL_ConvertColorNameToIndex(context, profile, names, back, 2);
  zylColor16 pcs[3], device[3];
  zylExColor16 pcs_ex[3], device_ex[3];
  ZYL_GetIndexNamedColorValue(context, profile, indices, pcs, device, 3);
  ZYL_GetIndexNamedColorValueExt(context, profile, indices + 1, pcs_ex, device_ex, 2);
  ZYL_GetNamedColorValue(context, profile, names, pcs, device, 2);
  ZYL_GetNamedColorValueExt(context, profile, names, pcs_ex, device_ex, 2);
}

// key is flags>>4, from 0 to 15. Each size query is followed by a fetch into size+1 bytes, and
// operation parameters also by a fetch into only 8 bytes. Private data and PI tables are read
// under key and under 1. The three setters run last, in either access mode.
void private_tags(zylContext* context, zylProfile* profile, uint32_t key) {
  zylPrivateSequenceEntry entry;
  if (ZYL_GetPrivateSequenceInfo(context, profile, key, &entry) == zylOK) {
    uint32_t length = 0, space = 0;
    ZYL_GetPrivateSequence(context, profile, key, nullptr, &length, &space);
    std::vector<uint8_t> ops(size_t(length) + 1);
    ZYL_GetPrivateSequence(context, profile, key, ops.data(), &length, &space);
    for (uint32_t index = 0; index < 4; ++index) {
      zylOperationTag head;
      uint32_t position = 0;
      ZYL_GetOperationInfo(context, profile, key, index, &head, &position);
      uint32_t size = 0;
      if (ZYL_GetOperationParms(context, profile, key, index, nullptr, &size) != zylOK) continue;
      std::vector<uint8_t> parms(size_t(size) + 1);
      ZYL_GetOperationParms(context, profile, key, index, parms.data(), &size);
      uint8_t small[8];
      size = sizeof small;
      ZYL_GetOperationParms(context, profile, key, index, small, &size);
    }
  }
  for (uint32_t k : {key, 1u}) {
    uint32_t length = 0;
    if (ZYL_GetPrivateData(context, profile, k, nullptr, &length) == zylOK) {
      std::vector<uint8_t> data(size_t(length) + 1);
      ZYL_GetPrivateData(context, profile, k, data.data(), &length);
    }
    length = 0;
    if (ZYL_GetPITable(context, profile, k, nullptr, &length) == zylOK) {
      std::vector<uint8_t> table(size_t(length) + 1);
      ZYL_GetPITable(context, profile, k, table.data(), &length);
    }
  }
  // Twenty bytes: the first three are 1, 2 and 3, the rest zero. Private data takes only the first
  // 7.
  const uint8_t payload[20] = {1, 2, 3};
  ZYL_SetPrivateSequence(context, profile, key, 1, 0x4C616220, payload, sizeof payload);
  ZYL_SetPrivateData(context, profile, key, payload, 7);
  ZYL_SetPITable(context, profile, key, payload, sizeof payload);
}

// The decoders on the raw bytes, as tags in host order.
void decoders(zylContext* context, const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the reported length leaves the allocation.
  std::vector<uint8_t> tag(data, data + size);
  uint32_t n = uint32_t(tag.size());
  for (uint32_t part = 1; part <= 3; ++part) {
    uint32_t length = 0, code = 0, offset = 0;
    // Parts 1 and 3 pass 1 as the flag before the tag; part 2 passes 0.
    MV(getOffsetAndLen)(0, part, &length, &code, &offset, part & 1, tag.data(), n);
    unsigned long locale = 0x64654445, text_length = 0;
    if (MV(ConvertUniMultType)(tw::as_words(context), 0, part, &locale, tag.data(), &text_length,
                               nullptr, n) == zylOK) {
      std::vector<unsigned char> text(size_t(text_length) + 1);
      MV(ConvertUniMultType)(tw::as_words(context), 0, part, &locale, tag.data(), &text_length,
                             text.data(), n);
    }
  }
  // The named-colour readers run only on bytes that check_named_tag accepts, on index 1 and on the
  // name read back for it.
  if (tw::profile::check_named_tag(tag.data(), n) == zylOK) {
    auto* named = reinterpret_cast<const icNamedColor2Type*>(tag.data());
    unsigned char name[32] = {};
    unsigned long index = 0;
    MV(getColorNameOfIndex)(named, 1, name);
    MV(getIndexOfColorName)(named, name, &index);
    zylExColor16 pcs, device;
    MV(getColorValueOfIndex_ex)(named, 1, 0x41434C52 /* ACLR */, 0x4C616220, &pcs, &device);
  }
  tw::profile::ReferencedTable table;
  for (uint32_t subkind = 0; subkind <= 2; ++subkind)
    tw::profile::locate_referenced_table(tag.data(), n, subkind, &table);
  uint32_t at = 0;
  tw::profile::operation_offset(tag.data(), n, 3, &at);
  tw::profile::DirectoryUpdate update;
  update.type = 0x7A796D44;
  // The entry size follows the parity of the length: 9 bytes use the sequence entry size, 10 the
  // data entry size. At most the first 16 bytes are passed as the entry's data.
  update.entry_size = (n & 1) ? tw::profile::kSequenceEntrySize : tw::profile::kDataEntrySize;
  update.key = 1;
  update.data = tag.data();
  update.length = n < 16 ? n : 16;
  // Freed through the context's deleter when decoders returns, which is before the context is
  // terminated.
  tw::Owned<uint8_t> rebuilt(nullptr, tw::ContextDeleter{context});
  uint32_t rebuilt_size = 0;
  tw::profile::rebuild_directory(context, tag.data(), n, update, &rebuilt, &rebuilt_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t flags = data[0];
  zylContext* context = tw_fuzz::start_engine();
  if (context == nullptr) return 0;
  // The decoders see every byte after the flags byte, even in inputs too short to hold a profile.
  decoders(context, data + 1, size - 1);

  // sized_block overwrites the first four bytes with the size word, so shorter inputs are not
  // opened.
  if (size - 1 >= 4) {
    const std::vector<uint8_t> block = tw_fuzz::sized_block(data + 1, size - 1);
    const zylProfileDescriptor where =
        tw_fuzz::memory_descriptor(block, (flags & 2) ? 0x01050000 : 0x03010000);
    const uint32_t mode = (flags & 1) ? zylAccessReadWrite : zylAccessRead;
    zylProfile* profile = nullptr;
    if (ZYL_OpenProfile(context, &where, &profile, mode) == zylOK) {
      ZYL_ValidateProfile(context, profile);
      texts(context, profile);
      named(context, profile, flags >> 2);
      private_tags(context, profile, flags >> 4);
      tw_test::run_all_readers(context, profile);
      ZYL_CloseProfile(context, profile);
    }
  }
  ZYL_Terminate(context);
  return 0;
}
