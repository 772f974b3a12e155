// The list builders: mappings in chain order to a construction list. They
// decide the order of the chain, where a colour-space connection goes and
// which whites and viewing conditions it gets; the mapping models and the
// connection appenders write the items themselves.
//
// Ownership: a list handed out belongs to the caller, who releases its
// tables with morvane__disposeXformList and the record through the context.
// On failure nothing survives and *out stays null.
#include "profile/vocabulary.h"
#include "xform/list_build.h"

#include <cstring>

#include "profile/readers_internal.h"
#include "xform/connection.h"
#include "xform/owners.h"

namespace {

using tw::four_cc;
using namespace tw::profile::words;
using tw::xform::descriptor_of;
using tw::xform::ListOwner;

bool accepted_model(uint32_t model) {
  return model == kModelMatrixTrc || model == kModelLut || model == kModelSequence ||
         model == kModelGray || model == kModelMatrixGamut;
}
uint32_t table_model_of(uint32_t model) {
  return model == kModelLut || model == kModelSequence ? 1 : 0;
}

void mark_alive(zylXformListType* list, int from, int to) {
  for (int j = from; j < to && j < tw::xform::kMaxItems; ++j) list->alive[j] = -1;
}

// The model's own items from `in` to `out`; `previous` is the profile of
// the mapping before (for the lookup-table models' connection checks).
int append_model(zylContext* context, zylXformListType* list, int* index,
                 const zylProfileMapping& m, zylMappingDescriptor d, unsigned long flags,
                 uint32_t in, uint32_t out, zylProfile* previous) {
  unsigned long* words = tw::as_words(context);
  switch (m.model) {
    case kModelMatrixTrc:
      return MV(mappingMtrxModel)(words, list->items, index, m.profile, d, flags, nullptr,
                                  nullptr, 0, nullptr, 0);
    case kModelLut:
      return MV(mappingIntrpModel)(words, list->items, index, m.profile, d, previous,
                                   out == four_cc("XYZ "), in == four_cc("XYZ "));
    case kModelSequence:
      return MV(mappingSequenceModel)(words, list->items, index, m.profile, d, previous,
                                      m.privSeqId);
    case kModelGray:
      return MV(mappingGrayModel)(words, list->items, index, m.profile, d, flags, in, out);
    case kModelMatrixGamut:
      return MV(mappingMtrxGamutModel)(words, list->items, index, m.profile, d, flags);
    default:
      return zylErrUnsupported;
  }
}

// The chain walk shared by the ordinary and the black-preservation chain.
// With black set, the last mapping is joined to Lab and realised by the
// black model with the curve (whose ownership passes to that model).
struct BlackTail {
  uint16_t* curve;
  unsigned short entries;
  unsigned short entryBytes;
};

int walk_chain(zylContext* context, zylXformListType* list, zylProfileMapping** mappings,
               int count, unsigned long flags, BlackTail* black) {
  unsigned long* words = tw::as_words(context);
  bool skip[12] = {};  // up to ten mappings and the black round trip
  for (int i = 0; i + 1 < count; ++i)
    skip[i] =
        mappings[i]->srcSpace == four_cc("RGB ") && mappings[i + 1]->srcSpace == four_cc("RGB ");

  uint32_t current = 0, previous_model = kModelTableBased, previous_intent = 0;
  zylProfile* previous_profile = mappings[0]->profile;
  zylAbsInfo abs{0, {-1.0f, -1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f}};
  float in_white[3] = {-1.0f, -1.0f, -1.0f}, out_white[3] = {-1.0f, -1.0f, -1.0f};
  zylCAMInfo in_cam{}, out_cam{};
  int index = list->count;
  for (int i = 0; i < count; ++i) {
    if (skip[i]) continue;
    zylProfileMapping& m = *mappings[i];
    const bool last_black = black != nullptr && i == count - 1;
    // A device link met from its output side would need its reverse tags,
    // which the profile store never names: refuse it here rather than
    // fail later on a missing tag.
    if (m.subClass == kDeviceLinkSubclass && m.srcSpace != current && m.dstSpace == current)
      return zylErrUnsupported;
    if (!accepted_model(m.model)) return zylErrUnsupported;
    const zylMappingDescriptor d = descriptor_of(m);
    const uint32_t table_model = table_model_of(m.model);
    if (m.direction == kDeviceToPcs) {
      current = 0;
      abs.apply = 0;
    }
    if (current != 0) {
      int result = MV(GetCAMInfo)(words, table_model, m.profile, m.srcSpace, in_white, &in_cam,
                                  flags);
      if (result != zylOK) return result;
      zylAbsInfo* abs_record = nullptr;
      if (!last_black) {
        if (m.requestedIntent == 4 && previous_intent == 4 && m.model != kModelSequence) {
          if (m.model == kModelLut) {
            result = MV(GetMediaWhitePoint)(words, m.profile, abs.dstMediaWhite, -1);
            if (result != zylOK) return result;
          } else {
            std::memcpy(abs.dstMediaWhite, in_white, sizeof in_white);
          }
          abs.apply = -1;
        }
        if constexpr (tw::config::kAbsoluteIntentConnection)
          if (abs.apply == -1 && previous_model != kModelSequence && m.model != kModelSequence) abs_record = &abs;
      }
      const int from = index;
      result = MV(mappingColorSpace)(list->items, &index, current,
                                     last_black ? four_cc("Lab ") : m.srcSpace, out_white, in_white,
                                     &out_cam, &in_cam, previous_model, m.model, flags, abs_record);
      if (result != zylOK) return result;
      mark_alive(list, from, index);
    }
    const int from = index;
    int result;
    if (last_black) {
      result = MV(mappingBlackModel)(words, list->items, &index, m.profile, d, flags, m.srcSpace,
                                     m.dstSpace, black->curve, black->entries,
                                     black->entryBytes);
      black->curve = nullptr;  // the black model has taken it, whatever its answer
    } else {
      result = append_model(context, list, &index, m, d, flags, m.srcSpace, m.dstSpace,
                            previous_profile);
    }
    if (result != zylOK) return result;
    mark_alive(list, from, index);
    list->count = static_cast<uint16_t>(index);
    current = m.dstSpace;

    result = MV(GetCAMInfo)(words, table_model, m.profile, m.dstSpace, out_white, &out_cam,
                            flags);
    if (result != zylOK) return result;
    if (m.requestedIntent == 4) {
      if (m.model == kModelLut) {
        result = MV(GetMediaWhitePoint)(words, m.profile, abs.srcMediaWhite, -1);
        if (result != zylOK) return result;
      } else {
        std::memcpy(abs.srcMediaWhite, out_white, sizeof out_white);
      }
    }
    previous_profile = m.profile;
    previous_model = m.model;
    previous_intent = m.requestedIntent;
    list->lastDirection = m.direction;
  }
  list->count = static_cast<uint16_t>(index);
  list->curSpace = current;
  return zylOK;
}

int check_mappings(zylProfileMapping** mappings, int count) {
  for (int i = 0; i < count; ++i)
    if (mappings[i] == nullptr || mappings[i]->profile == nullptr) return zylErrMappingCount;
  return zylOK;
}

// After the mapping checks, a cleared list that starts in the first
// mapping's source space; the owner keeps it until the build hands it out.
int start_list(zylProfileMapping** mappings, int count, ListOwner& owner) {
  if (int result = check_mappings(mappings, count); result != zylOK) return result;
  if (!tw::xform::allocate_list(owner)) return zylErrNoMemory;
  owner.list->firstSrcSpace = mappings[0]->srcSpace;
  return zylOK;
}

}  // namespace

ZYL_INTERNAL int MV(buildXformList)(unsigned long* context, zylXformListType** out,
                                    zylProfileMapping** mappings, unsigned short count,
                                    unsigned long flags) {
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  if (count == 0) return zylErrNoXform;
  if (mappings == nullptr || count > 10) return zylErrMappingCount;
  ListOwner owner{ctx};
  if (int result = start_list(mappings, count, owner); result != zylOK) return result;
  zylXformListType* list = owner.list;

  // The last private mode that counts wins. Mode 2 on an absolute request
  // of a tag-based mapping does not count: that intent has its own white
  // handling in the connection.
  uint32_t mode = 0;
  for (int i = 0; i < count; ++i) {
    const zylProfileMapping& m = *mappings[i];
    const bool counts =
        m.privMode != 0 && !(m.privMode == 2 && m.requestedIntent == 4 && m.model != kModelSequence);
    if (counts) mode = m.privMode;
  }
  if constexpr (tw::config::kListRecordsWidestStage) {
    uint16_t widest = 0;
    for (int i = 1; i < count; ++i) {
      const zylProfileMapping& m = *mappings[i];
      uint32_t space = 0;
      if (m.direction == kPcsToDevice) space = m.dstSpace;
      else if (m.direction == kDeviceToPcs) space = m.srcSpace;
      else continue;
      const unsigned short channels = MV(computNumComps)(space);
      if (channels > widest) widest = channels;
    }
    list->maxChannels = widest;
  }
  if (mode == 2) flags |= ZYL_XFORM_PRIVATE_VIEWING;
  if (mode == 1) flags &= ~static_cast<unsigned long>(ZYL_XFORM_PRIVATE_VIEWING);

  const int result = walk_chain(ctx, list, mappings, count, flags, nullptr);
  if (result != zylOK) return result;
  list->privMode = mode;
  *out = owner.release();
  return zylOK;
}

ZYL_INTERNAL int MV(buildXformListK)(unsigned long* context, zylXformListType** out,
                                     zylProfileMapping** mappings, unsigned short count,
                                     unsigned long flags, unsigned short* curve,
                                     unsigned short curveLength, unsigned short entryBytes) {
  zylContext* ctx = tw::as_context(context);
  // The list takes the curve over: every exit before the black model
  // has it releases it here.
  tw::Owned<uint16_t> owned_curve(curve, tw::ContextDeleter{ctx});
  if (ctx == nullptr) {
    owned_curve.release();  // nothing can free it without a context
    if (out != nullptr) *out = nullptr;
    return zylErrNoContext;
  }
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  if (count == 0) return zylErrNoXform;
  if (mappings == nullptr || count > 12) return zylErrMappingCount;
  ListOwner owner{ctx};
  if (int result = start_list(mappings, count, owner); result != zylOK) return result;
  zylXformListType* list = owner.list;

  uint32_t mode = 0;
  const zylProfileMapping& first = *mappings[0];
  if (first.privMode != 0 &&
      !(first.privMode == 2 && first.requestedIntent == 4 && first.model != kModelSequence))
    mode = first.privMode;
  for (int i = 1; i < count; ++i)
    if (mappings[i]->privMode != 0) mode = mappings[i]->privMode;
  if (mode == 2) flags |= ZYL_XFORM_PRIVATE_VIEWING;

  BlackTail tail{owned_curve.release(), curveLength, entryBytes};
  const int result = walk_chain(ctx, list, mappings, count, flags, &tail);
  if (tail.curve != nullptr) tw::ctx_free(ctx, tail.curve);  // the walk stopped before the tail
  if (result != zylOK) return result;
  list->privMode = mode;
  *out = owner.release();
  return zylOK;
}

#if !TW_LEGACY

namespace {
using namespace tw::profile::words;
}  // namespace

ZYL_INTERNAL int MV(judgeCAMonFlag)(zylCAMInfo* a, zylCAMInfo* b, float* whiteA, float* whiteB,
                                    long* adapt, unsigned long tableModelA,
                                    unsigned long tableModelB, unsigned long flags) {
  float d50a[3] = {96.42f, 100.0f, 82.49f}, d50b[3] = {96.42f, 100.0f, 82.49f};
  zylCAMInfo defaultA{5, 0, 0, 0, 0, 0, 1}, defaultB{5, 0, 0, 0, 0, 0, 1};
  const int same = MV(IsIdenticalCAMInfo)(tableModelA, tableModelB, whiteA ? whiteA : d50a,
                                          whiteB ? whiteB : d50b, a ? a : &defaultA,
                                          b ? b : &defaultB, flags);
  // Adapt only when the comparison says the sides differ; records that
  // cannot be compared are left unadapted, as every other caller does.
  if (adapt != nullptr) *adapt = same == 0 ? -1 : 0;
  return zylOK;
}

ZYL_INTERNAL int MV(buildSingleXformList)(unsigned long* context, zylXformListType** out,
                                          zylProfileMapping** mappings,
                                          zylPrivateVC* conditions, unsigned long flags,
                                          long /*reserved*/) {
  if (out == nullptr) return zylErrBadArgument;
  *out = nullptr;
  zylContext* ctx = tw::as_context(context);
  if (ctx == nullptr) return zylErrNoContext;
  ListOwner owner{ctx};
  if (!tw::xform::allocate_list(owner)) return zylErrNoMemory;
  zylXformListType* list = owner.list;
  if (mappings == nullptr) return zylErrMappingCount;
  if (mappings[0] == nullptr || conditions == nullptr) return zylErrMissing;
  zylProfileMapping& m = *mappings[0];
  const bool to_pcs = m.direction == kDeviceToPcs;
  if (!to_pcs && m.direction != kPcsToDevice && m.direction != kGamutCheck)
    return zylErrUnsupported;
  uint32_t input = to_pcs ? m.srcSpace : four_cc("XYZf");
  uint32_t output = to_pcs ? m.dstSpace : m.srcSpace;

  const unsigned i = conditions->intentIndex;
  const uint32_t v = i <= 3 ? conditions->record.privMode[i] : 0;
  uint32_t mode = 0;
  if (to_pcs) {
    if (m.privMode != 0) mode = m.privMode;
    if (v != 0) mode = v;
  } else {
    if (v != 0) mode = v;
    if (m.privMode != 0) mode = m.privMode;
  }
  if (mode == 2) flags |= ZYL_XFORM_PRIVATE_VIEWING;
  if (mode == 1) flags &= ~static_cast<unsigned long>(ZYL_XFORM_PRIVATE_VIEWING);

  list->firstSrcSpace = input;
  if (!accepted_model(m.model)) return zylErrUnsupported;
  const zylMappingDescriptor d = descriptor_of(m);
  const uint32_t table_model = table_model_of(m.model);
  unsigned long* words = tw::as_words(ctx);
  int index = 0;
  viewingCondition working{};
  if (to_pcs) {
    if (m.model == kModelMatrixGamut) return zylErrUnsupported;
    int result = append_model(ctx, list, &index, m, d, flags, input, output, m.profile);
    if (result != zylOK) return result;
    mark_alive(list, 0, index);
    list->count = static_cast<uint16_t>(index);
    input = output;
    output = four_cc("XYZf");
    result = MV(GetProfileCAMInfo)(words, &working, m.profile, input, table_model, mode, flags);
    if (result != zylOK) return result;
  } else {
    const int result = MV(GetProfileCAMInfo)(words, &working, m.profile, four_cc("XYZf"),
                                             table_model, mode, flags);
    if (result != zylOK) return result;
  }

  working.tableModel = table_model;
  viewingCondition& caller = conditions->record;
  // Sides: the profile side is the working record; the colorimetric side
  // is the caller's when it asks to adapt, else the profile side again.
  viewingCondition* colorimetric = caller.adaptation != 0 ? &caller : &working;
  if (caller.adaptation == 0) {
    caller.camInfo = working.camInfo;
    std::memcpy(caller.white, working.white, sizeof caller.white);
    caller.tableModel = table_model;
    if (i <= 3) caller.privMode[i] = m.privMode;
    conditions->intentIndex = static_cast<uint16_t>(m.intent);
  }
  viewingCondition* source = to_pcs ? &working : colorimetric;
  viewingCondition* destination = to_pcs ? colorimetric : &working;
  long adapt = caller.adaptation;
  if (adapt == -1)
    MV(judgeCAMonFlag)(&source->camInfo, &destination->camInfo, source->white,
                       destination->white, &adapt, source->tableModel, destination->tableModel,
                       flags);
  int from = index;
  int result = MV(mappingSingleColorSpace)(list->items, &index, input, output, source->white,
                                           destination->white, &source->camInfo,
                                           &destination->camInfo, m.model, m.direction, adapt);
  if (result != zylOK) return result;
  mark_alive(list, from, index);
  list->count = static_cast<uint16_t>(index);
  if (!to_pcs) {
    from = index;
    result = append_model(ctx, list, &index, m, d, flags, m.srcSpace, m.dstSpace, m.profile);
    if (result != zylOK) return result;
    mark_alive(list, from, index);
    list->count = static_cast<uint16_t>(index);
    output = m.dstSpace;
  }
  list->curSpace = output;
  list->privMode = mode;
  list->lastDirection = m.direction;
  *out = owner.release();
  return zylOK;
}

#endif
