/* Test infrastructure shared by every engine test: a counting allocator for
 * the context's memory callbacks that can fail the Nth allocation, and a file
 * layer over the default one that can fail the Nth open, read, seek, tell,
 * write or close. Usable from C and C++. */
#ifndef TW_TESTS_SUPPORT_COUNTING_H
#define TW_TESTS_SUPPORT_COUNTING_H

#include "zyl_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct twCounting {
  long live;        /* blocks allocated and not yet freed */
  long allocations; /* successful allocations and reallocations of null */
  long attempts;    /* allocation attempts, failed ones included */
  long failAt;      /* fail the attempt with this 1-based number; 0 never */
  long failFrom;    /* fail every attempt from this number on; 0 never */
  long bytesLive;
} twCounting;

void twCountingReset(twCounting* counting);
/* A system record with the three counting memory callbacks and null file
 * callbacks (the engine's defaults). */
zylSystemRecord twCountingRecord(twCounting* counting);

typedef struct twFileFaults {
  long opens, reads, writes, seeks, tells, closes, removes;
  long failOpenAt, failReadAt, failWriteAt, failSeekAt, failTellAt, failCloseAt, failRemoveAt;
} twFileFaults;

void twFileFaultsReset(twFileFaults* faults);
/* Installs the seven fault-injecting file callbacks (over the engine's
 * default stdio layer) into a record, with the faults as fileRefcon. */
void twFileFaultsInstall(twFileFaults* faults, zylSystemRecord* record);

#ifdef __cplusplus
}
#endif

#endif
