// Result codes of every family in one place: null context, null state,
// and the allocation failures of every Init walked one by one.
#include <functional>
#include <string>

#include "convert_test_util.h"

namespace {

// The tables are allocated through the context's own allocHandle, so the counting allocator sees
// them like the Init's own blocks.
class ResultsTest : public EngineTest {
 public:
  // Asks for 2 x entries bytes and fills entry i with i & 0xFF, so 768 entries repeat 0..255 three
  // times. A failed allocation comes back as null, unfilled.
  uint16_t* words_table(size_t entries) {
    auto* t = static_cast<uint16_t*>(context_->allocHandle(context_->memoryRefcon, static_cast<unsigned>(2 * entries)));
    if (t != nullptr)
      for (size_t i = 0; i < entries; ++i) t[i] = static_cast<uint16_t>(i & 0xFF);
    return t;
  }
  // A 256-byte identity table: byte i holds i.
  uint8_t* bytes_table() {
    auto* t = static_cast<uint8_t*>(context_->allocHandle(context_->memoryRefcon, 256));
    if (t != nullptr)
      for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
  }
};

// An Init together with the Kill of its state. `init` builds its record
// and calls the Init; tables that the record hands over are made
// beforehand (into `handed`, by the walk) so that the failure walk counts
// only the Init's own allocations.
struct InitCase {
  std::string name;
  std::function<int(unsigned long*, void**)> init;
  Kill kill;
  // Runs before each call of init. It defaults to doing nothing for Inits whose records point at
  // no caller table.
  std::function<void()> prepare = [] {};
};

// The records are function-local statics so that the capture-less lambdas can reach them. The
// non-const ones are rewritten with the same values on every call, so each test sees identical
// records.
std::vector<InitCase> init_cases(ResultsTest* t, std::vector<void*>* handed) {
  static const zylInitXYZ2LabType white{96.42f, 100.0f, 82.49f};
  static const zylInitLab2XYZType back{96.42f, 100.0f, 82.49f};
  static const zylInitXYZ2LabHQType hq{96.42f, 100.0f, 82.49f, 11, 11};
  static const zylInitLab2XYZHQType back_hq{96.42f, 100.0f, 82.49f, 11, 11};
  static const zylInitLab2XnYnZnType l2n{11, 11, 96.42f, 100.0f, 82.49f};
  static const zylInitLab2XnYnZnHQType l2n_hq{11, 11, 96.42f, 100.0f, 82.49f};
  static const zylInitXnYnZn2LabType n2l{11, 11, 96.42f, 100.0f, 82.49f};
  static const zylInitXnYnZn2LabHQType n2l_hq{11, 11, 96.42f, 100.0f, 82.49f};
  // Three 8-bit channels with gammas 2.2, 2.2 and 1.8.
  static zylInitGammaType gamma{};
  gamma.inBits = gamma.outBits = 8;
  gamma.channels = 3;
  for (int k = 0; k < 3; ++k) gamma.gamma[k] = 2.2f;
  gamma.gamma[2] = 1.8f;
  // An identity matrix with gammas 2.2, 3.2 and 4.2.
  static zylInitMtrxType mtrx{};
  mtrx.inBits = 8;
  mtrx.outBits = 11;
  for (int k = 0; k < 3; ++k) {
    mtrx.matrix[k][k] = 1.0f;
    mtrx.gamma[k] = 2.2f + k;
  }
  static zylInitMaskType mask{};
  mask.inBits = mask.outBits = 8;
  static zylInitGrayType gray{};
  gray.inBits = gray.outBits = 8;
  static const zylInitBlackType black{};
  static const zylInitKGenType kgen{};
  static const zylInitColorWarpType warp{1, 3, 2.5f, 2};
  std::vector<InitCase> cases = {
      {"XYZ2Lab", [](unsigned long* c, void** s) { return ZYL_InitXYZ2Lab(c, &white, s); }, ZYL_KillXYZ2Lab},
      {"FloatXYZ2Lab", [](unsigned long* c, void** s) { return ZYL_InitFloatXYZ2Lab(c, &white, s); },
       ZYL_KillFloatXYZ2Lab},
      {"XYZ2LabHQ", [](unsigned long* c, void** s) { return ZYL_InitXYZ2LabHQ(c, &hq, s); }, ZYL_KillXYZ2LabHQ},
      {"Lab2XYZ", [](unsigned long* c, void** s) { return ZYL_InitLab2XYZ(c, &back, s); }, ZYL_KillLab2XYZ},
      {"FloatLab2XYZ", [](unsigned long* c, void** s) { return ZYL_InitFloatLab2XYZ(c, &back, s); },
       ZYL_KillFloatLab2XYZ},
      {"Lab2XYZHQ", [](unsigned long* c, void** s) { return ZYL_InitLab2XYZHQ(c, &back_hq, s); }, ZYL_KillLab2XYZHQ},
      {"Lab2XnYnZn", [](unsigned long* c, void** s) { return ZYL_InitLab2XnYnZn(c, &l2n, s); }, ZYL_KillLab2XnYnZn},
      {"Lab2XnYnZnHQ", [](unsigned long* c, void** s) { return ZYL_InitLab2XnYnZnHQ(c, &l2n_hq, s); },
       ZYL_KillLab2XnYnZnHQ},
      {"XnYnZn2Lab", [](unsigned long* c, void** s) { return ZYL_InitXnYnZn2Lab(c, &n2l, s); }, ZYL_KillXnYnZn2Lab},
      {"XnYnZn2LabHQ", [](unsigned long* c, void** s) { return ZYL_InitXnYnZn2LabHQ(c, &n2l_hq, s); },
       ZYL_KillXnYnZn2LabHQ},
#if !TW_LEGACY
      {"SrcXYZ2DstLabForAbs",
       [](unsigned long* c, void** s) {
         const zylInitSrcXYZ2DstLabForAbsType r{11, 11, {100, 100, 100}, {95, 100, 108}, {96, 100, 82}};
         return ZYL_InitSrcXYZ2DstLabForAbs(c, &r, s);
       },
       ZYL_KillXnYnZn2Lab},
      {"SrcXYZ2DstLabForAbsHQ",
       [](unsigned long* c, void** s) {
         const zylInitSrcXYZ2DstLabForAbsHQType r{11, 11, {100, 100, 100}, {95, 100, 108}, {96, 100, 82}};
         return ZYL_InitSrcXYZ2DstLabForAbsHQ(c, &r, s);
       },
       ZYL_KillXnYnZn2LabHQ},
#endif
      {"Updt",
       [handed](unsigned long* c, void** s) {
         // handed is cleared before prepare runs, so at(0) is the 768-word table this case just
         // prepared.
         const zylInitUpdtType r{static_cast<uint16_t*>(handed->at(0)), 3, 8};
         return ZYL_InitUpdt(c, &r, s);
       },
       ZYL_KillUpdt, [t, handed] { handed->push_back(t->words_table(768)); }},
      {"FloatUpdt",
       [handed](unsigned long* c, void** s) {
         const zylInitUpdtType r{static_cast<uint16_t*>(handed->at(0)), 3, 8};
         return ZYL_InitFloatUpdt(c, &r, s);
       },
       ZYL_KillFloatUpdt, [t, handed] { handed->push_back(t->words_table(768)); }},
      {"Updt16Prec",
       [handed](unsigned long* c, void** s) {
         const zylInitUpdt16PrecType r{static_cast<uint16_t*>(handed->at(0)), 3, 8, 12};
         return ZYL_InitUpdt16Prec(c, &r, s);
       },
       ZYL_KillUpdt16Prec, [t, handed] { handed->push_back(t->words_table(768)); }},
      {"Gamma", [](unsigned long* c, void** s) { return ZYL_InitGamma(c, &gamma, s); }, ZYL_KillUpdt},
      {"FloatGamma", [](unsigned long* c, void** s) { return ZYL_InitFloatGamma(c, &gamma, s); },
       ZYL_KillFloatGamma},
      {"Mtrx16", [](unsigned long* c, void** s) { return ZYL_InitMtrx16(c, &mtrx, s); }, ZYL_KillMtrx16},
      {"FloatMtrx", [](unsigned long* c, void** s) { return ZYL_InitFloatMtrx(c, &mtrx, s); }, ZYL_KillFloatMtrx},
      {"Bgucr",
       [handed](unsigned long* c, void** s) {
         // The four byte tables prepare pushed, in order.
         auto at = [handed](int i) { return static_cast<uint8_t*>(handed->at(i)); };
         const zylInitBgucrType r{at(0), at(1), at(2), at(3)};
         return ZYL_InitBgucr(c, &r, s);
       },
       ZYL_KillBgucr, [t, handed] {
         for (int i = 0; i < 4; ++i) handed->push_back(t->bytes_table());
       }},
      {"KGen", [](unsigned long* c, void** s) { return ZYL_InitKGen_minCMY(c, &kgen, s); }, ZYL_KillKGen},
      {"Black", [](unsigned long* c, void** s) { return ZYL_InitBlack(c, &black, s); }, ZYL_KillBlack},
      {"Gray", [](unsigned long* c, void** s) { return ZYL_InitGray(c, &gray, s); }, ZYL_KillGray},
      {"Masking", [](unsigned long* c, void** s) { return ZYL_InitMasking(c, &mask, s); }, ZYL_KillMasking},
      {"RGB2HLS", [](unsigned long* c, void** s) { return ZYL_InitRGB2HLS(c, nullptr, s); }, ZYL_KillRGB2HLS},
      {"HLS2CMY", [](unsigned long* c, void** s) { return ZYL_InitHLS2CMY(c, nullptr, s); }, ZYL_KillHLS2CMY},
      {"ColorWarp", [](unsigned long* c, void** s) { return ZYL_InitColorWarp(c, &warp, s); }, ZYL_KillColorWarp},
  };
  return cases;
}

// Every Init answers 1105 for each allocation it makes, leaves nothing
// allocated and keeps tables handed to it with the caller; the first run
// that gets all its memory succeeds and its Kill frees everything.
TEST_F(ResultsTest, EveryAllocationFailureAnswers1105) {
  // The lambdas hold a pointer to handed, so it is declared before the cases and lives through the
  // whole walk.
  std::vector<void*> handed;
  for (const InitCase& c : init_cases(this, &handed)) {
    SCOPED_TRACE(c.name);
    bool done = false;
    // Attempt n makes the n-th allocation fail. An Init that allocates twice fails at n = 1 and n
    // = 2 and succeeds at n = 3. An Init that still fails at n = 9 ends the loop with done false.
    for (long n = 1; n < 10 && !done; ++n) {
      handed.clear();
      c.prepare();
      // The baseline leaves out the handed tables: after a failure the test frees them itself, and
      // after a success the Kill must free them for the count to match.
      const long live = counting_.live - static_cast<long>(handed.size());
      fail_allocation_after(n);
      void* state = nullptr;
      const int rc = c.init(words(), &state);
      // Reset right after the Init, so the frees and the Kill that follow are not counted against
      // the injected failure.
      counting_.failAt = 0;
      if (rc == zylErrNoMemory) {
        // A failing Init must leave the caller's state pointer null.
        EXPECT_EQ(state, nullptr);
        for (void* table : handed) context_->freeHandle(context_->memoryRefcon, table);
        EXPECT_EQ(counting_.live, live) << "after failing allocation " << n;
        continue;
      }
      ASSERT_EQ(rc, zylOK) << "after failing allocation " << n;
      ASSERT_NE(state, nullptr);
      // Success at n = 1 means no allocation took place, so the failure path was never exercised.
      EXPECT_GT(n, 1) << "an Init that allocates nothing";
      EXPECT_EQ(c.kill(words(), state), zylOK);
      EXPECT_EQ(counting_.live, live);
      done = true;
    }
    EXPECT_TRUE(done);
  }
}

// Each Init must refuse a null context without writing the state. The prepared tables were never
// handed over, so the test frees them.
TEST_F(ResultsTest, InitsAnswer1680WithoutAContext) {
  std::vector<void*> handed;
  for (const InitCase& c : init_cases(this, &handed)) {
    SCOPED_TRACE(c.name);
    handed.clear();
    c.prepare();
    void* state = nullptr;
    EXPECT_EQ(c.init(nullptr, &state), zylErrNoContext);
    EXPECT_EQ(state, nullptr);
    for (void* table : handed) context_->freeHandle(context_->memoryRefcon, table);
  }
}

// What each apply answers without a context (nothing converted) and with a
// null state: 1115 where the apply reads its state, 0 where it does not.
TEST_F(ResultsTest, AppliesAnswerNullContextAndNullState) {
  struct Row {
    const char* name;
    Apply apply;
    int null_state;
  } rows[] = {
      {"XYZ2Lab", ZYL_XYZ2Lab, zylErrMissing},       {"XYZ2LabHQ", ZYL_XYZ2LabHQ, zylErrMissing},
      {"Lab2XYZ", ZYL_Lab2XYZ, zylErrMissing},       {"Lab2XYZHQ", ZYL_Lab2XYZHQ, zylErrMissing},
      {"Lab2XnYnZn", ZYL_Lab2XnYnZn, zylErrMissing}, {"Lab2XnYnZnHQ", ZYL_Lab2XnYnZnHQ, zylErrMissing},
      {"XnYnZn2Lab", ZYL_XnYnZn2Lab, zylErrMissing}, {"XnYnZn2LabHQ", ZYL_XnYnZn2LabHQ, zylErrMissing},
      {"2B1DUpdt", ZYL_2B1DUpdt, zylErrMissing},     {"2B10DUpdt16Prec", ZYL_2B10DUpdt16Prec, zylErrMissing},
      {"busFudge", ZYL_busFudge, zylErrMissing},     {"Mtrx16", ZYL_Mtrx16, zylErrMissing},
      {"Mtrx16Gamut", ZYL_Mtrx16Gamut, zylErrMissing}, {"bgucrLut", ZYL_bgucrLut, zylErrMissing},
      {"bgucrKRemoval", ZYL_bgucrKRemoval, zylOK},   {"bgucrMin", ZYL_bgucrMin, zylOK},
      {"kgenMinCMY", ZYL_kgenMinCMY, zylOK},         {"lab2black", ZYL_lab2black, zylErrMissing},
      {"gray2xyz", ZYL_gray2xyz, zylErrMissing},     {"gray2lab", ZYL_gray2lab, zylErrMissing},
      {"xyz2gray", ZYL_xyz2gray, zylErrMissing},     {"lab2gray", ZYL_lab2gray, zylOK},
      {"Masking", ZYL_Masking, zylErrMissing},       {"RGB2HLS", ZYL_RGB2HLS, zylErrMissing},
      {"CMY2HLS", ZYL_CMY2HLS, zylErrMissing},       {"HLS2RGB", ZYL_HLS2RGB, zylErrMissing},
      {"HLS2CMY", ZYL_HLS2CMY, zylErrMissing},       {"ColorWarp", ZYL_ColorWarp, zylErrMissing},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Slot 0 and the three channels get distinct values, so a write to any of them shows.
    Slots px{1, 2, 3, 4};
    EXPECT_EQ(r.apply(nullptr, px.data(), nullptr, 1), zylErrNoContext);
    EXPECT_EQ(px, (Slots{1, 2, 3, 4}));
    // With a context but no state, kernels that read their state answer zylErrMissing; the rows
    // marked zylOK answer 0.
    EXPECT_EQ(r.apply(words(), px.data(), nullptr, 1), r.null_state);
  }
  struct FloatRow {
    const char* name;
    FloatApply apply;
  } float_rows[] = {{"FloatXYZ2Lab", ZYL_FloatXYZ2Lab}, {"FloatLab2XYZ", ZYL_FloatLab2XYZ},
                    {"Float2B3DUpdt", ZYL_Float2B3DUpdt}, {"FloatGamma", ZYL_FloatGamma},
                    {"FloatMtrx", ZYL_FloatMtrx}};
  for (const FloatRow& r : float_rows) {
    SCOPED_TRACE(r.name);
    float px[4] = {1, 2, 3, 4};
    EXPECT_EQ(r.apply(nullptr, px, nullptr, 1), zylErrNoContext);
    // The pixel must come through both calls with slot 1 still 2.
    EXPECT_EQ(r.apply(words(), px, nullptr, 1), zylErrMissing);
    EXPECT_EQ(px[1], 2.0f);
  }
}

// Kills: 1680 without a context (0 for the XYZ-to-Lab Kill, which frees
// nothing then), and a null state releases nothing, sub-blocks included.
TEST_F(ResultsTest, KillsAnswerNullContextAndNullState) {
  std::vector<void*> handed;
  for (const InitCase& c : init_cases(this, &handed)) {
    SCOPED_TRACE(c.name);
    // Kills are matched by function pointer, so every case that shares the XYZ-to-Lab Kill gets
    // the lenient answer.
    const bool lenient = c.kill == ZYL_KillXYZ2Lab;
    EXPECT_EQ(c.kill(nullptr, nullptr), lenient ? zylOK : zylErrNoContext);
    // A null state with a context answers zylOK, except for the FloatUpdt Kill, which answers
    // zylErrMissing. A Kill shared by several cases is checked once per case.
    EXPECT_EQ(c.kill(words(), nullptr), c.kill == ZYL_KillFloatUpdt ? zylErrMissing : zylOK);
  }
}

}  // namespace
