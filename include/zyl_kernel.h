/* The kernel contract. Every kernel is an Init/apply/Kill triplet:
 *   Init(context, init record, out state)  builds the state; after success
 *       the state owns the tables named in the record, on failure nothing
 *       of it is left;
 *   apply(context, pixels, state, count)    converts count internal pixels in
 *       place (backwards when its output pixel is wider than its input);
 *   Kill(context, state)                    releases the state and its tables.
 * Each record type zylInit...Type is declared with its kernel family. The
 * transform builder stores apply and Kill with the state in an operation
 * slot; the matching drivers call only apply. */
#ifndef ZYL_KERNEL_H
#define ZYL_KERNEL_H

#include <stdint.h>

#include "zyl_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*zylKernelApply)(unsigned long* context, uint16_t* pixels, void* state,
                              uint16_t count);
typedef int (*zylKernelKill)(unsigned long* context, void* state);

/* Capacity of a transform's operation list and of the construction list. */
#if TW_LEGACY
#define ZYL_MAX_OPERATIONS 20
#else
#define ZYL_MAX_OPERATIONS 35
#endif

/* At most this many pixels go through one apply call. */
#define ZYL_MAX_KERNEL_PIXELS 65535

#ifdef __cplusplus
}
#endif

#endif
