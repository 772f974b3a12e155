// The chain-shape rule that the drivers read and the builder binds by: which
// header fields make a chain compact, float or wide. The drivers' own tables
// (match_colors_test, match_pixmap_test) check the runs that follow from it.
#include <gtest/gtest.h>

#include "frame/chain_shape.h"

namespace {

using tw::chain::ChainHeader;
using tw::chain::PixelForm;
using tw::chain::shape_of;

// These are short names for the colour spaces that the header rows use as source and destination.
constexpr uint32_t kRgb = tw::px::kSpaceRgb;
constexpr uint32_t kCmyk = tw::px::kSpaceCmyk;
constexpr uint32_t kXyz = tw::px::kSpaceXyz;

// Each row pairs a header with the pixel form and compact-request bit it must yield. The bit still
// records a compose or draft request when the form ends up as words or floats.
TEST(ChainShape, PixelFormFollowsFlagsAndSides) {
  struct Row {
    const char* why;
    ChainHeader header;
    PixelForm form;
    bool compact_request;
  } rows[] = {
      {"no flags: 16-bit slots", {0, kRgb, kCmyk, 3, 4, 4}, PixelForm::kWord, false},
      {"compose: bytes", {ZYL_XFORM_COMPOSE, kRgb, kCmyk, 3, 4, 4}, PixelForm::kCompact, true},
      {"draft: bytes", {ZYL_XFORM_DRAFT, kRgb, kRgb, 3, 3, 3}, PixelForm::kCompact, true},
      {"compose at high precision stays in words",
       {ZYL_XFORM_COMPOSE | ZYL_XFORM_HIGH_QUALITY, kRgb, kCmyk, 3, 4, 4}, PixelForm::kWord, true},
      {"an XYZ source is 11-bit, so no bytes", {ZYL_XFORM_COMPOSE, kXyz, kCmyk, 3, 4, 4},
       PixelForm::kWord, true},
      {"an XYZ destination is 11-bit, so no bytes", {ZYL_XFORM_COMPOSE, kRgb, kXyz, 3, 3, 3},
       PixelForm::kWord, true},
      {"float flag: floats", {ZYL_XFORM_FLOAT, kRgb, kCmyk, 3, 4, 4}, PixelForm::kFloat, false},
      {"float wins over compose: the drivers convert to floats",
       {ZYL_XFORM_FLOAT | ZYL_XFORM_COMPOSE, kRgb, kCmyk, 3, 4, 4}, PixelForm::kFloat, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // shape_of works from the header alone. Its fields here are flags, source space, destination
    // space, input channels, output channels and the largest stage.
    const auto shape = shape_of(row.header);
    EXPECT_EQ(shape.form(), row.form);
    EXPECT_EQ(shape.compact_request, row.compact_request);
  }
}

// A chain is wide when its input side, its output side or any stage between them uses more than
// four channels.
TEST(ChainShape, AnyStageOverFourChannelsMakesTheChainWide) {
  struct Row {
    const char* why;
    uint16_t in, out, max;
    bool wide_in, wide_out, wide;
  } rows[] = {
      {"four channels everywhere", 4, 4, 4, false, false, false},
      {"six-colour output", 3, 6, 6, false, true, true},
      {"six-colour input", 6, 4, 6, true, false, true},
      {"a wide stage between narrow sides", 3, 4, 7, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const auto shape = shape_of({0, kRgb, kCmyk, row.in, row.out, row.max});
    EXPECT_EQ(shape.wide_in, row.wide_in);
    EXPECT_EQ(shape.wide_out, row.wide_out);
    // In the last row, wide_chain is true while both sides stay narrow, so the largest-stage field
    // alone can make a chain wide.
    EXPECT_EQ(shape.wide_chain(), row.wide);
  }
}

// What the builder writes is what the drivers read back.
TEST(ChainShape, HeaderWrittenByTheBuilderReadsBackAsTheSameShape) {
  // The transform starts zeroed, so anything chain_shape reads back can only come from
  // write_header.
  zylXformOperType xform{};
  const ChainHeader header{ZYL_XFORM_COMPOSE, kRgb, kCmyk, 3, 6, 6};
  tw::chain::write_header(header, &xform);
  const auto read = tw::chain::chain_shape(xform);
  // Compose with RGB to CMYK reads back as compact, and six output channels read back as wide_out
  // only.
  EXPECT_EQ(read.form(), PixelForm::kCompact);
  EXPECT_TRUE(read.wide_out);
  EXPECT_FALSE(read.wide_in);
}

}  // namespace
