/* The counting memory callbacks alone, in plain C, for the C clients that
 * link the shared engine libraries (which do not export the file layer). */
#include <stdlib.h>
#include <string.h>

#include "tw_counting.h"

static int should_fail(twCounting* c) {
  ++c->attempts;
  return (c->failAt != 0 && c->attempts == c->failAt) ||
         (c->failFrom != 0 && c->attempts >= c->failFrom);
}

static void* c_alloc(void* refcon, unsigned size) {
  twCounting* c = (twCounting*)refcon;
  if (should_fail(c)) return NULL;
  void* p = malloc(size ? size : 1);
  if (p != NULL) {
    ++c->live;
    ++c->allocations;
  }
  return p;
}

static void c_free(void* refcon, void* p) {
  if (p == NULL) return;
  --((twCounting*)refcon)->live;
  free(p);
}

static void* c_realloc(void* refcon, void* p, unsigned size) {
  if (p == NULL) return c_alloc(refcon, size);
  if (should_fail((twCounting*)refcon)) return NULL;
  return realloc(p, size ? size : 1);
}

void twCountingReset(twCounting* counting) { memset(counting, 0, sizeof *counting); }

zylSystemRecord twCountingRecord(twCounting* counting) {
  zylSystemRecord record;
  memset(&record, 0, sizeof record);
  record.memoryRefcon = counting;
  record.allocHandle = c_alloc;
  record.reallocHandle = c_realloc;
  record.freeHandle = c_free;
  return record;
}
