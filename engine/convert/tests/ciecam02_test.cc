// CIECAM02 chain kernel: behaviour that needs no outside model (the values
// themselves are checked against Little CMS in the oracle tests).
#include <cmath>

#include "cam_test_util.h"

namespace {

class CAM02Test : public EngineTest {
 protected:
  Slots chain(const zylInitCAMType& rec, Slots in) {
    State s(words(), ZYL_KillCAM02);
    EXPECT_EQ(ZYL_InitCAM02(words(), &rec, s.out()), zylOK);
    return s.get() ? run(words(), ZYL_CAM02, s.get(), in) : Slots{};
  }
};

const Slots kColours[] = {
    {0, 0, 0, 0},          {0, 1024, 1024, 1024}, {0, 973, 1024, 1114}, {0, 400, 250, 120},
    {0, 300, 500, 200},    {0, 200, 180, 900},    {0, 1500, 1200, 300}, {0, 60, 40, 20},
    {0, 1800, 1900, 2000}, {0, 120, 300, 400},
};

// The same conditions on both sides with identity matrices: the chain
// returns its input up to rounding.
TEST_F(CAM02Test, IdenticalConditionsReturnTheInput) {
  struct Row {
    const char* why;
    zylCAMSideType side;
    int32_t mode;
  } rows[] = {
      {"D65 average", cam_side(kD65, 200, 20, 1), 0},
      {"D50 dim, low luminance", cam_side(kD50Percent, 20, 18, 2), 0},
      {"A dark", cam_side(kIllA, 5, 20, 3), 0},
      {"brightness and colourfulness", cam_side(kD65, 200, 20, 1), 1},
      {"partial adaptation", cam_side(kD65, 60, 20, 0, 0.7f), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const zylInitCAMType rec = cam_record(r.side, r.side, r.mode);
    State s(words(), ZYL_KillCAM02);
    ASSERT_EQ(ZYL_InitCAM02(words(), &rec, s.out()), zylOK);
    for (const Slots& in : kColours) {
      const Slots out = run(words(), ZYL_CAM02, s.get(), in);
      for (int c = 1; c < 4; ++c)
        EXPECT_NEAR(out[c], in[c], 2) << in[1] << " " << in[2] << " " << in[3];
    }
  }
}

// The surround table has five entries with two pairs of equal rows; any
// other value is refused on either side.
TEST_F(CAM02Test, SurroundRows) {
  const zylCAMSideType dst = cam_side(kD50Percent, 40, 20, 1);
  for (auto pair : {std::pair<int, int>{0, 1}, {3, 4}}) {
    SCOPED_TRACE(pair.first);
    const zylInitCAMType a = cam_record(cam_side(kD65, 200, 20, pair.first), dst);
    const zylInitCAMType b = cam_record(cam_side(kD65, 200, 20, pair.second), dst);
    for (const Slots& in : kColours) EXPECT_EQ(chain(a, in), chain(b, in));
  }
  EXPECT_NE(chain(cam_record(cam_side(kD65, 200, 20, 2), dst), kColours[4]),
            chain(cam_record(cam_side(kD65, 200, 20, 1), dst), kColours[4]));
  for (int bad : {-1, 5, 1000}) {
    SCOPED_TRACE(bad);
    void* out = this;
    zylInitCAMType rec = cam_record(cam_side(kD65, 200, 20, bad), dst);
    EXPECT_EQ(ZYL_InitCAM02(words(), &rec, &out), zylErrUnsupported);
    rec = cam_record(dst, cam_side(kD65, 200, 20, bad));
    EXPECT_EQ(ZYL_InitCAM02(words(), &rec, &out), zylErrUnsupported);
    EXPECT_EQ(out, this);
  }
}

// Records whose set-up would divide by zero or carry non-numbers are
// refused instead of producing a state full of NaN.
TEST_F(CAM02Test, RefusesDegenerateConditions) {
  struct Row {
    const char* why;
    void (*edit)(zylInitCAMType&);
    int rc;
  } rows[] = {
      {"source white with Y 0", [](zylInitCAMType& r) { r.source.white[1] = 0; },
       zylErrBadArgument},
      {"destination background 0", [](zylInitCAMType& r) { r.destination.background = 0; },
       zylErrBadArgument},
      {"NaN luminance", [](zylInitCAMType& r) { r.source.adaptingLuminance = NAN; },
       zylErrBadArgument},
      {"infinite matrix", [](zylInitCAMType& r) { r.inMatrix[3] = INFINITY; }, zylErrBadArgument},
      {"17 output bits", [](zylInitCAMType& r) { r.outBits = 17; }, zylErrNotImplemented},
      {"0 input bits", [](zylInitCAMType& r) { r.inBits = 0; }, zylErrNotImplemented},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    zylInitCAMType rec = cam_record(cam_side(kD65, 200, 20, 1), cam_side(kD50Percent, 40, 20, 1));
    r.edit(rec);
    void* out = this;
    EXPECT_EQ(ZYL_InitCAM02(words(), &rec, &out), r.rc);
    EXPECT_EQ(out, this);
  }
}

// Saturated primaries carried from a bright average surround into a dim,
// dark destination reach responses beyond the inverse's domain; they come
// out as the nearest representable colours, the same on every run.
TEST_F(CAM02Test, ExtremeColoursIntoDimConditionsStayInRange) {
  const zylInitCAMType rec = cam_record(cam_side(kD65, 2000, 20, 1), cam_side(kIllA, 0.5f, 5, 3));
  State s(words(), ZYL_KillCAM02);
  ASSERT_EQ(ZYL_InitCAM02(words(), &rec, s.out()), zylOK);
  for (const Slots& in :
       {Slots{0, 2047, 0, 0}, Slots{0, 0, 2047, 0}, Slots{0, 0, 0, 2047}, Slots{0, 2047, 2047, 0},
        Slots{0, 0, 40, 2047}, Slots{0, 65535, 0, 65535}}) {
    SCOPED_TRACE(testing::Message() << in[1] << " " << in[2] << " " << in[3]);
    const Slots out = run(words(), ZYL_CAM02, s.get(), in);
    EXPECT_EQ(run(words(), ZYL_CAM02, s.get(), in), out);
    for (int c = 1; c < 4; ++c) EXPECT_LE(out[c], 2047);
  }
  // Matching brightness into the dim destination drives inverse responses
  // below -400, where the power's base turns negative: limited, they keep
  // a colour instead of a NaN that would come out black.
  const zylInitCAMType bright =
      cam_record(cam_side(kD65, 2000, 20, 1), cam_side(kIllA, 0.5f, 5, 3), 1);
  State m(words(), ZYL_KillCAM02);
  ASSERT_EQ(ZYL_InitCAM02(words(), &bright, m.out()), zylOK);
  for (const Slots& in : {Slots{0, 0, 0, 30000}, Slots{0, 0, 20, 65535}}) {
    const Slots out = run(words(), ZYL_CAM02, m.get(), in);
    EXPECT_NE(out, (Slots{0, 0, 0, 0})) << in[2] << " " << in[3];
  }
}

TEST_F(CAM02Test, NeutralFlagAndReuse) {
  zylInitCAMType rec = cam_record(cam_side(kD65, 200, 20, 1), cam_side(kD50Percent, 40, 20, 1));
  const Slots plain_out = chain(rec, {0, 1000, 1011, 1000});
  rec.neutralFlag = 1;
  State s(words(), ZYL_KillCAM02);
  ASSERT_EQ(ZYL_InitCAM02(words(), &rec, s.out()), zylOK);
  const Slots n = run(words(), ZYL_CAM02, s.get(), {0, 1000, 1011, 1000});
  EXPECT_EQ(n[1], n[2]);
  EXPECT_EQ(n[2], n[3]);
  EXPECT_NEAR(n[1], (plain_out[1] + plain_out[2] + plain_out[3]) / 3.0, 1.0);
  EXPECT_NE(plain_out[1], plain_out[3]);
  const Slots not_neutral = run(words(), ZYL_CAM02, s.get(), {0, 1000, 1012, 1000});
  EXPECT_NE(not_neutral[1], not_neutral[3]);
  // A run with repeats gives what each pixel gives alone.
  std::vector<uint16_t> px;
  for (const Slots& c : {kColours[3], kColours[3], kColours[4], kColours[4], kColours[3]})
    px.insert(px.end(), c.begin(), c.end());
  const auto out = run_many(words(), ZYL_CAM02, s.get(), px);
  for (size_t p = 0; p < 5; ++p) {
    const Slots alone =
        run(words(), ZYL_CAM02, s.get(), {0, px[4 * p + 1], px[4 * p + 2], px[4 * p + 3]});
    for (int c = 1; c < 4; ++c) EXPECT_EQ(out[4 * p + c], alone[c]) << p;
  }
}

TEST_F(CAM02Test, ResultCodesAndAllocationFailure) {
  const zylInitCAMType rec =
      cam_record(cam_side(kD65, 200, 20, 1), cam_side(kD50Percent, 40, 20, 1));
  void* out = this;
  EXPECT_EQ(ZYL_InitCAM02(nullptr, &rec, &out), zylErrNoContext);
  EXPECT_EQ(ZYL_InitCAM02(words(), nullptr, &out), zylErrBadArgument);
  fail_allocation_after(1);
  EXPECT_EQ(ZYL_InitCAM02(words(), &rec, &out), zylErrNoMemory);
  counting_.failAt = 0;
  EXPECT_EQ(out, this);
  Slots px{1, 2, 3, 4};
  EXPECT_EQ(ZYL_CAM02(nullptr, px.data(), nullptr, 1), zylErrNoContext);
  EXPECT_EQ(ZYL_CAM02(words(), px.data(), nullptr, 1), zylErrMissing);
  EXPECT_EQ(px, (Slots{1, 2, 3, 4}));
  EXPECT_EQ(ZYL_KillCAM02(nullptr, nullptr), zylErrNoContext);
  EXPECT_EQ(ZYL_KillCAM02(words(), nullptr), zylErrMissing);
}

}  // namespace
