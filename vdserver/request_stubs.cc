#include "request_stubs.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "server.h"

namespace vdserver {
namespace {

// ---- Calling a slot with unmarshalled arguments --------------------------

// One procedure argument: a wire word (also a float's bits), a pointer into
// the packet or to a stub local, or a rectangle passed by value.
struct ArgValue {
  int32_t word;
  void* ptr;
  OpvpRectangle rect;
};
constexpr int kMaxArgs = 11;  // ArcPath: context and ten words

template <typename T>
T arg_as(const ArgValue& a) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return a.word;
  } else if constexpr (std::is_same_v<T, float>) {
    float f;
    std::memcpy(&f, &a.word, sizeof f);
    return f;
  } else if constexpr (std::is_same_v<T, OpvpRectangle>) {
    return a.rect;
  } else {
    static_assert(std::is_pointer_v<T>, "procedure parameter of an unknown kind");
    return static_cast<T>(a.ptr);
  }
}

template <typename M>
struct SlotTraits;
template <typename Table, typename... P>
struct SlotTraits<int (*Table::*)(P...)> {
  using TableType = Table;
  template <size_t... I>
  static int call(int (*fn)(P...), const ArgValue* args, std::index_sequence<I...>) {
    static_assert(sizeof...(P) <= kMaxArgs, "too many parameters");
    return fn(arg_as<P>(args[I])...);
  }
  static constexpr size_t kArity = sizeof...(P);
};

using CallFn = int (*)(const void* table, const ArgValue* args);
using PresentFn = bool (*)(const void* table);

// The slot is named by a pointer to member, so each call goes through the
// procedure's own type and the table needs no casts.
template <auto Member>
int call_slot(const void* table, const ArgValue* args) {
  using Traits = SlotTraits<decltype(Member)>;
  const auto fn = static_cast<const typename Traits::TableType*>(table)->*Member;
  return Traits::call(fn, args, std::make_index_sequence<Traits::kArity>{});
}

template <auto Member>
bool slot_present(const void* table) {
  using Traits = SlotTraits<decltype(Member)>;
  return (static_cast<const typename Traits::TableType*>(table)->*Member) != nullptr;
}

// ---- Descriptor rows -----------------------------------------------------

// Wire items after the printer context, in wire order. `arg` is the
// procedure parameter the item fills (0 is the context); a and b name the
// parameters that hold an array's length.
enum class Item : uint8_t {
  kWord,         // one word
  kWords,        // `size` words into consecutive parameters
  kRect,         // 16-byte rectangle block, passed by value
  kString,       // string (null string: null pointer)
  kBrush,        // brush into a local record, passed by address
  kArrayFixed,   // array of `size` bytes
  kArrayCount,   // array of word(a) x `size` bytes
  kArrayProduct, // array of word(a) x word(b) bytes
  kArrayBitmap,  // array of (word(a) / 8) x word(b) bytes
  kPolygons,     // count, vertex counts and points into three parameters
  kCapacity,     // list capacity (not passed on)
  kTextSize,     // text buffer size
  kNoBuffer,     // text no-buffer flag
};

struct ItemSpec {
  Item kind;
  uint8_t arg, a, b, size;
};

enum class Reply : uint8_t {
  kNone,             // nothing on success
  kEmpty,            // a packet without body
  kWord,             // the out word
  kFloat,            // the out float's bits as a word
  kCtm,              // 24-byte array
  kList,             // count, then the list when it fits the buffer
  kListColorSpace10, // kList, but a parameter error with a big enough buffer is an error
  kText10,           // size word, then the text or a null array
  kText02,           // the text or a null array
  kOpen,             // slot count, presence bytes, printer context
};

constexpr int kMaxItems = 4;

struct StubRow {
  int32_t request;
  Reply reply;
  uint8_t out_a, out_b;  // parameters that take the out locals (see prepare_outs)
  uint8_t item_count;
  ItemSpec items[kMaxItems];
  CallFn call;
  PresentFn present;
};

constexpr ItemSpec word(uint8_t arg) { return {Item::kWord, arg, 0, 0, 0}; }
constexpr ItemSpec words(uint8_t first, uint8_t n) { return {Item::kWords, first, 0, 0, n}; }
constexpr ItemSpec rect(uint8_t arg) { return {Item::kRect, arg, 0, 0, 0}; }
constexpr ItemSpec fixed_array(uint8_t arg, uint8_t bytes) { return {Item::kArrayFixed, arg, 0, 0, bytes}; }
constexpr ItemSpec counted(uint8_t arg, uint8_t count_arg, uint8_t elem_bytes) {
  return {Item::kArrayCount, arg, count_arg, 0, elem_bytes};
}
constexpr ItemSpec product(uint8_t arg, uint8_t a, uint8_t b) { return {Item::kArrayProduct, arg, a, b, 0}; }
constexpr ItemSpec bitmap(uint8_t arg, uint8_t pitch_arg, uint8_t height_arg) {
  return {Item::kArrayBitmap, arg, pitch_arg, height_arg, 0};
}
constexpr ItemSpec polygons(uint8_t first) { return {Item::kPolygons, first, 0, 0, 0}; }
constexpr ItemSpec kCapacityItem{Item::kCapacity, 0, 0, 0, 0};
constexpr ItemSpec kTextSizeItem{Item::kTextSize, 0, 0, 0, 0};
constexpr ItemSpec kNoBufferItem{Item::kNoBuffer, 0, 0, 0, 0};

template <auto Member>
constexpr StubRow row(int32_t request, Reply reply, std::initializer_list<ItemSpec> items,
                      uint8_t out_a = 0, uint8_t out_b = 0) {
  StubRow r{request, reply, out_a, out_b, 0, {}, &call_slot<Member>, &slot_present<Member>};
  for (const ItemSpec& item : items) r.items[r.item_count++] = item;
  return r;
}

// Shapes that most requests share.
template <auto M> constexpr StubRow plain(int32_t request) { return row<M>(request, Reply::kNone, {}); }
template <auto M> constexpr StubRow empty(int32_t request) { return row<M>(request, Reply::kEmpty, {}); }
template <auto M> constexpr StubRow set_word(int32_t request) {
  return row<M>(request, Reply::kNone, {word(1)});
}
template <auto M> constexpr StubRow get_word(int32_t request) { return row<M>(request, Reply::kWord, {}, 1); }
template <auto M> constexpr StubRow set_text(int32_t request) {
  return row<M>(request, Reply::kNone, {{Item::kString, 1, 0, 0, 0}});
}
template <auto M> constexpr StubRow set_brush(int32_t request) {
  return row<M>(request, Reply::kNone, {{Item::kBrush, 1, 0, 0, 0}});
}
// (context, n, n elements)
template <auto M> constexpr StubRow set_array(int32_t request, uint8_t elem_bytes) {
  return row<M>(request, Reply::kNone, {word(1), counted(2, 1, elem_bytes)});
}
// List queries: the buffer and the count address at the given parameters.
template <auto M> constexpr StubRow list(int32_t request, uint8_t buffer_arg, uint8_t count_arg,
                                         Reply reply = Reply::kList) {
  return row<M>(request, reply, {kCapacityItem}, buffer_arg, count_arg);
}
// Text queries: (context, query flag, size or its address, buffer).
template <auto M> constexpr StubRow text(int32_t request, Reply reply) {
  return row<M>(request, reply, {word(1), kTextSizeItem, kNoBufferItem}, 2, 3);
}

using P10 = OpvpProcs10;
using P02 = OpvpProcs02;

constexpr StubRow kRows10[kOpvpSlots10] = {
    row<&P10::OpenPrinter>(0, Reply::kOpen, {}),
    empty<&P10::ClosePrinter>(1),
    set_text<&P10::StartJob>(2),
    empty<&P10::EndJob>(3),
    empty<&P10::AbortJob>(4),
    set_text<&P10::StartDoc>(5),
    empty<&P10::EndDoc>(6),
    set_text<&P10::StartPage>(7),
    empty<&P10::EndPage>(8),
    text<&P10::QueryDeviceCapability>(9, Reply::kText10),
    text<&P10::QueryDeviceInfo>(10, Reply::kText10),
    plain<&P10::ResetCTM>(11),
    row<&P10::SetCTM>(12, Reply::kNone, {fixed_array(1, sizeof(OpvpCtm))}),
    row<&P10::GetCTM>(13, Reply::kCtm, {}, 1),
    plain<&P10::InitGS>(14),
    plain<&P10::SaveGS>(15),
    plain<&P10::RestoreGS>(16),
    list<&P10::QueryColorSpace>(17, 2, 1, Reply::kListColorSpace10),
    set_word<&P10::SetColorSpace>(18),
    get_word<&P10::GetColorSpace>(19),
    set_word<&P10::SetFillMode>(20),
    get_word<&P10::GetFillMode>(21),
    set_word<&P10::SetAlphaConstant>(22),
    row<&P10::GetAlphaConstant>(23, Reply::kFloat, {}, 1),
    set_word<&P10::SetLineWidth>(24),
    get_word<&P10::GetLineWidth>(25),
    set_array<&P10::SetLineDash>(26, 4),
    list<&P10::GetLineDash>(27, 2, 1),
    set_word<&P10::SetLineDashOffset>(28),
    get_word<&P10::GetLineDashOffset>(29),
    set_word<&P10::SetLineStyle>(30),
    get_word<&P10::GetLineStyle>(31),
    set_word<&P10::SetLineCap>(32),
    get_word<&P10::GetLineCap>(33),
    set_word<&P10::SetLineJoin>(34),
    get_word<&P10::GetLineJoin>(35),
    set_word<&P10::SetMiterLimit>(36),
    get_word<&P10::GetMiterLimit>(37),
    set_word<&P10::SetPaintMode>(38),
    get_word<&P10::GetPaintMode>(39),
    set_brush<&P10::SetStrokeColor>(40),
    set_brush<&P10::SetFillColor>(41),
    set_brush<&P10::SetBgColor>(42),
    plain<&P10::NewPath>(43),
    plain<&P10::EndPath>(44),
    plain<&P10::StrokePath>(45),
    plain<&P10::FillPath>(46),
    plain<&P10::StrokeFillPath>(47),
    set_word<&P10::SetClipPath>(48),
    plain<&P10::ResetClipPath>(49),
    row<&P10::SetCurrentPoint>(50, Reply::kNone, {words(1, 2)}),
    row<&P10::LinePath>(51, Reply::kNone, {words(1, 2), counted(3, 2, sizeof(OpvpPoint))}),
    row<&P10::PolygonPath>(52, Reply::kNone, {polygons(1)}),
    set_array<&P10::RectanglePath>(53, sizeof(OpvpRectangle)),
    set_array<&P10::RoundRectanglePath>(54, sizeof(OpvpRoundRectangle)),
    set_array<&P10::BezierPath>(55, sizeof(OpvpPoint)),
    row<&P10::ArcPath>(56, Reply::kNone, {words(1, 10)}),
    // source width, height, pitch, format, destination width, height; height x pitch bytes
    row<&P10::DrawImage>(57, Reply::kNone, {words(1, 6), product(7, 2, 3)}),
    row<&P10::StartDrawImage>(58, Reply::kNone, {words(1, 6)}),
    set_array<&P10::TransferDrawImage>(59, 1),
    plain<&P10::EndDrawImage>(60),
    set_word<&P10::StartScanline>(61),
    set_array<&P10::Scanline>(62, 8),
    plain<&P10::EndScanline>(63),
    set_word<&P10::StartRaster>(64),
    set_array<&P10::TransferRasterData>(65, 1),
    set_word<&P10::SkipRaster>(66),
    plain<&P10::EndRaster>(67),
    plain<&P10::StartStream>(68),
    set_array<&P10::TransferStreamData>(69, 1),
    plain<&P10::EndStream>(70),
};

constexpr StubRow kRows02[kOpvpSlots02] = {
    row<&P02::OpenPrinter>(100, Reply::kOpen, {}),
    empty<&P02::ClosePrinter>(101),
    set_text<&P02::StartJob>(102),
    empty<&P02::EndJob>(103),
    set_text<&P02::StartDoc>(104),
    empty<&P02::EndDoc>(105),
    set_text<&P02::StartPage>(106),
    empty<&P02::EndPage>(107),
    text<&P02::QueryDeviceCapability>(108, Reply::kText02),
    text<&P02::QueryDeviceInfo>(109, Reply::kText02),
    plain<&P02::ResetCTM>(110),
    row<&P02::SetCTM>(111, Reply::kNone, {fixed_array(1, sizeof(OpvpCtm))}),
    row<&P02::GetCTM>(112, Reply::kCtm, {}, 1),
    plain<&P02::InitGS>(113),
    plain<&P02::SaveGS>(114),
    plain<&P02::RestoreGS>(115),
    list<&P02::QueryColorSpace>(116, 1, 2),
    set_word<&P02::SetColorSpace>(117),
    get_word<&P02::GetColorSpace>(118),
    list<&P02::QueryROP>(119, 2, 1),
    set_word<&P02::SetROP>(120),
    get_word<&P02::GetROP>(121),
    set_word<&P02::SetFillMode>(122),
    get_word<&P02::GetFillMode>(123),
    set_word<&P02::SetAlphaConstant>(124),
    row<&P02::GetAlphaConstant>(125, Reply::kFloat, {}, 1),
    set_word<&P02::SetLineWidth>(126),
    get_word<&P02::GetLineWidth>(127),
    row<&P02::SetLineDash>(128, Reply::kNone, {word(2), counted(1, 2, 4)}),
    list<&P02::GetLineDash>(129, 1, 2),
    set_word<&P02::SetLineDashOffset>(130),
    get_word<&P02::GetLineDashOffset>(131),
    set_word<&P02::SetLineStyle>(132),
    get_word<&P02::GetLineStyle>(133),
    set_word<&P02::SetLineCap>(134),
    get_word<&P02::GetLineCap>(135),
    set_word<&P02::SetLineJoin>(136),
    get_word<&P02::GetLineJoin>(137),
    set_word<&P02::SetMiterLimit>(138),
    get_word<&P02::GetMiterLimit>(139),
    set_word<&P02::SetPaintMode>(140),
    get_word<&P02::GetPaintMode>(141),
    set_brush<&P02::SetStrokeColor>(142),
    set_brush<&P02::SetFillColor>(143),
    set_brush<&P02::SetBgColor>(144),
    plain<&P02::NewPath>(145),
    plain<&P02::EndPath>(146),
    plain<&P02::StrokePath>(147),
    plain<&P02::FillPath>(148),
    plain<&P02::StrokeFillPath>(149),
    set_word<&P02::SetClipPath>(150),
    plain<&P02::ResetClipPath>(151),
    row<&P02::SetCurrentPoint>(152, Reply::kNone, {words(1, 2)}),
    row<&P02::LinePath>(153, Reply::kNone, {words(1, 2), counted(3, 2, sizeof(OpvpPoint))}),
    row<&P02::PolygonPath>(154, Reply::kNone, {polygons(1)}),
    set_array<&P02::RectanglePath>(155, sizeof(OpvpRectangle)),
    set_array<&P02::RoundRectanglePath>(156, sizeof(OpvpRoundRectangle)),
    set_array<&P02::BezierPath>(157, sizeof(OpvpPoint)),
    row<&P02::ArcPath>(158, Reply::kNone, {words(1, 10)}),
    // width, height, pitch; (pitch / 8) x height bytes
    row<&P02::DrawBitmapText>(159, Reply::kNone, {words(1, 3), bitmap(4, 3, 2)}),
    // source width, height, colour depth, format, destination rectangle, count, count bytes
    row<&P02::DrawImage>(160, Reply::kNone, {words(1, 4), rect(5), word(6), counted(7, 6, 1)}),
    row<&P02::StartDrawImage>(161, Reply::kNone, {words(1, 4), rect(5)}),
    set_array<&P02::TransferDrawImage>(162, 1),
    plain<&P02::EndDrawImage>(163),
    set_word<&P02::StartScanline>(164),
    set_array<&P02::Scanline>(165, 8),
    plain<&P02::EndScanline>(166),
    set_word<&P02::StartRaster>(167),
    set_array<&P02::TransferRasterData>(168, 1),
    set_word<&P02::SkipRaster>(169),
    plain<&P02::EndRaster>(170),
    plain<&P02::StartStream>(171),
    set_array<&P02::TransferStreamData>(172, 1),
    plain<&P02::EndStream>(173),
};

template <size_t N>
constexpr bool rows_in_order(const StubRow (&rows)[N], int32_t first) {
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].request != first + static_cast<int32_t>(i)) return false;
  }
  return true;
}
static_assert(rows_in_order(kRows10, kFirstRequest10), "1.0 rows must follow the slot order");
static_assert(rows_in_order(kRows02, kFirstRequest02), "0.2 rows must follow the slot order");
static_assert(kFirstRequest10 + kOpvpSlots10 - 1 == kLastRequest10, "");
static_assert(kFirstRequest02 + kOpvpSlots02 - 1 == kLastRequest02, "");

// ---- The interpreter -----------------------------------------------------

struct Locals {
  OpvpBrush brush{};
  int32_t out_word = 0;  // sent as is even when a procedure leaves it alone
  float out_float = 0;
  OpvpCtm ctm{};
  int32_t capacity = 0;
  int32_t text_size = 0;
  int32_t text_capacity = 0;  // the size the text buffer was supplied with
  int32_t no_buffer = 0;
  int32_t count = 0;
  std::unique_ptr<int32_t[]> list;
  std::unique_ptr<char[]> text;
};

bool read_array(PacketReader& r, uint64_t bytes, void** data) {
  if (bytes > kMaxPacketBytes) return false;
  return r.get_array(static_cast<uint32_t>(bytes), data);
}

bool read_item(const ItemSpec& item, PacketReader& r, ArgValue* args, Locals& l) {
  switch (item.kind) {
    case Item::kWord:
      return r.get_word(&args[item.arg].word);
    case Item::kWords:
      for (int i = 0; i < item.size; ++i) {
        if (!r.get_word(&args[item.arg + i].word)) return false;
      }
      return true;
    case Item::kRect:
      return r.get_bytes(&args[item.arg].rect, sizeof(OpvpRectangle));
    case Item::kString: {
      char* text;
      if (!r.get_string(&text)) return false;
      args[item.arg].ptr = text;
      return true;
    }
    case Item::kBrush:
      if (!r.get_brush(&l.brush)) return false;
      args[item.arg].ptr = &l.brush;
      return true;
    case Item::kArrayFixed:
      return r.get_array(item.size, &args[item.arg].ptr);
    case Item::kArrayCount:
      return r.get_counted_array(args[item.a].word, item.size, &args[item.arg].ptr);
    case Item::kArrayProduct:
    case Item::kArrayBitmap: {
      int32_t x = args[item.a].word;
      const int32_t y = args[item.b].word;
      if (x < 0 || y < 0) return false;
      if (item.kind == Item::kArrayBitmap) x /= 8;
      return read_array(r, uint64_t(uint32_t(x)) * uint32_t(y), &args[item.arg].ptr);
    }
    case Item::kPolygons: {
      int32_t* vertex_counts;
      OpvpPoint* points;
      if (!r.get_polygons(&args[item.arg].word, &vertex_counts, &points)) return false;
      args[item.arg + 1].ptr = vertex_counts;
      args[item.arg + 2].ptr = points;
      return true;
    }
    case Item::kCapacity:
      return r.get_word(&l.capacity);
    case Item::kTextSize:
      return r.get_word(&l.text_size);
    case Item::kNoBuffer:
      return r.get_word(&l.no_buffer);
  }
  return false;
}

// Points the out parameters at the stub's locals; supplies the list and
// text buffers the client asked for, capped.
bool prepare_outs(const StubRow& row, ArgValue* args, Locals& l) {
  switch (row.reply) {
    case Reply::kWord:
      args[row.out_a].ptr = &l.out_word;
      return true;
    case Reply::kFloat:
      args[row.out_a].ptr = &l.out_float;
      return true;
    case Reply::kCtm:
      args[row.out_a].ptr = &l.ctm;
      return true;
    case Reply::kList:
    case Reply::kListColorSpace10:
      if (l.capacity > kMaxListWords) l.capacity = kMaxListWords;
      if (l.capacity > 0) {
        l.list.reset(new (std::nothrow) int32_t[size_t(l.capacity)]());
        if (!l.list) return false;
      }
      l.count = l.capacity;
      args[row.out_a].ptr = l.list.get();
      args[row.out_b].ptr = &l.count;
      return true;
    case Reply::kText10:
    case Reply::kText02:
      if (l.text_size > kMaxTextBytes) l.text_size = kMaxTextBytes;
      l.text_capacity = l.text_size;
      if (l.no_buffer == 0 && l.text_size > 0) {
        // One byte more than the procedure is told, always 0: the text sent
        // back ends inside the buffer whatever the procedure wrote.
        l.text.reset(new (std::nothrow) char[size_t(l.text_size) + 1]());
        if (!l.text) return false;
      }
      if (row.reply == Reply::kText10) {
        args[row.out_a].ptr = &l.text_size;
      } else {
        args[row.out_a].word = l.text_size;
      }
      args[row.out_b].ptr = l.text.get();
      return true;
    case Reply::kNone:
    case Reply::kEmpty:
    case Reply::kOpen:
      return true;
  }
  return true;
}

int send_error(RpcContext* c, uint32_t sequence, int32_t error_value, int32_t request) {
  if (rpc_put_header(c, sequence, error_value) != 0 || rpc_put_word(c, request) != 0) return -1;
  return oprpc_putPktEnd(c);
}

int put_text(RpcContext* c, const char* text) {
  return oprpc_putArray(c, text, text == nullptr ? 0 : uint32_t(std::strlen(text) + 1));
}

// Marshals the result of a call.
int reply(const StubRow& row, RpcContext* c, uint32_t sequence, int result, int32_t error_value,
          const Locals& l) {
  const int32_t request = row.request;
  bool failed = result < 0;
  const bool buffer_supplied = l.list != nullptr || l.text != nullptr;
  switch (row.reply) {
    case Reply::kList:
      // A too-small (or absent) buffer makes the procedure fail with the
      // parameter error and report the count it needs; the client learns it.
      if (failed && error_value == kOpvpParamError) failed = false;
      break;
    case Reply::kListColorSpace10:
      if (failed && error_value == kOpvpParamError && (!buffer_supplied || l.count > l.capacity)) {
        failed = false;
      }
      break;
    case Reply::kText10:
      // The procedure wrote the size it needs over the size it was given.
      failed = result != 0;
      if (failed && error_value == kOpvpParamError && (!buffer_supplied || l.text_size > l.text_capacity)) {
        failed = false;
      }
      break;
    case Reply::kText02:
      failed = result != 0;
      break;
    default:
      break;
  }
  if (failed) return send_error(c, sequence, error_value, request);
  if (row.reply == Reply::kNone) return 0;
  if (rpc_put_header(c, sequence, request) != 0) return -1;
  int status = 0;
  switch (row.reply) {
    case Reply::kWord:
      status = rpc_put_word(c, l.out_word);
      break;
    case Reply::kFloat: {
      int32_t bits;
      std::memcpy(&bits, &l.out_float, sizeof bits);
      status = rpc_put_word(c, bits);
      break;
    }
    case Reply::kCtm:
      status = oprpc_putArray(c, &l.ctm, sizeof l.ctm);
      break;
    case Reply::kList:
    case Reply::kListColorSpace10:
      status = rpc_put_word(c, l.count);
      if (status == 0 && l.list != nullptr && l.count >= 0 && l.count <= l.capacity) {
        status = oprpc_putArray(c, l.list.get(), uint32_t(l.count) * 4);
      }
      break;
    case Reply::kText10:
      status = rpc_put_word(c, l.text_size);
      if (status == 0) status = put_text(c, l.text.get());
      break;
    case Reply::kText02:
      status = put_text(c, l.text.get());
      break;
    default:
      break;
  }
  if (status != 0) return -1;
  return oprpc_putPktEnd(c);
}

struct Gen10 {
  using Table = OpvpProcs10;
  static Generation10& binding() { return g_binding.v10; }
  static constexpr const StubRow (&rows)[kOpvpSlots10] = kRows10;
};
struct Gen02 {
  using Table = OpvpProcs02;
  static Generation02& binding() { return g_binding.v02; }
  static constexpr const StubRow (&rows)[kOpvpSlots02] = kRows02;
};

int32_t error_of(const int* error_var) { return error_var != nullptr ? *error_var : kOpvpFatal; }

// OpenPrinter: no printer context; replies with the presence of every slot
// of the table just handed out, so the client knows what it may call.
template <typename Gen>
int run_open(const StubRow& row, RpcContext* c, uint32_t sequence) {
  PacketReader r = rpc_packet_reader(c);
  int32_t output_fd;
  char* model;
  int32_t api_version[2] = {0, 0};
  if (!r.get_word(&output_fd) || !r.get_string(&model)) return -1;
  if constexpr (std::is_same_v<Gen, Gen10>) {
    if (!r.get_bytes(api_version, sizeof api_version)) return -1;
  }
  rpc_set_read_position(c, r);

  auto& gen = Gen::binding();
  if (gen.open == nullptr) return send_error(c, sequence, kOpvpNotSupported, row.request);
  // The 1.0 table always has 71 slots; a 0.2 open reports its own count,
  // and one that reports none hands out no presence bytes.
  int slot_count = std::is_same_v<Gen, Gen10> ? kOpvpSlots10 : 0;
  int result;
  if constexpr (std::is_same_v<Gen, Gen10>) {
    result = gen.open(output_fd, model, api_version, &gen.procs);
  } else {
    result = gen.open(output_fd, model, &slot_count, &gen.procs);
  }
  if (result < 0) return send_error(c, sequence, error_of(gen.error_var), row.request);

  // Only the slots the table has can be reported, whatever count came back.
  constexpr int kSlots = sizeof(Gen::rows) / sizeof(Gen::rows[0]);
  if (slot_count < 0) slot_count = 0;
  if (slot_count > kSlots) slot_count = kSlots;
  uint8_t present[kSlots] = {};
  for (int i = 0; i < slot_count; ++i) {
    present[i] = gen.procs != nullptr && Gen::rows[i].present(gen.procs) ? 1 : 0;
  }
  if (rpc_put_header(c, sequence, row.request) != 0 || rpc_put_word(c, slot_count) != 0 ||
      oprpc_putArray(c, present, uint32_t(slot_count)) != 0 || rpc_put_word(c, result) != 0) {
    return -1;
  }
  return oprpc_putPktEnd(c);
}

template <typename Gen>
int run_stub(const StubRow& row, RpcContext* c, uint32_t sequence) {
  if (row.reply == Reply::kOpen) return run_open<Gen>(row, c, sequence);

  PacketReader r = rpc_packet_reader(c);
  ArgValue args[kMaxArgs] = {};
  Locals l;
  if (!r.get_word(&args[0].word)) return -1;
  for (int i = 0; i < row.item_count; ++i) {
    if (!read_item(row.items[i], r, args, l)) return -1;
  }
  rpc_set_read_position(c, r);
  if (!prepare_outs(row, args, l)) return -1;

  auto& gen = Gen::binding();
  // Never call through a missing table or an empty slot.
  if (gen.procs == nullptr) return send_error(c, sequence, kOpvpBadContext, row.request);
  if (!row.present(gen.procs)) return send_error(c, sequence, kOpvpNotSupported, row.request);
  const int result = row.call(gen.procs, args);
  return reply(row, c, sequence, result, error_of(gen.error_var), l);
}

template <size_t N>
int stub10(RpcContext* c, int32_t sequence) {
  return run_stub<Gen10>(kRows10[N], c, static_cast<uint32_t>(sequence));
}
template <size_t N>
int stub02(RpcContext* c, int32_t sequence) {
  return run_stub<Gen02>(kRows02[N], c, static_cast<uint32_t>(sequence));
}

template <size_t... I>
constexpr std::array<SStub, sizeof...(I) + 1> make_stubs10(std::index_sequence<I...>) {
  return {{&stub10<I>..., nullptr}};
}
template <size_t... I>
constexpr std::array<SStub, sizeof...(I)> make_stubs02(std::index_sequence<I...>) {
  return {{&stub02<I>...}};
}

}  // namespace
}  // namespace vdserver

extern "C" {
const std::array<vdserver::SStub, 72> sstubs_10 =
    vdserver::make_stubs10(std::make_index_sequence<kOpvpSlots10>{});
const std::array<vdserver::SStub, 74> sstubs_02 =
    vdserver::make_stubs02(std::make_index_sequence<kOpvpSlots02>{});
}
