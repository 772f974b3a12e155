// The one-dimensional table helpers live in frame/tone_tables.h, below both
// the profile readers and the builder; this name stays for the builder's
// sources that include it.
#ifndef TW_ENGINE_XFORM_TABLE_INVERSION_H
#define TW_ENGINE_XFORM_TABLE_INVERSION_H

#include "frame/tone_tables.h"

#endif
