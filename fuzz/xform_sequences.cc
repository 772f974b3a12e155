// Private operation sequences from outside bytes: the input supplies a
// 'zymP' sequence, 'zymT' PI tables and the bytes of a lookup-table tag
// that PI tables may name as their parent. They are written into a small
// profile, the sequence is turned into items (at the start of the list and
// near its end), both ends of every table an item holds are read, and
// everything is released again.
//
// Input: u8 operation count (low 6 bits) and direction (top 2 bits); u16
// length and the operation bytes (host order); u16 length and the parent
// tag's bytes (none: a built-in lut8 tag); then PI tables, each a u32 key,
// a u16 length and its bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "xform/connection.h"
#include "xform/tests/builder_test_support.h"
#include "zyl_frame.h"
#include "zyl_profile.h"

namespace {

using tw::four_cc;

volatile uint32_t g_sink;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool take(size_t n, const uint8_t** out) {
    if (size - at < n) return false;
    *out = data + at;
    at += n;
    return true;
  }
  bool u16(uint32_t* v) {
    const uint8_t* p;
    if (!take(2, &p)) return false;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    return true;
  }
  bool u32(uint32_t* v) {
    const uint8_t* p;
    if (!take(4, &p)) return false;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
  }
};

void ends(const void* table, size_t bytes) {
  if (table == nullptr || bytes == 0) return;
  const uint8_t* t = static_cast<const uint8_t*>(table);
  g_sink = g_sink + t[0] + t[bytes - 1];
}

// Both ends of every table, so a table shorter than its record says shows
// up under AddressSanitizer.
void touch(const zylXfromItemType& item) {
  const zylItemType& d = item.data;
  switch (item.kind) {
    case 1: {
      size_t nodes = 1, cells = 1;
      for (unsigned i = 0; i < d.intrp.inChannels && i < 10; ++i) {
        nodes *= d.intrp.gridPoints[i];
        cells *= d.intrp.gridPoints[i] - 1u;
      }
      ends(d.intrp.grid, nodes * d.intrp.outChannels * d.intrp.entryBytes);
      if (d.intrp.centre != nullptr) ends(d.intrp.centre, cells * d.intrp.outChannels * d.intrp.entryBytes);
      break;
    }
    case 4: case 8:
      ends(d.updt.table, size_t(d.updt.entries) * d.updt.channels * d.updt.entryBytes);
      break;
    case 15:
      for (void* t : d.bgucr.tables) ends(t, size_t(d.bgucr.entries) * d.bgucr.entryBytes);
      break;
    case 3:
      g_sink = g_sink + d.gamma.channels;
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t* head;
  if (!in.take(1, &head)) return 0;
  const uint32_t count = head[0] & 0x3F;
  static const uint32_t kDirections[4] = {2, 3, 5, 2};
  const uint32_t direction = kDirections[head[0] >> 6];
  uint32_t ops_length = 0, parent_length = 0;
  const uint8_t* ops = nullptr;
  const uint8_t* parent = nullptr;
  if (!in.u16(&ops_length) || !in.take(ops_length, &ops)) return 0;
  if (!in.u16(&parent_length) || !in.take(parent_length, &parent)) return 0;

  zylContext* context = nullptr;
  uint32_t version = ZYL_ENGINE_VERSION;
  if (ZYL_Initialize(&version, nullptr, &context) != zylOK) return 0;

  tw_test::ProfileShape shape;
  shape.device_class = four_cc("prtr");
  shape.color_space = four_cc("CMYK");
  shape.pcs = four_cc("Lab ");
  shape.tag(four_cc("wtpt"), tw::xform::test::xyz_tag(0.9642, 1.0, 0.8249))
      .tag(four_cc("pl08"), parent_length != 0
                                ? std::vector<uint8_t>(parent, parent + parent_length)
                                : tw::xform::test::lut_tag(false, 3, 3, 5))
      .tag(four_cc("pl16"), tw::xform::test::lut_tag(true, 3, 4, 5, false, 16))
      .tag(four_cc("pcrv"), tw::xform::test::curv_tag(tw::xform::test::ramp(64)));
  std::vector<uint8_t> block = shape.build();
  zylProfileDescriptor descriptor = tw_test::memory_descriptor(block);
  zylProfile* profile = nullptr;
  if (ZYL_OpenProfile(context, &descriptor, &profile, zylAccessReadWrite) == zylOK) {
    uint32_t key = 0, length = 0;
    const uint8_t* table = nullptr;
    while (in.u32(&key) && in.u16(&length) && in.take(length, &table))
      ZYL_SetPITable(context, profile, key, table, length);
    if (ZYL_SetPrivateSequence(context, profile, 1, count, four_cc("XYZ "), ops, ops_length) ==
        zylOK) {
      zylMappingDescriptor d{};
      d.direction = direction;
      d.intent = 1;
      d.model = 9;
      d.privateFormatVersion = 0x02000000;
      auto list = std::make_unique<zylXformListType>();
      for (int start : {0, tw::xform::kMaxItems - 3}) {
        std::memset(list.get(), 0, sizeof *list);
        int index = start;
        if (MV(mappingSequenceModel)(tw::as_words(context), list->items, &index, profile, d,
                                     profile, 1) == zylOK) {
          for (int i = start; i < index; ++i) {
            list->alive[i] = -1;
            touch(list->items[i]);
          }
          list->count = uint16_t(index);
          MV(disposeXformList)(tw::as_words(context), list.get(), start);
        }
      }
    }
    ZYL_CloseProfile(context, profile);
  }
  ZYL_Terminate(context);
  return 0;
}
