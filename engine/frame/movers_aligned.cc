#include "frame/movers_aligned.h"

#include <type_traits>

#include "frame/pixel_layout.h"

namespace tw::movers {

using px::load;
using px::store;

// One conversion per mover; each maps one value of its source range to the
// destination range.
struct copy16 {
  static uint16_t apply(uint16_t v) { return v; }
};
struct copy8 {
  static uint8_t apply(uint8_t v) { return v; }
};
struct hi8 {
  static uint8_t apply(uint16_t v) { return px::narrow_16_to_8(v); }
};
struct to11 {
  static uint16_t apply(uint16_t v) { return px::narrow_16_to_11(v); }
};
struct w8to11 {
  static uint16_t apply(uint8_t v) { return px::widen_8_to_11(v); }
};
struct f8 {
  static uint8_t apply(float x) { return px::float_to_8(x); }
};
struct f11 {
  static uint16_t apply(float x) { return px::widen_8_to_11(px::float_to_8(x)); }
};
// A normal-scale slot should hold 0..255; anything a kernel left above that
// is kept to 16 bits, as the low byte repeated would be.
struct x257 {
  static uint16_t apply(uint32_t s) { return uint16_t(s * 257u); }
};
struct w11to16 {
  static uint16_t apply(uint16_t s) { return px::widen_11_to_16(s); }
};
struct low8 {
  static uint8_t apply(uint16_t s) { return uint8_t(s); }
};
struct n11to8 {
  static uint8_t apply(uint16_t s) { return uint8_t(s >> 3); }
};
struct div255 {
  static float apply(uint32_t s) { return static_cast<float>(s / 255.0); }
};
struct w11div65535 {
  static float apply(uint16_t s) { return static_cast<float>(px::widen_11_to_16(s) / 65535.0); }
};

// Groups of eight pixels, then the rest one by one with the same conversion.
// The caller-side step is a template parameter for the common interleavings
// (1 to 4 samples), so the compiler can turn the strided accesses into
// shuffles; other steps run the same loop with a run-time step.
template <int kSlots, class Src, class Dst, class Conv, class Step>
inline void in_loop(const Src* src, Dst* dst, long count, Step step) {
  long i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k)
      store<Dst>(dst + k * kSlots, static_cast<Dst>(Conv::apply(load<Src>(src + k * step))));
    src += 8 * step;
    dst += 8 * kSlots;
  }
  for (; i < count; ++i) {
    store<Dst>(dst, static_cast<Dst>(Conv::apply(load<Src>(src))));
    src += step;
    dst += kSlots;
  }
}

template <int kSlots, class Src, class Dst, class Conv, class Step>
inline void out_loop(const Src* src, Dst* dst, long count, Step step) {
  long i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k)
      store<Dst>(dst + k * step, static_cast<Dst>(Conv::apply(load<Src>(src + k * kSlots))));
    src += 8 * kSlots;
    dst += 8 * step;
  }
  for (; i < count; ++i) {
    store<Dst>(dst, static_cast<Dst>(Conv::apply(load<Src>(src))));
    src += kSlots;
    dst += step;
  }
}

template <long N>
using Step = std::integral_constant<long, N>;

template <int kSlots, class Src, class Dst, class Conv>
int move_in(const Src* src, Dst* dst, long count, long step) {
  switch (step) {
    case 1:
      in_loop<kSlots, Src, Dst, Conv>(src, dst, count, Step<1>{});
      break;
    case 3:
      in_loop<kSlots, Src, Dst, Conv>(src, dst, count, Step<3>{});
      break;
    case 4:
      in_loop<kSlots, Src, Dst, Conv>(src, dst, count, Step<4>{});
      break;
    default:
      in_loop<kSlots, Src, Dst, Conv>(src, dst, count, step);
      break;
  }
  return 0;
}

template <int kSlots, class Src, class Dst, class Conv>
int move_out(const Src* src, Dst* dst, long count, long step) {
  switch (step) {
    case 1:
      out_loop<kSlots, Src, Dst, Conv>(src, dst, count, Step<1>{});
      break;
    case 3:
      out_loop<kSlots, Src, Dst, Conv>(src, dst, count, Step<3>{});
      break;
    case 4:
      out_loop<kSlots, Src, Dst, Conv>(src, dst, count, Step<4>{});
      break;
    default:
      out_loop<kSlots, Src, Dst, Conv>(src, dst, count, step);
      break;
  }
  return 0;
}

template <int kValues>
int slots_to_floats(const uint16_t* run, float* floats, long count) {
  for (long i = 0; i < count; ++i)
    for (int k = 0; k < kValues; ++k)
      floats[i * kValues + k] = static_cast<float>(run[i * kValues + k]);
  return 0;
}

template <int kValues>
int floats_to_slots(const float* floats, uint16_t* run, long count) {
  for (long i = 0; i < count; ++i)
    for (int k = 0; k < kValues; ++k)
      run[i * kValues + k] = px::float_to_slot(floats[i * kValues + k]);
  return 0;
}

}  // namespace tw::movers

ZYL_INTERNAL int MV(cpDirect2Bbuf2internal)(const uint16_t* source, uint16_t* destination,
                                            long count, long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cpDirect2Bbuf2internal_ex)(const uint16_t* source, uint16_t* destination,
                                               long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internal)(const uint16_t* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::hi8>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internal_ex)(const uint16_t* source, uint16_t* destination, long count,
                                         long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::hi8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cpComp2Bbuf2internal)(const uint16_t* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_in<4, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                    step);
}
ZYL_INTERNAL int MV(cpComp2Bbuf2internal_ex)(const uint16_t* source, uint8_t* destination,
                                             long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internalHQ)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::to11>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internalHQ_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::to11>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internal)(const uint8_t* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_in<4, uint8_t, uint16_t, tw::movers::copy8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internal_ex)(const uint8_t* source, uint16_t* destination, long count,
                                         long step) {
  return tw::movers::move_in<10, uint8_t, uint16_t, tw::movers::copy8>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cpComp1Bbuf2internal)(const uint8_t* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_in<4, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cpComp1Bbuf2internal_ex)(const uint8_t* source, uint8_t* destination,
                                             long count, long step) {
  return tw::movers::move_in<10, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internalHQ)(const uint8_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint8_t, uint16_t, tw::movers::w8to11>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internalHQ_ex)(const uint8_t* source, uint16_t* destination, long count,
                                           long step) {
  return tw::movers::move_in<10, uint8_t, uint16_t, tw::movers::w8to11>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cp4Bbuf2internal)(const float* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_in<4, float, uint16_t, tw::movers::f8>(source, destination, count, step);
}
ZYL_INTERNAL int MV(cpComp4Bbuf2internal)(const float* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_in<4, float, uint8_t, tw::movers::f8>(source, destination, count, step);
}
ZYL_INTERNAL int MV(cp4Bbuf2internalHQ)(const float* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, float, uint16_t, tw::movers::f11>(source, destination, count, step);
}
ZYL_INTERNAL int MV(cpDirect2Binternal2buf)(const uint16_t* source, uint16_t* destination,
                                            long count, long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
ZYL_INTERNAL int MV(cpDirect2Binternal2buf_ex)(const uint16_t* source, uint16_t* destination,
                                               long count, long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination,
                                                                          count, step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf)(const uint16_t* source, uint16_t* destination, long count,
                                      long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf_ex)(const uint16_t* source, uint16_t* destination, long count,
                                         long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cpComp2Binternal2buf)(const uint8_t* source, uint16_t* destination, long count,
                                          long step) {
  return tw::movers::move_out<4, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cpComp2Binternal2buf_ex)(const uint8_t* source, uint16_t* destination,
                                             long count, long step) {
  return tw::movers::move_out<10, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cp2Binternal2bufHQ)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::w11to16>(source, destination,
                                                                          count, step);
}
ZYL_INTERNAL int MV(cp2Binternal2bufHQ_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::w11to16>(source, destination,
                                                                           count, step);
}
ZYL_INTERNAL int MV(cp1Binternal2buf)(const uint16_t* source, uint8_t* destination, long count,
                                      long step) {
  return tw::movers::move_out<4, uint16_t, uint8_t, tw::movers::low8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp1Binternal2buf_ex)(const uint16_t* source, uint8_t* destination, long count,
                                         long step) {
  return tw::movers::move_out<10, uint16_t, uint8_t, tw::movers::low8>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cpComp1Binternal2buf)(const uint8_t* source, uint8_t* destination, long count,
                                          long step) {
  return tw::movers::move_out<4, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cpComp1Binternal2buf_ex)(const uint8_t* source, uint8_t* destination,
                                             long count, long step) {
  return tw::movers::move_out<10, uint8_t, uint8_t, tw::movers::copy8>(source, destination, count,
                                                                       step);
}
ZYL_INTERNAL int MV(cp1Binternal2bufHQ)(const uint16_t* source, uint8_t* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, uint8_t, tw::movers::n11to8>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cp1Binternal2bufHQ_ex)(const uint16_t* source, uint8_t* destination, long count,
                                           long step) {
  return tw::movers::move_out<10, uint16_t, uint8_t, tw::movers::n11to8>(source, destination, count,
                                                                         step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf4B)(const uint16_t* source, float* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, float, tw::movers::div255>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cpComp2Binternal2buf4B)(const uint8_t* source, float* destination, long count,
                                            long step) {
  return tw::movers::move_out<4, uint8_t, float, tw::movers::div255>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf4BHQ)(const uint16_t* source, float* destination, long count,
                                          long step) {
  return tw::movers::move_out<4, uint16_t, float, tw::movers::w11div65535>(source, destination,
                                                                           count, step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internal2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                        step);
}
ZYL_INTERNAL int MV(cp2Bbuf2internal2B_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_in<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internal2B)(const uint8_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_in<4, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp1Bbuf2internal2B_ex)(const uint8_t* source, uint16_t* destination, long count,
                                           long step) {
  return tw::movers::move_in<10, uint8_t, uint16_t, tw::movers::x257>(source, destination, count,
                                                                      step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf2B)(const uint16_t* source, uint16_t* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, uint16_t, tw::movers::copy16>(source, destination, count,
                                                                         step);
}
ZYL_INTERNAL int MV(cp2Binternal2buf2B_ex)(const uint16_t* source, uint16_t* destination,
                                           long count, long step) {
  return tw::movers::move_out<10, uint16_t, uint16_t, tw::movers::copy16>(source, destination,
                                                                          count, step);
}
ZYL_INTERNAL int MV(cp1Binternal2buf2B)(const uint16_t* source, uint8_t* destination, long count,
                                        long step) {
  return tw::movers::move_out<4, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                     step);
}
ZYL_INTERNAL int MV(cp1Binternal2buf2B_ex)(const uint16_t* source, uint8_t* destination, long count,
                                           long step) {
  return tw::movers::move_out<10, uint16_t, uint8_t, tw::movers::hi8>(source, destination, count,
                                                                      step);
}

ZYL_INTERNAL int MV(cpinternal2floatbuffer)(const uint16_t* run, float* floats, long count) {
  return tw::movers::slots_to_floats<tw::px::kSlots4>(run, floats, count);
}
ZYL_INTERNAL int MV(cpfloat2internalbuffer)(const float* floats, uint16_t* run, long count) {
  return tw::movers::floats_to_slots<tw::px::kSlots4>(floats, run, count);
}
ZYL_INTERNAL int MV(cpinternal2floatbuffer_ex)(const uint16_t* run, float* floats, long count) {
  return tw::movers::slots_to_floats<tw::px::kSlots10>(run, floats, count);
}
ZYL_INTERNAL int MV(cpfloat2internalbuffer_ex)(const float* floats, uint16_t* run, long count) {
  return tw::movers::floats_to_slots<tw::px::kSlots10>(floats, run, count);
}
