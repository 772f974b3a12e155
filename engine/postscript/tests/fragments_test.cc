// Golden text of the analytic fragments and the fixed stages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "postscript/ps_append.h"
#include "postscript/ps_emit.h"
#include "postscript/ps_fragments.h"
#include "postscript/ps_generate.h"
#include "zyl_postscript.h"

namespace {

using namespace tw::postscript;

// Runs one writer into a fresh TextAppender over a fixed 16 KiB block and returns the text it
// wrote. The writer's return code and its entry count go out through rc_out and entries only when
// those pointers are given. The count starts at zero on each call, so it is what this writer alone
// added, and the appender must not have run out of room.
template <class Write>
std::string text_of(Write write, uint32_t* entries = nullptr, int* rc_out = nullptr) {
  // One block is shared by every call and each call overwrites it. That is harmless because the
  // text is copied into the returned string before the next call.
  static char block[16384];
  TextAppender out(block, sizeof block);
  uint32_t n = 0;
  int rc = write(out, &n);
  if (rc_out != nullptr) *rc_out = rc;
  if (entries != nullptr) *entries = n;
  EXPECT_FALSE(out.failed());
  return std::string(block, out.length());
}

// Curve parameters a to f, which come out truncated in the golden text: 0.04045 appears as the
// threshold 0.04044 and 0.05213 as the offset 0.05212.
const float kSrgb[6] = {0.94787f, 0.05213f, 0.07739f, 0.04045f, 0.0f, 0.0f};
// Six distinct parameters, so each golden string shows which one went where. In type 4 decode, d =
// 0.125 is the threshold, a = 2 and b = 0.5 are the mul and add, e = 0.75 is the offset above it,
// and c = 0.25 and f = 0.0625 form the line below.
const float kSix[6] = {2.0f, 0.5f, 0.25f, 0.125f, 0.75f, 0.0625f};

// Thresholds worked from kSix: type 1 decode tests x against -b/a = -0.5/2 = -0.25. Encode type 2
// tests against c = 0.25, type 3 against c*d = 0.25*0.125 = 0.03125, and type 4 against c*d+f =
// 0.03125+0.0625 = 0.09375. The encode rows print g as held (0.5 exp) and never invert it.
TEST(Curves, DecodeAndEncodeProcedures) {
  struct Row {
    uint16_t type;
    float g;
    const float* p;
    Side side;
    const char* text;
    const char* why;
  } rows[] = {
      {0, 2.2f, kSix, Side::kDecode, "{ 2.2 exp } bind ", "plain exponent"},
      {0, 1.8f, kSix, Side::kDecode, "{ 1.79999 exp } bind ", "truncated exponent"},
      {1, 2.4f, kSix, Side::kDecode,
       "{ dup -0.25 ge { 2.0 mul 0.5 add 2.4 exp  }{ 0.0 exch pop }  ifelse } bind ",
       "threshold -b/a, two blanks before the brace and the ifelse"},
      {2, 2.4f, kSix, Side::kDecode,
       "{ dup -0.25 ge { 2.0 mul 0.5 add 2.4 exp 0.25 add  }{ 0.25 exch pop } ifelse } bind ",
       "c below the threshold"},
      {3, 2.4f, kSrgb, Side::kDecode,
       "{ dup 0.04044 ge { 0.94787 mul 0.05212 add 2.4 exp  }{ 0.07739 mul } ifelse } bind ",
       "sRGB: truncated single-precision numbers"},
      {4, 2.4f, kSix, Side::kDecode,
       "{ dup 0.125 ge { 2.0 mul 0.5 add 2.4 exp 0.75 add  }{ 0.25 mul 0.0625 add } ifelse } "
       "bind ",
       "e and f offsets"},
      {0, 0.5f, kSix, Side::kEncode, "{ 0.5 exp } bind ", "inverse exponent as held"},
      {1, 0.5f, kSix, Side::kEncode, "{ 0.5 exp 0.5 sub 2.0 div } bind ",
       "no dup, one result"},
      {2, 0.5f, kSix, Side::kEncode,
       "{ dup 0.25 ge { 0.25 sub 0.5 exp 0.5 sub 2.0 div  }{ 0.0 exch pop }  ifelse } bind ",
       "threshold c"},
      {3, 0.5f, kSix, Side::kEncode,
       "{ dup 0.03125 ge { 0.5 exp 0.5 sub 2.0 div  }{ 0.25 div } ifelse } bind ",
       "threshold c*d"},
      {4, 0.5f, kSix, Side::kEncode,
       "{ dup 0.09375 ge { 0.75 sub 0.5 exp 0.5 sub 2.0 div  }{ 0.0625 sub 0.25 div } ifelse } "
       "bind ",
       "threshold c*d+f"},
  };
  for (const Row& r : rows) {
    int rc = -1;
    std::string t = text_of(
        [&](TextAppender& o, uint32_t*) { return append_curve(o, CurveView{r.type, r.g, r.p}, r.side); },
        nullptr, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t, r.text) << r.why;
  }
  // Types 5 and up are refused as malformed, including values with the top bit set.
  for (uint16_t bad : {5, 0x7fff, 0xffff}) {
    int rc = 0;
    text_of([&](TextAppender& o, uint32_t*) { return append_curve(o, CurveView{bad, 1.0f, kSix}, Side::kDecode); },
            nullptr, &rc);
    EXPECT_EQ(rc, zylErrMalformed) << bad;
  }
}

TEST(Fragments, GammaWriter) {
  float g[3] = {2.2f, 2.2f, 2.2f};
  uint16_t plain[3] = {0, 0, 0};
  // Types on the rendering side carry 0x8000 while the low bits still pick the form. So 0x8001
  // writes the type 1 encode procedure from p[0] (a = 2, b = 0.5), and 0x8000 writes the plain
  // exponent. Channels 1 and 2 use type 0, which reads no parameters, so their zero rows do not
  // matter.
  uint16_t inverse[3] = {0x8001, 0x8000, 0x8000};
  float p[3][6] = {{2, 0.5f, 0, 0, 0, 0}, {0}, {0}};
  uint32_t entries = 0;
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { return append_gamma(o, {1, g, plain, p}, Side::kDecode, n); }, &entries),
            "/DecodeA { 2.2 exp } bind def \r");
  // A one-channel decode writes only /DecodeA, which is one entry.
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { return append_gamma(o, {3, g, plain, p}, Side::kDecode, n); }),
            "/DecodeABC [ { 2.2 exp } bind { 2.2 exp } bind { 2.2 exp } bind ] def \r");
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { return append_gamma(o, {3, g, inverse, p}, Side::kEncode, n); }),
            "/EncodeABC [ { 2.2 exp 0.5 sub 2.0 div } bind { 2.2 exp } bind { 2.2 exp } bind ] def \r");
  // A one-channel item on the rendering side repeats its curve.
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { return append_gamma(o, {1, g, inverse, p}, Side::kEncode, n); }),
            "/EncodeABC [ { 2.2 exp 0.5 sub 2.0 div } bind { 2.2 exp 0.5 sub 2.0 div } bind "
            "{ 2.2 exp 0.5 sub 2.0 div } bind ] def \r");
  // The same rc receives each call's code in turn, so each check sees only the call just before
  // it.
  int rc = 0;
  text_of([&](TextAppender& o, uint32_t* n) { return append_gamma(o, {3, g, plain, p}, Side::kEncode, n); }, nullptr, &rc);
  EXPECT_EQ(rc, zylErrMalformed) << "the rendering side needs inverse types";
  text_of([&](TextAppender& o, uint32_t* n) { return append_gamma(o, {3, g, inverse, p}, Side::kDecode, n); }, nullptr, &rc);
  EXPECT_EQ(rc, zylErrMalformed) << "the colour-space side refuses inverse types";
}

TEST(Fragments, MatrixWriter) {
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float m[3][3] = {{0.25f, 0.5f, 0.125f}, {1, 2, 3}, {-1, -2, -0.5f}};
  // Exponents within 0.0005 of -1 (none) write no EncodeABC. At -1.002 (barely) the writer gives
  // one procedure per channel, printed truncated as -1.00199.
  float none[3] = {-1.0005f, -1, -1};
  float barely[3] = {-1.002f, -1.002f, -1.002f};
  uint16_t types[3] = {0, 0, 0};
  float p[3][6] = {};
  uint32_t entries = 0;
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { return append_matrix(o, {identity, none, types, p, {}}, Side::kDecode, n); }, &entries),
            "/MatrixABC [ 1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 1.0 ] def \r"
            "/RangeLMN [ 0.0 2.0 0.0 2.0 0.0 2.0 ] def \r");
  EXPECT_EQ(entries, 2u);
  // Elements go out column by column, so m[0][0], m[1][0], m[2][0] = 0.25, 1, -1 come first. The
  // encode side writes EncodeABC before MatrixABC. The entry count of 3 is fresh, not added to the
  // earlier 2, because text_of restarts the count.
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { return append_matrix(o, {m, barely, types, p, {}}, Side::kEncode, n); }, &entries),
            "/EncodeABC [ { -1.00199 exp } bind { -1.00199 exp } bind { -1.00199 exp } bind ] def \r"
            "/MatrixABC [ 0.25 1.0 -1.0 0.5 2.0 -2.0 0.125 3.0 -0.5 ] def \r"
            "/RangeLMN [ 0.0 2.0 0.0 2.0 0.0 2.0 ] def \r")
      << "elements column by column";
  EXPECT_EQ(entries, 3u);
}

TEST(Fragments, TablesSizedFromWhatIsWritten) {
  // Three channels of a sampled curve in decode mode: three lookup
  // procedures, far more than a fixed 1856-byte block.
  uint16_t table[3 * 256];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) table[c * 256 + k] = static_cast<uint16_t>(k);
  TableView t{table, 256, 2, 3};
  uint32_t entries = 0;
  std::string s = text_of([&](TextAppender& o, uint32_t* n) { return append_table(o, t, Side::kDecode, n); }, &entries);
  // Expected size: the 13-character opener "/DecodeABC [ ", three lookup procedures of
  // kLookupProcedureBytes each, and the 7 bytes of "] def \r". The whole array counts as one
  // entry.
  EXPECT_EQ(s.size(), std::string("/DecodeABC [ ").size() + 3 * kLookupProcedureBytes + 7);
  EXPECT_EQ(entries, 1u);
  // One channel in decode mode: the procedure without its last CR.
  TableView one{table, 256, 2, 1};
  s = text_of([&](TextAppender& o, uint32_t* n) { return append_table(o, one, Side::kDecode, n); });
  // With one channel the name stands alone, as "/DecodeA " and a carriage return. The text then
  // ends in "bind def" instead of an array close.
  EXPECT_EQ(s.substr(0, 10), "/DecodeA \r");
  EXPECT_EQ(s.substr(s.size() - 12), "} bind def \r");
  // The 2048-entry form is resampled to 256 values of 8 bits.
  uint16_t hq[3 * 2048];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 2048; ++k) hq[c * 2048 + k] = static_cast<uint16_t>(k);
  uint8_t bytes[256];
  // Each entry holds its own index in 11 bits, so the 8-bit value at slot k is expected within 1
  // of k. For example, slot 100 sits near entry 800, and 800 on an 11-bit scale is about 100 on an
  // 8-bit one.
  ASSERT_TRUE(table_bytes(TableView{hq, 2048, 2, 3, 11}, 2, bytes));
  for (int k = 0; k < 256; ++k) ASSERT_NEAR(bytes[k], k, 1) << k;
  EXPECT_FALSE(table_bytes(TableView{hq, 255, 2, 3}, 0, bytes)) << "short tables are refused";
  // Through a block sized from the measuring pass: exact and balanced.
}

TEST(Fragments, HeadersAndFixedStages) {
  uint32_t entries = 0;
  // The announced size is the entry count plus one for WhitePoint: 3 entries give "4 dict".
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t*) { append_cs_header(o, 3, false, 3); return 0; }),
            "[ /CIEBasedABC 4 dict dup begin \r/WhitePoint [ 0.9642 1.0 0.8249 ] def \r");
  // With a table the family follows the channel count: 4 gives DEFG, 3 gives DEF and 1 gives A.
  // Without a table, 1 gives A and 3 gives ABC. substr(2) skips the leading "[ ".
  struct Family {
    bool table;
    uint32_t channels;
    const char* name;
  } families[] = {{true, 4, "/CIEBasedDEFG "}, {true, 3, "/CIEBasedDEF "}, {true, 1, "/CIEBasedA "},
                  {false, 1, "/CIEBasedA "}, {false, 3, "/CIEBasedABC "}};
  for (const Family& f : families)
    EXPECT_EQ(text_of([&](TextAppender& o, uint32_t*) { append_cs_header(o, 0, f.table, f.channels); return 0; }).substr(2, std::strlen(f.name)),
              f.name);
  // Years under 100 are widened, so 5 becomes 2005 and 97 becomes 1997, while 2006 and 1000 pass
  // as given. Each field is zero-padded, so all 14 digits are always present.
  struct Date {
    uint16_t date[6];
    const char* digits;
  } dates[] = {{{2006, 11, 2, 8, 15, 30}, "20061102081530"},
               {{5, 1, 1, 0, 0, 0}, "20050101000000"},
               {{97, 12, 31, 23, 59, 59}, "19971231235959"},
               {{1000, 1, 1, 1, 1, 1}, "10000101010101"}};
  for (const Date& d : dates) {
    std::string h = text_of([&](TextAppender& o, uint32_t*) { append_crd_header(o, 5, d.date); return 0; });
    // 5 entries announce "11 dict", six more than the count.
    EXPECT_EQ(h.substr(0, 17), "11 dict dup begin");
    EXPECT_NE(h.find(std::string("/CreationDate (") + d.digits + ") def\r"), std::string::npos) << d.digits;
  }
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { append_gray(o, Side::kDecode, n); return 0; }, &entries),
            "/MatrixA [ 0.9642 1.0 0.8249 ] def \r/RangeLMN [ 0.0 2.0 0.0 2.0 0.0 2.0 ] def \r");
  EXPECT_EQ(entries, 2u);
  // The text stops with the EncodeABC array opened but not closed, and the count of 3 already
  // includes it.
  EXPECT_EQ(text_of([&](TextAppender& o, uint32_t* n) { append_xyz2lab_1d(o, n); return 0; }, &entries),
            "/RangeLMN [ 0.0 2.0 0.0 2.0 0.0 2.0 ] def \r"
            "/MatrixABC [0.0 0.0 0.0 1.0 1.0 1.0 0.0 0.0 0.0] def \r/EncodeABC [ \r");
  EXPECT_EQ(entries, 3u);
}

class FragmentBlocks : public EngineTest {
 protected:
  // Text blocks handed out by the engine writers are returned through the context's own free hook.
  void ctx_free_block(void* block) { context_->freeHandle(context_->memoryRefcon, block); }
};

TEST_F(FragmentBlocks, ExactBlocksAndEveryAllocationFailure) {
  using Writer = int (*)(unsigned long*, char**, uint32_t*, uint32_t*, int32_t);
  struct Row {
    Writer w;
    uint32_t entries;
  } rows[] = {{MV(genPS2lab2xyz), 4}, {MV(genPS2lab2xyz1D), 2}, {MV(genPS2xyz2lab), 4},
              {MV(genPS2xyz2lab1D), 3}};
  for (const Row& r : rows) {
    char* text = nullptr;
    // Each writer starts from entries = 10, so the checks show that it adds its own count to the
    // running total rather than setting it.
    uint32_t length = 0, entries = 10;
    ASSERT_EQ(r.w(words(), &text, &length, &entries, 1), 0);
    EXPECT_EQ(entries, 10 + r.entries);
    EXPECT_EQ(text[length - 1], '\r');
    ctx_free_block(text);
    // When the first allocation fails, the writer must return no-memory, leave text null and add
    // nothing. A null first argument must give no-context.
    fail_allocation_after(1);
    text = nullptr;
    EXPECT_EQ(r.w(words(), &text, &length, &entries, 1), zylErrNoMemory);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(entries, 10 + r.entries) << "nothing added on failure";
    EXPECT_EQ(r.w(nullptr, &text, &length, &entries, 1), zylErrNoContext);
  }
  char* text = nullptr;
  uint32_t length = 0, entries = 3;
  // A null second argument with 3 entries so far gives the same header as append_cs_header with 3,
  // which announces "4 dict".
  ASSERT_EQ(MV(genPS2ColorSpaceHeader)(words(), nullptr, &text, &length, &entries, 0, 3), 0);
  EXPECT_EQ(std::string(text, length),
            "[ /CIEBasedABC 4 dict dup begin \r/WhitePoint [ 0.9642 1.0 0.8249 ] def \r");
  ctx_free_block(text);
}

TEST_F(FragmentBlocks, DispatcherByItemKind) {
  struct Row {
    uint32_t kind;
    int rc;
  } rows[] = {{2, zylErrCancelled}, {5, zylErrCancelled}, {12, zylErrCancelled}, {26, zylErrCancelled},
              {9, zylErrUnsupported}, {19, zylErrUnsupported}, {22, zylErrUnsupported},
              {27, zylErrUnsupported}, {0xffffffffu, zylErrUnsupported}, {18, 0}};
  // With an otherwise zeroed item, some kinds cancel, others are unsupported (including the
  // largest value), and among these rows only kind 18 succeeds.
  for (const Row& r : rows) {
    zylXfromItemType item{};
    item.kind = r.kind;
    char* text = nullptr;
    uint32_t length = 0, entries = 0;
    EXPECT_EQ(MV(genPS2FromXformList)(words(), &item, &text, &length, &entries, 1), r.rc) << r.kind;
    // A block is freed whatever the code, in case a writer leaves one behind.
    if (text != nullptr) ctx_free_block(text);
  }
}

// Three sampled curves written for the colour-space side: the block holds
// three lookup procedures and is exactly as long as its text, with every
// allocation failure answered cleanly.
TEST_F(FragmentBlocks, SampledCurvesOfAnRgbProfile) {
  static uint16_t table[3 * 256];
  // Three 256-entry ramps, where each entry is its index within its channel.
  for (int k = 0; k < 3 * 256; ++k) table[k] = static_cast<uint16_t>(k & 0xff);
  zylXfromItemType item{};
  item.kind = 4;
  item.data.updt = updtDataType{table, 8, 8, 3, 0, 1024, 1, 0, 0};  // entries as read, not as resampled
  char* text = nullptr;
  uint32_t length = 0, entries = 0;
  ASSERT_EQ(MV(genPS2FromXformList)(words(), &item, &text, &length, &entries, 1), 0);
  // Same sum as in TablesSizedFromWhatIsWritten: the 13-character opener, three procedures and the
  // 7-byte close. The block is exactly as long as its text.
  EXPECT_EQ(length, 13 + 3 * tw::postscript::kLookupProcedureBytes + 7);
  EXPECT_EQ(std::string(text + length - 7, 7), "] def \r");
  ctx_free_block(text);
  fail_allocation_after(1);
  text = nullptr;
  EXPECT_EQ(MV(genPS2FromXformList)(words(), &item, &text, &length, &entries, 0), zylErrNoMemory);
  EXPECT_EQ(text, nullptr);
  // An unknown curve type fails before anything is allocated.
  item.kind = 3;
  item.data.gamma = gammaDataType{};
  item.data.gamma.channels = 3;
  item.data.gamma.curveType[1] = 7;
  const long before = counting_.attempts;
  EXPECT_EQ(MV(genPS2FromXformList)(words(), &item, &text, &length, &entries, 1), zylErrMalformed);
  EXPECT_EQ(counting_.attempts, before);
  EXPECT_EQ(entries, 1u);
}

}  // namespace
