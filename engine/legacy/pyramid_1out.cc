// The one-output member of the high-precision pyramid workers: 3 inputs to
// 1 output on word pixels, for clients of the legacy build. It takes the
// arguments of the other high-precision workers; the pyramid record passed
// in is not read (each pixel's choice is made here), nor are the two words
// after it: inputs above the last level of the grid the strides describe
// are read as that level.
#include "interp/pyramid.h"
#include "legacy/legacy.h"

ZYL_INTERNAL void MV(pyrIntrp3x1DHQ)(uint16_t* pixels, uint16_t count,
                                     const uint16_t* cellPosition, const uint16_t* grid,
                                     const uint16_t* centres, const uint32_t* gridAxis1,
                                     const uint32_t* gridAxis2, const uint32_t* axis3,
                                     const uint32_t* centreAxis1, const uint32_t* centreAxis2,
                                     zylPyrCacheHQType*, uint32_t, uint32_t, uint32_t shift,
                                     uint32_t fullWeight, uint32_t stride1, uint32_t stride2,
                                     uint32_t stride3) {
  const uint32_t top = tw::interp::pyramid_top(fullWeight, stride2, stride3);
  for (uint32_t i = 0; i < count; ++i, pixels += 4) {
    uint32_t cell[3], position[3];
    for (int a = 0; a < 3; ++a) {
      const uint32_t v = pixels[1 + a] < top ? pixels[1 + a] : top;
      cell[a] = cellPosition[2 * v];
      position[a] = cellPosition[2 * v + 1];
    }
    zylPyrCacheHQType r;
    MV(selectPyramid)(&r, position[0], position[1], position[2], stride1, stride2, stride3,
                      fullWeight);
    const uint32_t base = gridAxis1[cell[0] + r.farAxis1] + gridAxis2[cell[1] + r.farAxis2] +
                          axis3[cell[2] + r.farAxis3];
    uint32_t out;
    if (r.baseWeight == fullWeight) {
      out = grid[base];
    } else {
      const uint32_t faces = r.baseWeight * grid[base] + r.sideWeight * grid[base + r.sideOffset] +
                             r.diagonalWeight * grid[base + r.diagonalOffset];
      if (r.centreWeight == 0) {
        out = faces >> shift;
      } else {
        // A centre weight is never given to an input on the last grid
        // point, so the cell lies inside the centre table here.
        const uint32_t centre = centreAxis1[cell[0]] + centreAxis2[cell[1]] + axis3[cell[2]];
        out = r.centreWeight == fullWeight ? centres[centre]
                                           : (r.centreWeight * centres[centre] + faces) >> shift;
      }
    }
    pixels[0] = pixels[1] = pixels[2] = 0;
    pixels[3] = static_cast<uint16_t>(out);
  }
}
