/*
 * Serves the requests of two procedure-table generations, 1.0 and 0.2, by reading each request's
 * arguments from the packet, calling the matching procedure through the bound table, and
 * marshalling the result or the error back. Each request number has a constexpr StubRow that lists
 * the wire items after the printer context, the procedure parameter each one fills, and the reply
 * shape; the row also carries call and presence functions generated from a pointer to the table's
 * member. run_stub reads the items into an ArgValue array and a Locals record, points out
 * parameters at those locals, checks that the slot is present, calls it, and hands the result to
 * reply. Static assertions tie request numbers, rows and the exported stub arrays together, so
 * entry n of sstubs_10 or sstubs_02 serves request first + n of its generation.
 */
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
  // An int32 parameter, or the bit pattern of a float parameter as read from the wire.
  int32_t word;
  // Filled for pointer parameters: data inside the packet, or the address of a Locals member.
  void* ptr;
  // Filled only for the 0.2 DrawImage family, whose rectangle is passed by value.
  OpvpRectangle rect;
};
// args is indexed by parameter number, so every item's arg, a and b, and an arg plus its word
// count, must stay below this.
constexpr int kMaxArgs = 11;  // ArcPath: context and ten words

// Picks the conversion from the parameter type of the procedure being called, so the same ArgValue
// feeds int, float, rectangle and pointer parameters.
template <typename T>
T arg_as(const ArgValue& a) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return a.word;
  } else if constexpr (std::is_same_v<T, float>) {
    // The float is rebuilt from the word's bits with memcpy, leaving its representation as the
    // client sent it.
    float f;
    std::memcpy(&f, &a.word, sizeof f);
    return f;
  } else if constexpr (std::is_same_v<T, OpvpRectangle>) {
    return a.rect;
  } else {
    // Every other parameter type must be a pointer; any other kind stops the build.
    static_assert(std::is_pointer_v<T>, "procedure parameter of an unknown kind");
    return static_cast<T>(a.ptr);
  }
}

// Splits a pointer to a table member, itself a function pointer, into the table type and the
// procedure's parameter list.
template <typename M>
struct SlotTraits;
template <typename Table, typename... P>
struct SlotTraits<int (*Table::*)(P...)> {
  using TableType = Table;
  template <size_t... I>
  static int call(int (*fn)(P...), const ArgValue* args, std::index_sequence<I...>) {
    static_assert(sizeof...(P) <= kMaxArgs, "too many parameters");
    // The pack expansion converts each argument to its own parameter type before the call.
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
  // Reads the function pointer out of the bound table through the member pointer.
  const auto fn = static_cast<const typename Traits::TableType*>(table)->*Member;
  return Traits::call(fn, args, std::make_index_sequence<Traits::kArity>{});
}

template <auto Member>
bool slot_present(const void* table) {
  using Traits = SlotTraits<decltype(Member)>;
  // Decides whether a request can be served at all: an empty slot is answered with
  // kOpvpNotSupported instead of a call.
  return (static_cast<const typename Traits::TableType*>(table)->*Member) != nullptr;
}

// A slot's identity at compile time: its address in a probe table of the
// slot's generation. Function addresses cannot serve: some builds (the
// sanitized ones) do not compare two of them while compiling.
template <typename Table>
constexpr Table kProbe{};
// The address of the member inside the one constexpr probe object of that table type; two members
// give two distinct addresses that compare while compiling, which row_of depends on.
template <auto Member>
constexpr const void* slot_key() {
  using Traits = SlotTraits<decltype(Member)>;
  return &(kProbe<typename Traits::TableType>.*Member);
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
  kImageRows,    // array of height word(a) x pitch word(b) bytes; null for pitch 0
  kArrayBitmap,  // array of (word(a) / 8) x word(b) bytes
  kPolygons,     // count, vertex counts and points into three parameters
  kCapacity,     // list capacity (not passed on)
  kTextSize,     // text buffer size
  kNoBuffer,     // text no-buffer flag
};

// kind picks how the item is read; arg is the target parameter; a and b are parameters holding
// array dimensions; size is a word count or a byte size, depending on the kind.
struct ItemSpec {
  Item kind;
  uint8_t arg, a, b, size;
};

// What a successful call sends back; errors always go out through send_error whatever the shape.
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

// The 0.2 DrawImage row, with four items, uses the whole array.
constexpr int kMaxItems = 4;

// A request's complete description; rows are constant and shared by every call of that request.
struct StubRow {
  int32_t request;
  Reply reply;
  uint8_t out_a, out_b;  // parameters that take the out locals (see prepare_outs)
  uint8_t item_count;
  ItemSpec items[kMaxItems];
  CallFn call;
  PresentFn present;
  const void* slot;  // slot_key of the procedure
};

// Builders for ItemSpec, so rows read as parameter positions instead of raw five-field braces.
constexpr ItemSpec word(uint8_t arg) { return {Item::kWord, arg, 0, 0, 0}; }
constexpr ItemSpec words(uint8_t first, uint8_t n) { return {Item::kWords, first, 0, 0, n}; }
constexpr ItemSpec rect(uint8_t arg) { return {Item::kRect, arg, 0, 0, 0}; }
constexpr ItemSpec fixed_array(uint8_t arg, uint8_t bytes) { return {Item::kArrayFixed, arg, 0, 0, bytes}; }
constexpr ItemSpec counted(uint8_t arg, uint8_t count_arg, uint8_t elem_bytes) {
  return {Item::kArrayCount, arg, count_arg, 0, elem_bytes};
}
constexpr ItemSpec image_rows(uint8_t arg, uint8_t height_arg, uint8_t pitch_arg) {
  return {Item::kImageRows, arg, height_arg, pitch_arg, 0};
}
constexpr ItemSpec bitmap(uint8_t arg, uint8_t pitch_arg, uint8_t height_arg) {
  return {Item::kArrayBitmap, arg, pitch_arg, height_arg, 0};
}
constexpr ItemSpec polygons(uint8_t first) { return {Item::kPolygons, first, 0, 0, 0}; }
constexpr ItemSpec kCapacityItem{Item::kCapacity, 0, 0, 0, 0};
constexpr ItemSpec kTextSizeItem{Item::kTextSize, 0, 0, 0, 0};
constexpr ItemSpec kNoBufferItem{Item::kNoBuffer, 0, 0, 0, 0};

// Copies the items in order, counting them; since the tables are constexpr, a row with more than
// kMaxItems items fails to compile instead of writing past the array.
template <auto Member>
constexpr StubRow row(int32_t request, Reply reply, std::initializer_list<ItemSpec> items,
                      uint8_t out_a = 0, uint8_t out_b = 0) {
  // call, present and slot all come from the same member, so a row cannot call one slot and report
  // another.
  StubRow r{request, reply, out_a, out_b, 0, {}, &call_slot<Member>, &slot_present<Member>, slot_key<Member>()};
  for (const ItemSpec& item : items) r.items[r.item_count++] = item;
  return r;
}

// Shapes that most requests share.
template <auto M> constexpr StubRow plain(int32_t request) { return row<M>(request, Reply::kNone, {}); }
// Unlike plain, replies with a bodiless packet on success, so the client waits for an answer.
template <auto M> constexpr StubRow empty(int32_t request) { return row<M>(request, Reply::kEmpty, {}); }
// One wire word into parameter 1, no reply on success.
template <auto M> constexpr StubRow set_word(int32_t request) {
  return row<M>(request, Reply::kNone, {word(1)});
}
// Parameter 1 receives the address of out_word, whose value is sent back.
template <auto M> constexpr StubRow get_word(int32_t request) { return row<M>(request, Reply::kWord, {}, 1); }
template <auto M> constexpr StubRow set_text(int32_t request) {
  return row<M>(request, Reply::kNone, {{Item::kString, 1, 0, 0, 0}});
}
template <auto M> constexpr StubRow set_brush(int32_t request) {
  return row<M>(request, Reply::kNone, {{Item::kBrush, 1, 0, 0, 0}});
}
// (context, n, n elements)
template <auto M> constexpr StubRow set_array(int32_t request, uint8_t elem_bytes) {
  // For 1.0 RectanglePath, the count word goes to parameter 1 and count times
  // sizeof(OpvpRectangle) bytes to parameter 2.
  return row<M>(request, Reply::kNone, {word(1), counted(2, 1, elem_bytes)});
}
// List queries: the buffer and the count address at the given parameters.
template <auto M> constexpr StubRow list(int32_t request, uint8_t buffer_arg, uint8_t count_arg,
                                         Reply reply = Reply::kList) {
  // Only the capacity travels on the wire. 1.0 QueryColorSpace takes the count address as
  // parameter 1 and the buffer as parameter 2; the 0.2 row swaps them.
  return row<M>(request, reply, {kCapacityItem}, buffer_arg, count_arg);
}
// Text queries: (context, query flag, size or its address, buffer).
template <auto M> constexpr StubRow text(int32_t request, Reply reply) {
  // The wire carries the query word for parameter 1, the buffer size and the no-buffer flag;
  // parameter 2 gets the size and parameter 3 the buffer.
  return row<M>(request, reply, {word(1), kTextSizeItem, kNoBufferItem}, 2, 3);
}

using P10 = OpvpProcs10;
using P02 = OpvpProcs02;

// Entry i serves 1.0 request i; rows_in_order checks this while compiling.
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
    row<&P10::DrawImage>(57, Reply::kNone, {words(1, 6), image_rows(7, 2, 3)}),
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

// 0.2 rows begin at request 100. This generation adds QueryROP, SetROP, GetROP and DrawBitmapText,
// has no AbortJob, takes GetLineDash's buffer as parameter 1, and reads SetLineDash's count into
// parameter 2 before its array in parameter 1.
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

// True when request numbers run first, first + 1, and so on without gaps, which makes the request
// number minus first the row index.
template <size_t N>
constexpr bool rows_in_order(const StubRow (&rows)[N], int32_t first) {
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].request != first + static_cast<int32_t>(i)) return false;
  }
  return true;
}
static_assert(rows_in_order(kRows10, kFirstRequest10), "1.0 rows must follow the slot order");
static_assert(rows_in_order(kRows02, kFirstRequest02), "0.2 rows must follow the slot order");
// Together with the order checks these keep the row count, the first request and the last request
// consistent.
static_assert(kFirstRequest10 + kOpvpSlots10 - 1 == kLastRequest10, "");
static_assert(kFirstRequest02 + kOpvpSlots02 - 1 == kLastRequest02, "");

// ---- The interpreter -----------------------------------------------------

// Brush items are the same in both generations; the procedure gets the
// address of the stub's local brush record. 0, or -1 when the item cannot
// be read.
int getBrush10(PacketReader& r, OpvpBrush* brush) { return r.get_brush(brush) ? 0 : -1; }
// Both generations read brushes the same way, so the 0.2 reader is the same function.
constexpr auto getBrush02 = getBrush10;

// Gathers what run_stub needs per generation: the table type, the binding, the rows and the brush
// reader.
struct Gen10 {
  using Table = OpvpProcs10;
  static Generation10& binding() { return g_binding.v10; }
  static constexpr const StubRow (&rows)[kOpvpSlots10] = kRows10;
  static constexpr auto get_brush = getBrush10;
};
struct Gen02 {
  using Table = OpvpProcs02;
  static Generation02& binding() { return g_binding.v02; }
  static constexpr const StubRow (&rows)[kOpvpSlots02] = kRows02;
  static constexpr auto get_brush = getBrush02;
};

// Storage that outlives the procedure call but not the request; list and text are released when
// run_stub returns.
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

// The 64-bit product is compared with kMaxPacketBytes before it is narrowed to the 32-bit length
// get_array takes, so an oversized product is refused rather than truncated.
bool read_array(PacketReader& r, uint64_t bytes, void** data) {
  if (bytes > kMaxPacketBytes) return false;
  return r.get_array(static_cast<uint32_t>(bytes), data);
}

// Items are read in row order and dimension items read earlier words from args, so a length word
// must come before the array that uses it. For LinePath, words(1, 2) fills parameters 1 and 2,
// then counted(3, 2, ...) reads word(2) points into parameter 3.
template <typename Gen>
bool read_item(const ItemSpec& item, PacketReader& r, ArgValue* args, Locals& l) {
  switch (item.kind) {
    case Item::kWord:
      // Any short read makes the whole request fail, with no reply.
      return r.get_word(&args[item.arg].word);
    case Item::kWords:
      for (int i = 0; i < item.size; ++i) {
        if (!r.get_word(&args[item.arg + i].word)) return false;
      }
      return true;
    case Item::kRect:
      // The 16 bytes are copied into args, so the procedure gets its own rectangle value.
      return r.get_bytes(&args[item.arg].rect, sizeof(OpvpRectangle));
    case Item::kString: {
      char* text;
      // The procedure gets a pointer into the packet.
      if (!r.get_string(&text)) return false;
      args[item.arg].ptr = text;
      return true;
    }
    case Item::kBrush:
      // The brush is read into the local record, and the procedure gets that record's address.
      if (Gen::get_brush(r, &l.brush) != 0) return false;
      args[item.arg].ptr = &l.brush;
      return true;
    case Item::kArrayFixed:
      return r.get_array(item.size, &args[item.arg].ptr);
    case Item::kArrayCount:
      // The count comes from a word item read earlier; the reader sizes and checks the array.
      return r.get_counted_array(args[item.a].word, item.size, &args[item.arg].ptr);
    case Item::kArrayBitmap:
    case Item::kImageRows: {
      int32_t x = args[item.a].word;
      const int32_t y = args[item.b].word;
      // Negative dimensions are refused before any multiplication.
      if (x < 0 || y < 0) return false;
      if (item.kind == Item::kArrayBitmap) x /= 8;
      // An image of height 4 and pitch 16 needs 64 bytes; a bitmap of pitch 20 and height 3 needs
      // (20 / 8) x 3 = 6 bytes, since the division truncates.
      if (!read_array(r, uint64_t(uint32_t(x)) * uint32_t(y), &args[item.arg].ptr)) return false;
      // A pitch of 0 repeats one row, whose size depends on the colour
      // space; such a request carries height x 0 bytes, none of that row,
      // so the procedure must not look for it. (A client sends such an
      // image as StartDrawImage and the row as TransferDrawImage.)
      if (item.kind == Item::kImageRows && y == 0) args[item.arg].ptr = nullptr;
      return true;
    }
    case Item::kPolygons: {
      int32_t* vertex_counts;
      OpvpPoint* points;
      // The polygon count goes to the first parameter, the vertex counts and the points to the
      // next two.
      if (!r.get_polygons(&args[item.arg].word, &vertex_counts, &points)) return false;
      args[item.arg + 1].ptr = vertex_counts;
      args[item.arg + 2].ptr = points;
      return true;
    }
    case Item::kCapacity:
      // The capacity, text size and no-buffer flag go to Locals, where prepare_outs turns them
      // into buffers.
      return r.get_word(&l.capacity);
    case Item::kTextSize:
      return r.get_word(&l.text_size);
    case Item::kNoBuffer:
      return r.get_word(&l.no_buffer);
  }
  // Reached only for a value outside the enum; the request is then refused.
  return false;
}

// Points the out parameters at the stub's locals; supplies the list and
// text buffers the client asked for, capped.
bool prepare_outs(const StubRow& row, ArgValue* args, Locals& l) {
  // Must run after every item is read, since the list and text cases depend on the capacity and
  // size items.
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
      // A capacity above kMaxListWords is clamped; zero or negative means no buffer, and the
      // procedure gets a null pointer.
      if (l.capacity > kMaxListWords) l.capacity = kMaxListWords;
      if (l.capacity > 0) {
        l.list.reset(new (std::nothrow) int32_t[size_t(l.capacity)]());
        if (!l.list) return false;
      }
      // The count starts at the capacity, so the procedure learns the buffer size through the
      // count address and writes back the number of entries.
      l.count = l.capacity;
      args[row.out_a].ptr = l.list.get();
      args[row.out_b].ptr = &l.count;
      return true;
    case Reply::kText10:
    case Reply::kText02:
      // The text size is clamped the same way, and text_capacity keeps the size actually supplied
      // so reply can tell whether the procedure asked for more.
      if (l.text_size > kMaxTextBytes) l.text_size = kMaxTextBytes;
      l.text_capacity = l.text_size;
      if (l.no_buffer == 0 && l.text_size > 0) {
        // One byte more than the procedure is told, always 0: the text sent
        // back ends inside the buffer whatever the procedure wrote.
        l.text.reset(new (std::nothrow) char[size_t(l.text_size) + 1]());
        if (!l.text) return false;
      }
      // 1.0 text procedures get the size's address and may overwrite it with the size they need;
      // 0.2 ones get the size as a value.
      if (row.reply == Reply::kText10) {
        args[row.out_a].ptr = &l.text_size;
      } else {
        args[row.out_a].word = l.text_size;
      }
      // Null when the no-buffer flag is set or the size is 0.
      args[row.out_b].ptr = l.text.get();
      return true;
    case Reply::kNone:
    case Reply::kEmpty:
    case Reply::kOpen:
      return true;
  }
  return true;
}

// On failure the header's second field holds the error value instead of the request number, and
// the request follows as a word.
int send_error(RpcContext* c, uint32_t sequence, int32_t error_value, int32_t request) {
  if (rpc_put_header(c, sequence, error_value) != 0 || rpc_put_word(c, request) != 0) return -1;
  return oprpc_putPktEnd(c);
}

// A null text goes out as an empty array; otherwise the length includes the terminator.
int put_text(RpcContext* c, const char* text) {
  return oprpc_putArray(c, text, text == nullptr ? 0 : uint32_t(std::strlen(text) + 1));
}

// Marshals the result of a call.
int reply(const StubRow& row, RpcContext* c, uint32_t sequence, int result, int32_t error_value,
          const Locals& l) {
  const int32_t request = row.request;
  bool failed = result < 0;
  // Reports whether prepare_outs made a list or text buffer for this call.
  const bool buffer_supplied = l.list != nullptr || l.text != nullptr;
  switch (row.reply) {
    case Reply::kList:
      // A too-small (or absent) buffer makes the procedure fail with the
      // parameter error and report the count it needs; the client learns it.
      if (failed && error_value == kOpvpParamError) failed = false;
      break;
    case Reply::kListColorSpace10:
      // For 1.0 colour spaces a parameter error becomes a count answer only when no buffer was
      // given or the count exceeds it: capacity 4 with count 6 sends 6 and no list, while capacity
      // 8 with a parameter error stays an error.
      if (failed && error_value == kOpvpParamError && (!buffer_supplied || l.count > l.capacity)) {
        failed = false;
      }
      break;
    case Reply::kText10:
      // The procedure wrote the size it needs over the size it was given.
      failed = result != 0;
      // 1.0 text procedures succeed only with result 0, and a parameter error becomes a size
      // answer when no buffer was given or the reported size exceeds text_capacity.
      if (failed && error_value == kOpvpParamError && (!buffer_supplied || l.text_size > l.text_capacity)) {
        failed = false;
      }
      break;
    case Reply::kText02:
      // A 0.2 text query fails on any non-zero result, with no size answer.
      failed = result != 0;
      break;
    default:
      break;
  }
  if (failed) return send_error(c, sequence, error_value, request);
  // Set requests send nothing at all on success.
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
      // The list follows only when a buffer exists and the count fits it: capacity 8 with count 3
      // sends 3 and then 12 bytes; count 10 sends only the 10.
      if (status == 0 && l.list != nullptr && l.count >= 0 && l.count <= l.capacity) {
        status = oprpc_putArray(c, l.list.get(), uint32_t(l.count) * 4);
      }
      break;
    case Reply::kText10:
      status = rpc_put_word(c, l.text_size);
      // The 1.0 reply carries the possibly updated size before the text.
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

// A binding without an error variable reports every failure as kOpvpFatal.
int32_t error_of(const int* error_var) { return error_var != nullptr ? *error_var : kOpvpFatal; }

// OpenPrinter: no printer context; replies with the presence of every slot
// of the table just handed out, so the client knows what it may call.
template <typename Gen>
int run_open(const StubRow& row, RpcContext* c, uint32_t sequence) {
  // OpenPrinter has no context word; it reads the output descriptor and model, and for 1.0 also a
  // two-word API version.
  PacketReader r = rpc_packet_reader(c);
  int32_t output_fd;
  char* model;
  int32_t api_version[2] = {0, 0};
  if (!r.get_word(&output_fd) || !r.get_string(&model)) return -1;
  if constexpr (std::is_same_v<Gen, Gen10>) {
    if (!r.get_bytes(api_version, sizeof api_version)) return -1;
  }
  // The read position is stored before any reply, so the request's items are consumed even when it
  // is refused.
  rpc_set_read_position(c, r);

  auto& gen = Gen::binding();
  // Without a bound open procedure the request is refused with kOpvpNotSupported.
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
  // A 0.2 count of 80 is cut to the 74 rows this table has, and a negative one becomes 0.
  if (slot_count < 0) slot_count = 0;
  if (slot_count > kSlots) slot_count = kSlots;
  uint8_t present[kSlots] = {};
  for (int i = 0; i < slot_count; ++i) {
    // Byte i tells whether the table just handed out has row i's slot filled; a null table reports
    // every slot absent.
    present[i] = gen.procs != nullptr && Gen::rows[i].present(gen.procs) ? 1 : 0;
  }
  // On success: header, slot count, presence bytes, then open's result, which the client keeps as
  // the printer context.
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
  // The printer context goes to args[0], the first parameter of every procedure except open.
  if (!r.get_word(&args[0].word)) return -1;
  for (int i = 0; i < row.item_count; ++i) {
    if (!read_item<Gen>(row.items[i], r, args, l)) return -1;
  }
  rpc_set_read_position(c, r);
  // Failure here means a buffer could not be allocated; the request ends with -1 and no reply.
  if (!prepare_outs(row, args, l)) return -1;

  auto& gen = Gen::binding();
  // Never call through a missing table or an empty slot.
  if (gen.procs == nullptr) return send_error(c, sequence, kOpvpBadContext, row.request);
  if (!row.present(gen.procs)) return send_error(c, sequence, kOpvpNotSupported, row.request);
  // Only reached with a bound table and a filled slot; the result and the binding's error value
  // decide the reply.
  const int result = row.call(gen.procs, args);
  return reply(row, c, sequence, result, error_of(gen.error_var), l);
}

template <size_t N>
int stub10(RpcContext* c, int32_t sequence) {
  // row_of returns N for a procedure without a row, so a stub named after such a procedure fails
  // to compile here.
  static_assert(N < kOpvpSlots10, "no 1.0 row serves this procedure");
  return run_stub<Gen10>(kRows10[N], c, static_cast<uint32_t>(sequence));
}
template <size_t N>
int stub02(RpcContext* c, int32_t sequence) {
  static_assert(N < kOpvpSlots02, "no 0.2 row serves this procedure");
  return run_stub<Gen02>(kRows02[N], c, static_cast<uint32_t>(sequence));
}

// The row that calls the procedure: a stub is named by its procedure, and
// its request number stays in the row alone.
template <size_t N>
constexpr size_t row_of(const StubRow (&rows)[N], const void* slot) {
  // Compares slot keys while compiling, so each named stub is bound to the index of its
  // procedure's row.
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].slot == slot) return i;
  }
  return N;
}
// The stub for a procedure is found from the member alone; the request number is never written
// twice.
template <auto Member>
constexpr SStub stub10_of = &stub10<row_of(kRows10, slot_key<Member>())>;
template <auto Member>
constexpr SStub stub02_of = &stub02<row_of(kRows02, slot_key<Member>())>;

// One stub per request: ss10_<procedure> serves the procedure's 1.0
// request, ss02_<procedure> its 0.2 request.
constexpr SStub ss10_OpenPrinter = stub10_of<&P10::OpenPrinter>;
constexpr SStub ss10_ClosePrinter = stub10_of<&P10::ClosePrinter>;
constexpr SStub ss10_StartJob = stub10_of<&P10::StartJob>;
constexpr SStub ss10_EndJob = stub10_of<&P10::EndJob>;
constexpr SStub ss10_AbortJob = stub10_of<&P10::AbortJob>;
constexpr SStub ss10_StartDoc = stub10_of<&P10::StartDoc>;
constexpr SStub ss10_EndDoc = stub10_of<&P10::EndDoc>;
constexpr SStub ss10_StartPage = stub10_of<&P10::StartPage>;
constexpr SStub ss10_EndPage = stub10_of<&P10::EndPage>;
constexpr SStub ss10_QueryDeviceCapability = stub10_of<&P10::QueryDeviceCapability>;
constexpr SStub ss10_QueryDeviceInfo = stub10_of<&P10::QueryDeviceInfo>;
constexpr SStub ss10_ResetCTM = stub10_of<&P10::ResetCTM>;
constexpr SStub ss10_SetCTM = stub10_of<&P10::SetCTM>;
constexpr SStub ss10_GetCTM = stub10_of<&P10::GetCTM>;
constexpr SStub ss10_InitGS = stub10_of<&P10::InitGS>;
constexpr SStub ss10_SaveGS = stub10_of<&P10::SaveGS>;
constexpr SStub ss10_RestoreGS = stub10_of<&P10::RestoreGS>;
constexpr SStub ss10_QueryColorSpace = stub10_of<&P10::QueryColorSpace>;
constexpr SStub ss10_SetColorSpace = stub10_of<&P10::SetColorSpace>;
constexpr SStub ss10_GetColorSpace = stub10_of<&P10::GetColorSpace>;
constexpr SStub ss10_SetFillMode = stub10_of<&P10::SetFillMode>;
constexpr SStub ss10_GetFillMode = stub10_of<&P10::GetFillMode>;
constexpr SStub ss10_SetAlphaConstant = stub10_of<&P10::SetAlphaConstant>;
constexpr SStub ss10_GetAlphaConstant = stub10_of<&P10::GetAlphaConstant>;
constexpr SStub ss10_SetLineWidth = stub10_of<&P10::SetLineWidth>;
constexpr SStub ss10_GetLineWidth = stub10_of<&P10::GetLineWidth>;
constexpr SStub ss10_SetLineDash = stub10_of<&P10::SetLineDash>;
constexpr SStub ss10_GetLineDash = stub10_of<&P10::GetLineDash>;
constexpr SStub ss10_SetLineDashOffset = stub10_of<&P10::SetLineDashOffset>;
constexpr SStub ss10_GetLineDashOffset = stub10_of<&P10::GetLineDashOffset>;
constexpr SStub ss10_SetLineStyle = stub10_of<&P10::SetLineStyle>;
constexpr SStub ss10_GetLineStyle = stub10_of<&P10::GetLineStyle>;
constexpr SStub ss10_SetLineCap = stub10_of<&P10::SetLineCap>;
constexpr SStub ss10_GetLineCap = stub10_of<&P10::GetLineCap>;
constexpr SStub ss10_SetLineJoin = stub10_of<&P10::SetLineJoin>;
constexpr SStub ss10_GetLineJoin = stub10_of<&P10::GetLineJoin>;
constexpr SStub ss10_SetMiterLimit = stub10_of<&P10::SetMiterLimit>;
constexpr SStub ss10_GetMiterLimit = stub10_of<&P10::GetMiterLimit>;
constexpr SStub ss10_SetPaintMode = stub10_of<&P10::SetPaintMode>;
constexpr SStub ss10_GetPaintMode = stub10_of<&P10::GetPaintMode>;
constexpr SStub ss10_SetStrokeColor = stub10_of<&P10::SetStrokeColor>;
constexpr SStub ss10_SetFillColor = stub10_of<&P10::SetFillColor>;
constexpr SStub ss10_SetBgColor = stub10_of<&P10::SetBgColor>;
constexpr SStub ss10_NewPath = stub10_of<&P10::NewPath>;
constexpr SStub ss10_EndPath = stub10_of<&P10::EndPath>;
constexpr SStub ss10_StrokePath = stub10_of<&P10::StrokePath>;
constexpr SStub ss10_FillPath = stub10_of<&P10::FillPath>;
constexpr SStub ss10_StrokeFillPath = stub10_of<&P10::StrokeFillPath>;
constexpr SStub ss10_SetClipPath = stub10_of<&P10::SetClipPath>;
constexpr SStub ss10_ResetClipPath = stub10_of<&P10::ResetClipPath>;
constexpr SStub ss10_SetCurrentPoint = stub10_of<&P10::SetCurrentPoint>;
constexpr SStub ss10_LinePath = stub10_of<&P10::LinePath>;
constexpr SStub ss10_PolygonPath = stub10_of<&P10::PolygonPath>;
constexpr SStub ss10_RectanglePath = stub10_of<&P10::RectanglePath>;
constexpr SStub ss10_RoundRectanglePath = stub10_of<&P10::RoundRectanglePath>;
constexpr SStub ss10_BezierPath = stub10_of<&P10::BezierPath>;
constexpr SStub ss10_ArcPath = stub10_of<&P10::ArcPath>;
constexpr SStub ss10_DrawImage = stub10_of<&P10::DrawImage>;
constexpr SStub ss10_StartDrawImage = stub10_of<&P10::StartDrawImage>;
constexpr SStub ss10_TransferDrawImage = stub10_of<&P10::TransferDrawImage>;
constexpr SStub ss10_EndDrawImage = stub10_of<&P10::EndDrawImage>;
constexpr SStub ss10_StartScanline = stub10_of<&P10::StartScanline>;
constexpr SStub ss10_Scanline = stub10_of<&P10::Scanline>;
constexpr SStub ss10_EndScanline = stub10_of<&P10::EndScanline>;
constexpr SStub ss10_StartRaster = stub10_of<&P10::StartRaster>;
constexpr SStub ss10_TransferRasterData = stub10_of<&P10::TransferRasterData>;
constexpr SStub ss10_SkipRaster = stub10_of<&P10::SkipRaster>;
constexpr SStub ss10_EndRaster = stub10_of<&P10::EndRaster>;
constexpr SStub ss10_StartStream = stub10_of<&P10::StartStream>;
constexpr SStub ss10_TransferStreamData = stub10_of<&P10::TransferStreamData>;
constexpr SStub ss10_EndStream = stub10_of<&P10::EndStream>;

constexpr SStub ss02_OpenPrinter = stub02_of<&P02::OpenPrinter>;
constexpr SStub ss02_ClosePrinter = stub02_of<&P02::ClosePrinter>;
constexpr SStub ss02_StartJob = stub02_of<&P02::StartJob>;
constexpr SStub ss02_EndJob = stub02_of<&P02::EndJob>;
constexpr SStub ss02_StartDoc = stub02_of<&P02::StartDoc>;
constexpr SStub ss02_EndDoc = stub02_of<&P02::EndDoc>;
constexpr SStub ss02_StartPage = stub02_of<&P02::StartPage>;
constexpr SStub ss02_EndPage = stub02_of<&P02::EndPage>;
constexpr SStub ss02_QueryDeviceCapability = stub02_of<&P02::QueryDeviceCapability>;
constexpr SStub ss02_QueryDeviceInfo = stub02_of<&P02::QueryDeviceInfo>;
constexpr SStub ss02_ResetCTM = stub02_of<&P02::ResetCTM>;
constexpr SStub ss02_SetCTM = stub02_of<&P02::SetCTM>;
constexpr SStub ss02_GetCTM = stub02_of<&P02::GetCTM>;
constexpr SStub ss02_InitGS = stub02_of<&P02::InitGS>;
constexpr SStub ss02_SaveGS = stub02_of<&P02::SaveGS>;
constexpr SStub ss02_RestoreGS = stub02_of<&P02::RestoreGS>;
constexpr SStub ss02_QueryColorSpace = stub02_of<&P02::QueryColorSpace>;
constexpr SStub ss02_SetColorSpace = stub02_of<&P02::SetColorSpace>;
constexpr SStub ss02_GetColorSpace = stub02_of<&P02::GetColorSpace>;
constexpr SStub ss02_QueryROP = stub02_of<&P02::QueryROP>;
constexpr SStub ss02_SetROP = stub02_of<&P02::SetROP>;
constexpr SStub ss02_GetROP = stub02_of<&P02::GetROP>;
constexpr SStub ss02_SetFillMode = stub02_of<&P02::SetFillMode>;
constexpr SStub ss02_GetFillMode = stub02_of<&P02::GetFillMode>;
constexpr SStub ss02_SetAlphaConstant = stub02_of<&P02::SetAlphaConstant>;
constexpr SStub ss02_GetAlphaConstant = stub02_of<&P02::GetAlphaConstant>;
constexpr SStub ss02_SetLineWidth = stub02_of<&P02::SetLineWidth>;
constexpr SStub ss02_GetLineWidth = stub02_of<&P02::GetLineWidth>;
constexpr SStub ss02_SetLineDash = stub02_of<&P02::SetLineDash>;
constexpr SStub ss02_GetLineDash = stub02_of<&P02::GetLineDash>;
constexpr SStub ss02_SetLineDashOffset = stub02_of<&P02::SetLineDashOffset>;
constexpr SStub ss02_GetLineDashOffset = stub02_of<&P02::GetLineDashOffset>;
constexpr SStub ss02_SetLineStyle = stub02_of<&P02::SetLineStyle>;
constexpr SStub ss02_GetLineStyle = stub02_of<&P02::GetLineStyle>;
constexpr SStub ss02_SetLineCap = stub02_of<&P02::SetLineCap>;
constexpr SStub ss02_GetLineCap = stub02_of<&P02::GetLineCap>;
constexpr SStub ss02_SetLineJoin = stub02_of<&P02::SetLineJoin>;
constexpr SStub ss02_GetLineJoin = stub02_of<&P02::GetLineJoin>;
constexpr SStub ss02_SetMiterLimit = stub02_of<&P02::SetMiterLimit>;
constexpr SStub ss02_GetMiterLimit = stub02_of<&P02::GetMiterLimit>;
constexpr SStub ss02_SetPaintMode = stub02_of<&P02::SetPaintMode>;
constexpr SStub ss02_GetPaintMode = stub02_of<&P02::GetPaintMode>;
constexpr SStub ss02_SetStrokeColor = stub02_of<&P02::SetStrokeColor>;
constexpr SStub ss02_SetFillColor = stub02_of<&P02::SetFillColor>;
constexpr SStub ss02_SetBgColor = stub02_of<&P02::SetBgColor>;
constexpr SStub ss02_NewPath = stub02_of<&P02::NewPath>;
constexpr SStub ss02_EndPath = stub02_of<&P02::EndPath>;
constexpr SStub ss02_StrokePath = stub02_of<&P02::StrokePath>;
constexpr SStub ss02_FillPath = stub02_of<&P02::FillPath>;
constexpr SStub ss02_StrokeFillPath = stub02_of<&P02::StrokeFillPath>;
constexpr SStub ss02_SetClipPath = stub02_of<&P02::SetClipPath>;
constexpr SStub ss02_ResetClipPath = stub02_of<&P02::ResetClipPath>;
constexpr SStub ss02_SetCurrentPoint = stub02_of<&P02::SetCurrentPoint>;
constexpr SStub ss02_LinePath = stub02_of<&P02::LinePath>;
constexpr SStub ss02_PolygonPath = stub02_of<&P02::PolygonPath>;
constexpr SStub ss02_RectanglePath = stub02_of<&P02::RectanglePath>;
constexpr SStub ss02_RoundRectanglePath = stub02_of<&P02::RoundRectanglePath>;
constexpr SStub ss02_BezierPath = stub02_of<&P02::BezierPath>;
constexpr SStub ss02_ArcPath = stub02_of<&P02::ArcPath>;
constexpr SStub ss02_DrawBitmapText = stub02_of<&P02::DrawBitmapText>;
constexpr SStub ss02_DrawImage = stub02_of<&P02::DrawImage>;
constexpr SStub ss02_StartDrawImage = stub02_of<&P02::StartDrawImage>;
constexpr SStub ss02_TransferDrawImage = stub02_of<&P02::TransferDrawImage>;
constexpr SStub ss02_EndDrawImage = stub02_of<&P02::EndDrawImage>;
constexpr SStub ss02_StartScanline = stub02_of<&P02::StartScanline>;
constexpr SStub ss02_Scanline = stub02_of<&P02::Scanline>;
constexpr SStub ss02_EndScanline = stub02_of<&P02::EndScanline>;
constexpr SStub ss02_StartRaster = stub02_of<&P02::StartRaster>;
constexpr SStub ss02_TransferRasterData = stub02_of<&P02::TransferRasterData>;
constexpr SStub ss02_SkipRaster = stub02_of<&P02::SkipRaster>;
constexpr SStub ss02_EndRaster = stub02_of<&P02::EndRaster>;
constexpr SStub ss02_StartStream = stub02_of<&P02::StartStream>;
constexpr SStub ss02_TransferStreamData = stub02_of<&P02::TransferStreamData>;
constexpr SStub ss02_EndStream = stub02_of<&P02::EndStream>;

// Request n of a generation is served by entry n; the 1.0 list ends with
// an empty word.
constexpr std::array<SStub, kOpvpSlots10 + 1> kStubs10 = {{
    ss10_OpenPrinter, ss10_ClosePrinter, ss10_StartJob, ss10_EndJob, ss10_AbortJob, ss10_StartDoc, ss10_EndDoc,
    ss10_StartPage, ss10_EndPage, ss10_QueryDeviceCapability, ss10_QueryDeviceInfo, ss10_ResetCTM, ss10_SetCTM,
    ss10_GetCTM, ss10_InitGS, ss10_SaveGS, ss10_RestoreGS, ss10_QueryColorSpace, ss10_SetColorSpace,
    ss10_GetColorSpace, ss10_SetFillMode, ss10_GetFillMode, ss10_SetAlphaConstant, ss10_GetAlphaConstant,
    ss10_SetLineWidth, ss10_GetLineWidth, ss10_SetLineDash, ss10_GetLineDash, ss10_SetLineDashOffset,
    ss10_GetLineDashOffset, ss10_SetLineStyle, ss10_GetLineStyle, ss10_SetLineCap, ss10_GetLineCap,
    ss10_SetLineJoin, ss10_GetLineJoin, ss10_SetMiterLimit, ss10_GetMiterLimit, ss10_SetPaintMode,
    ss10_GetPaintMode, ss10_SetStrokeColor, ss10_SetFillColor, ss10_SetBgColor, ss10_NewPath, ss10_EndPath,
    ss10_StrokePath, ss10_FillPath, ss10_StrokeFillPath, ss10_SetClipPath, ss10_ResetClipPath,
    ss10_SetCurrentPoint, ss10_LinePath, ss10_PolygonPath, ss10_RectanglePath, ss10_RoundRectanglePath,
    ss10_BezierPath, ss10_ArcPath, ss10_DrawImage, ss10_StartDrawImage, ss10_TransferDrawImage,
    ss10_EndDrawImage, ss10_StartScanline, ss10_Scanline, ss10_EndScanline, ss10_StartRaster,
    ss10_TransferRasterData, ss10_SkipRaster, ss10_EndRaster, ss10_StartStream, ss10_TransferStreamData,
    ss10_EndStream, nullptr,
}};
// 0.2 has no closing null entry: its 74 entries match the 74 rows.
constexpr std::array<SStub, kOpvpSlots02> kStubs02 = {{
    ss02_OpenPrinter, ss02_ClosePrinter, ss02_StartJob, ss02_EndJob, ss02_StartDoc, ss02_EndDoc, ss02_StartPage,
    ss02_EndPage, ss02_QueryDeviceCapability, ss02_QueryDeviceInfo, ss02_ResetCTM, ss02_SetCTM, ss02_GetCTM,
    ss02_InitGS, ss02_SaveGS, ss02_RestoreGS, ss02_QueryColorSpace, ss02_SetColorSpace, ss02_GetColorSpace,
    ss02_QueryROP, ss02_SetROP, ss02_GetROP, ss02_SetFillMode, ss02_GetFillMode, ss02_SetAlphaConstant,
    ss02_GetAlphaConstant, ss02_SetLineWidth, ss02_GetLineWidth, ss02_SetLineDash, ss02_GetLineDash,
    ss02_SetLineDashOffset, ss02_GetLineDashOffset, ss02_SetLineStyle, ss02_GetLineStyle, ss02_SetLineCap,
    ss02_GetLineCap, ss02_SetLineJoin, ss02_GetLineJoin, ss02_SetMiterLimit, ss02_GetMiterLimit,
    ss02_SetPaintMode, ss02_GetPaintMode, ss02_SetStrokeColor, ss02_SetFillColor, ss02_SetBgColor, ss02_NewPath,
    ss02_EndPath, ss02_StrokePath, ss02_FillPath, ss02_StrokeFillPath, ss02_SetClipPath, ss02_ResetClipPath,
    ss02_SetCurrentPoint, ss02_LinePath, ss02_PolygonPath, ss02_RectanglePath, ss02_RoundRectanglePath,
    ss02_BezierPath, ss02_ArcPath, ss02_DrawBitmapText, ss02_DrawImage, ss02_StartDrawImage,
    ss02_TransferDrawImage, ss02_EndDrawImage, ss02_StartScanline, ss02_Scanline, ss02_EndScanline,
    ss02_StartRaster, ss02_TransferRasterData, ss02_SkipRaster, ss02_EndRaster, ss02_StartStream,
    ss02_TransferStreamData, ss02_EndStream,
}};

// Each entry must be the stub of the row with its index; an entry out of
// place does not compile.
template <size_t... I>
constexpr bool stubs10_in_order(std::index_sequence<I...>) {
  // Each entry must be the very instantiation for its index, and the 1.0 array must end in null.
  return ((kStubs10[I] == &stub10<I>) && ...) && kStubs10[kOpvpSlots10] == nullptr;
}
template <size_t... I>
constexpr bool stubs02_in_order(std::index_sequence<I...>) {
  return ((kStubs02[I] == &stub02<I>) && ...);
}
static_assert(stubs10_in_order(std::make_index_sequence<kOpvpSlots10>{}), "1.0 stubs out of request order");
static_assert(stubs02_in_order(std::make_index_sequence<kOpvpSlots02>{}), "0.2 stubs out of request order");

}  // namespace
}  // namespace vdserver

extern "C" {
const std::array<vdserver::SStub, 72> sstubs_10 = vdserver::kStubs10;
// The 74 0.2 stubs, entry n serving request 100 + n.
const std::array<vdserver::SStub, 74> sstubs_02 = vdserver::kStubs02;
}
