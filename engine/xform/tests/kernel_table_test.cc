// Every row of the kernel table through Init, apply and Kill, the way the
// builder and the drivers will use it: Init through init_kernel with a
// record of the row's type, apply through the slot pointer on a small run,
// Kill through the slot's Kill. Also walks each Init's allocation failures.
//
// A plain program rather than a GoogleTest one, so that the clang fuzz build
// (which builds no GoogleTest) runs it too: there -fsanitize=function checks
// every call through a slot against the callee's real type, which is the
// fault the table's thunks exist to prevent. The counting allocator turns a
// block left behind by an Init failure or a Kill into a failure here.
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "tw_counting.h"
#include "xform/kernel_table.h"
#include "zyl_frame.h"

namespace {

using tw::xform::Family;
using tw::xform::KernelRow;
using tw::xform::RecordType;

int g_failures = 0;

#define CHECK(cond, row, what)                                                           \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "FAIL %s (code %d): %s [%s]\n", (row).name, (row).op_code,   \
                   what, #cond);                                                         \
      ++g_failures;                                                                      \
    }                                                                                    \
  } while (0)

constexpr int kRun = 5;         // pixels per apply
constexpr int kGridPoints = 3;  // smallest grid with an interior node
constexpr int kGridOutputs = 3;

// One Init record of any type, with the tables it hands over. On a failed
// Init the tables stay here and are released by release(); on success the
// kernel state owns them.
struct Fixture {
  explicit Fixture(zylContext* owner) : context(owner) {}
  zylContext* context;
  std::vector<void*> handed_over;
  alignas(16) unsigned char record[512] = {};

  template <class T>
  T* as() {
    static_assert(sizeof(T) <= sizeof(record), "record buffer");
    return reinterpret_cast<T*>(record);
  }
  template <class T>
  T* table(size_t count, T fill) {
    T* block = static_cast<T*>(tw::ctx_alloc(context, count * sizeof(T)));
    if (block == nullptr) return nullptr;
    for (size_t i = 0; i < count; ++i) block[i] = fill;
    handed_over.push_back(block);
    return block;
  }
  void release() {
    for (void* block : handed_over) tw::ctx_free(context, block);
    handed_over.clear();
  }
};

size_t grid_entries(int inputs, int points, int outputs) {
  size_t e = static_cast<size_t>(outputs);
  for (int i = 0; i < inputs; ++i) e *= static_cast<size_t>(points);
  return e;
}

// A valid record for the row: the smallest grid or table the kernel takes.
// Returns false when the fixture's own allocation failed.
bool make_record(const KernelRow& row, Fixture* f) {
  std::memset(f->record, 0, sizeof f->record);
  const int inputs = row.inputs != 0 ? row.inputs : 3;
  if (row.family == Family::kPyramidHQ) {
    // The 16-bit record with cell centres: at least 9 points a side.
    auto* r = f->as<zylInitIntrpHQType>();
    r->inChannels = 3;
    r->inBits = 8;
    r->outChannels = kGridOutputs;
    r->outBits = 16;
    r->gridPoints = 9;
    r->gridTable = f->table<uint16_t>(grid_entries(3, 9, kGridOutputs), 51400);
    r->centreTable = f->table<uint16_t>(grid_entries(3, 8, kGridOutputs), 25700);
    return r->gridTable != nullptr && r->centreTable != nullptr;
  }
  switch (row.record) {
    case RecordType::kTetraIntrp: {
      auto* r = f->as<zylInitTetraIntrpType>();
      r->inChannels = static_cast<uint16_t>(inputs);
      r->inBits = 8;
      r->outChannels = kGridOutputs;
      r->outBits = 8;
      r->reserved = row.form == tw::chain::PixelForm::kCompact ? 4 : 0;
      r->gridPoints = kGridPoints;
      r->gridTable = f->table<uint8_t>(grid_entries(inputs, kGridPoints, kGridOutputs), 200);
      return r->gridTable != nullptr;
    }
    case RecordType::kTetraIntrpCrv: {
      // Three points on the first axis, two on the others.
      auto* r = f->as<zylInitTetraIntrpCrvType>();
      r->inChannels = static_cast<uint16_t>(inputs);
      r->inBits = 8;
      r->outChannels = kGridOutputs;
      r->outBits = 8;
      for (int a = 0; a < inputs; ++a) r->gridPoints[a] = a == 0 ? kGridPoints : 2;
      r->gridTable = f->table<uint8_t>(grid_entries(inputs - 1, 2, kGridOutputs) * kGridPoints, 200);
      return r->gridTable != nullptr;
    }
    case RecordType::kIntrpHQ: {
      auto* r = f->as<zylInitIntrpHQType>();
      r->inChannels = static_cast<uint16_t>(inputs);
      r->inBits = 11;
      r->outChannels = kGridOutputs;
      r->outBits = 16;
      r->gridPoints = kGridPoints;
      r->gridTable = f->table<uint16_t>(grid_entries(inputs, kGridPoints, kGridOutputs), 40000);
      return r->gridTable != nullptr;
    }
    case RecordType::kIntrpCrvHQ: {
      auto* r = f->as<zylInitIntrpCrvHQType>();
      r->inChannels = static_cast<uint16_t>(inputs);
      r->inBits = 11;
      r->outChannels = kGridOutputs;
      r->outBits = 16;
      for (int a = 0; a < inputs; ++a) r->gridPoints[a] = a == 0 ? kGridPoints : 2;
      r->gridTable = f->table<uint16_t>(grid_entries(inputs - 1, 2, kGridOutputs) * kGridPoints, 40000);
      return r->gridTable != nullptr;
    }
    case RecordType::kDraftRGB2CMY: {
      auto* r = f->as<zylInitDraftRGB2CMYType>();
      r->gridPoints = 33;
      r->direction = -1;
      r->gridTable = f->table<uint8_t>(grid_entries(3, 33, 3), 100);
      return r->gridTable != nullptr;
    }
    case RecordType::kPyrIntrp: {
      // The coarsest pyramid grid: 2^3 cells per axis and their centres.
      auto* r = f->as<zylInitPyrIntrpType>();
      r->inChannels = 3;
      r->inBits = 8;
      r->outChannels = kGridOutputs;
      r->outBits = 8;
      r->gridBits = r->weightBits = 3;
      r->gridTable = f->table<uint8_t>(grid_entries(3, 9, kGridOutputs), 200);
      r->centreTable = f->table<uint8_t>(grid_entries(3, 8, kGridOutputs), 100);
      return r->gridTable != nullptr && r->centreTable != nullptr;
    }
    case RecordType::kTriIntrp: {
      auto* r = f->as<zylInitTriIntrpType>();
      r->gridPoints = kGridPoints;
      r->outChannels = kGridOutputs;
      r->gridTable = f->table<uint8_t>(grid_entries(inputs, kGridPoints, kGridOutputs), 200);
      return r->gridTable != nullptr;
    }
    case RecordType::kMtrx: {
      auto* r = f->as<zylInitMtrxType>();
      r->inBits = 8;
      r->outBits = 8;
      for (int i = 0; i < 3; ++i) {
        r->matrix[i][i] = 0.5f;  // not the identity, so the run changes
        r->gamma[i] = 1.0f;
        r->params[i][0] = 1.0f;
      }
      r->white[0] = 96.42f, r->white[1] = 100.0f, r->white[2] = 82.49f;
      return true;
    }
    case RecordType::kXYZ2Lab:
    case RecordType::kLab2XYZ: {
      auto* r = f->as<zylInitXYZ2LabType>();  // the two records have one layout
      r->whiteX = 96.42f, r->whiteY = 100.0f, r->whiteZ = 82.49f;
      return true;
    }
    case RecordType::kXYZ2LabHQ:
    case RecordType::kLab2XYZHQ: {
      auto* r = f->as<zylInitXYZ2LabHQType>();
      r->whiteX = 96.42f, r->whiteY = 100.0f, r->whiteZ = 82.49f;
      r->inBits = 11;
      r->outBits = 11;
      return true;
    }
    case RecordType::kXnYnZn2Lab:
    case RecordType::kLab2XnYnZn:
    case RecordType::kXnYnZn2LabHQ:
    case RecordType::kLab2XnYnZnHQ: {
      auto* r = f->as<zylInitXnYnZn2LabType>();
      const bool hq = row.record == RecordType::kXnYnZn2LabHQ ||
                      row.record == RecordType::kLab2XnYnZnHQ;
      r->inBits = r->outBits = hq ? 11 : 8;
      if (row.record == RecordType::kXnYnZn2Lab) r->inBits = 11;
      if (row.record == RecordType::kLab2XnYnZn) r->outBits = 11;
      r->whiteX = 96.42f, r->whiteY = 100.0f, r->whiteZ = 82.49f;
      return true;
    }
    case RecordType::kSrcXYZ2DstLabForAbs:
    case RecordType::kSrcXYZ2DstLabForAbsHQ: {
      auto* r = f->as<zylInitSrcXYZ2DstLabForAbsType>();
      r->inBits = 11;
      r->outBits = row.record == RecordType::kSrcXYZ2DstLabForAbsHQ ? 11 : 8;
      const float white[3] = {96.42f, 100.0f, 82.49f};
      for (int i = 0; i < 3; ++i)
        r->referenceWhite[i] = r->srcMediaWhite[i] = r->dstMediaWhite[i] = white[i];
      return true;
    }
    case RecordType::kGamma: {
      auto* r = f->as<zylInitGammaType>();
      r->channels = static_cast<uint16_t>(inputs);
      r->inBits = 8;
      r->outBits = 8;
      for (int c = 0; c < inputs; ++c) {
        r->gamma[c] = 2.2f;
        r->params[c][0] = 2.2f;
      }
      return true;
    }
    case RecordType::kUpdt: {
      auto* r = f->as<zylInitUpdtType>();
      r->channels = static_cast<int16_t>(inputs);
      r->bits = 8;
      r->table = f->table<uint16_t>(static_cast<size_t>(inputs) * 256, 77);
      return r->table != nullptr;
    }
    case RecordType::kUpdt16Prec: {
      auto* r = f->as<zylInitUpdt16PrecType>();
      r->channels = static_cast<int16_t>(inputs);
      r->inBits = 8;
      r->outBits = 11;
      r->table = f->table<uint16_t>(static_cast<size_t>(inputs) * 256, 1500);
      return r->table != nullptr;
    }
    case RecordType::kGray: {
      auto* r = f->as<zylInitGrayType>();
      r->inBits = 8;
      r->outBits = 8;
      r->whiteX = 96.42f, r->whiteY = 100.0f, r->whiteZ = 82.49f;
      r->mode = row.family == Family::kGray2XYZ   ? 0
                : row.family == Family::kGray2Lab ? 1
                : row.family == Family::kLab2Gray ? 3
                                                  : 2;
      return true;
    }
    case RecordType::kBlack: {
      auto* r = f->as<zylInitBlackType>();
      r->dstSpace = tw::px::kSpaceCmyk;
      return true;
    }
    case RecordType::kMask: {
      auto* r = f->as<zylInitMaskType>();
      r->inBits = 8;
      r->outBits = 8;
      for (int i = 0; i < 3; ++i) r->coef[i][i] = 0.5f;
      return true;
    }
    case RecordType::kKGen: {
      auto* r = f->as<zylInitKGenType>();
      r->value[0] = 0;
      r->value[1] = 255;
      return true;
    }
    case RecordType::kBgucr: {
      auto* r = f->as<zylInitBgucrType>();
      r->cyanRemoval = f->table<uint8_t>(256, 10);
      r->magentaRemoval = f->table<uint8_t>(256, 20);
      r->yellowRemoval = f->table<uint8_t>(256, 30);
      r->kGeneration = f->table<uint8_t>(256, 40);
      return r->cyanRemoval && r->magentaRemoval && r->yellowRemoval && r->kGeneration;
    }
    case RecordType::kColorWarp: {
      auto* r = f->as<zylInitColorWarpType>();
      r->lo = 0.5f, r->hi = 1.5f, r->to = 1.2f, r->from = 1.0f;
      return true;
    }
    case RecordType::kCAT: {
      auto* r = f->as<zylInitCATType>();
      const float d65[3] = {95.05f, 100.0f, 108.88f}, a[3] = {109.85f, 100.0f, 35.58f};
      for (int i = 0; i < 3; ++i) {
        r->white1[i] = a[i];
        r->white2[i] = d65[i];
        r->inMatrix[4 * i] = 2.0f;
        r->outMatrix[4 * i] = 0.5f;
      }
      r->adaptingLuminance1 = r->adaptingLuminance2 = 60.0f;
      r->background = 20.0f;
      r->inBits = r->outBits = 11;
      return true;
    }
    case RecordType::kFCAM:
    case RecordType::kICAM: {
      auto* r = f->as<zylInitFCAMType>();  // the two records have one layout
      const float d65[3] = {95.05f, 100.0f, 108.88f};
      for (int i = 0; i < 3; ++i) r->white1[i] = r->white2[i] = d65[i];
      r->partialAdaptation = 1.0f;
      r->adaptingLuminance = 60.0f;
      r->background = 20.0f;
      r->surround = 1;
      return true;
    }
    case RecordType::kCAM: {
      auto* r = f->as<zylInitCAMType>();
      const float d65[3] = {95.05f, 100.0f, 108.88f}, d50[3] = {96.42f, 100.0f, 82.49f};
      for (int i = 0; i < 3; ++i) {
        r->source.white[i] = d65[i];
        r->destination.white[i] = d50[i];
        r->inMatrix[4 * i] = 2.0f;
        r->outMatrix[4 * i] = 0.5f;
      }
      r->source.partialAdaptation = r->destination.partialAdaptation = 1.0f;
      r->source.adaptingLuminance = 200.0f;
      r->destination.adaptingLuminance = 40.0f;
      r->source.background = r->destination.background = 20.0f;
      r->source.surround = r->destination.surround = 1;
      r->inBits = r->outBits = 11;
      return true;
    }
    case RecordType::kRGB2HLS:
    case RecordType::kHLS2CMY:
      return true;  // these Inits take a null record
    default:
      return false;  // a record type without a fixture: reported below
  }
}

void* record_argument(const KernelRow& row, Fixture* f) {
  return row.record == RecordType::kRGB2HLS || row.record == RecordType::kHLS2CMY ? nullptr
                                                                                 : f->record;
}

// The run in the row's pixel form: 10 slots a pixel, so that a kernel
// writing wider pixels than it reads stays inside.
struct Run {
  alignas(16) unsigned char storage[kRun * 10 * sizeof(float)] = {};
  // Written through memcpy: the bytes are read back as the kernel's own
  // pixel type and compared as bytes.
  void fill(tw::chain::PixelForm form) {
    for (int i = 0; i < kRun * 10; ++i) {
      const int v = (i * 37 + 11) & 0xFF;
      if (form == tw::chain::PixelForm::kFloat) {
        const float f = static_cast<float>(v);
        std::memcpy(storage + i * sizeof f, &f, sizeof f);
      } else if (form == tw::chain::PixelForm::kCompact) {
        storage[i] = static_cast<unsigned char>(v);
      } else {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(storage + i * sizeof w, &w, sizeof w);
      }
    }
  }
  uint16_t* slot_pointer() { return reinterpret_cast<uint16_t*>(storage); }
  bool operator==(const Run& other) const {
    for (size_t i = 0; i < sizeof storage; ++i)
      if (storage[i] != other.storage[i]) return false;
    return true;
  }
};

class Engine {
 public:
  Engine() {
    twCountingReset(&counting_);
    record_ = twCountingRecord(&counting_);
    uint32_t version = ZYL_ENGINE_VERSION;
    ok_ = ZYL_Initialize(&version, &record_, &context_) == zylOK;
  }
  ~Engine() {
    if (ok_) ZYL_Terminate(context_);
  }
  bool ok() const { return ok_; }
  zylContext* context() { return context_; }
  unsigned long* words() { return reinterpret_cast<unsigned long*>(context_); }
  twCounting& counting() { return counting_; }

 private:
  twCounting counting_{};
  zylSystemRecord record_{};
  zylContext* context_ = nullptr;
  bool ok_ = false;
};

void run_row(Engine& engine, const KernelRow& row) {
  const long live_before = engine.counting().live;
  Fixture f(engine.context());
  if (!make_record(row, &f)) {
    CHECK(false, row, "no record fixture for this row's record type");
    f.release();
    return;
  }
  void* state = nullptr;
  int rc = row.init(engine.words(), record_argument(row, &f), &state);
  CHECK(rc == zylOK, row, "Init refuses the smallest valid record");
  if (rc != zylOK) {
    f.release();
    return;
  }
  CHECK(state != nullptr, row, "Init succeeded without a state");

  Run before, after;
  before.fill(row.form);
  after.fill(row.form);
  rc = row.apply(engine.words(), after.slot_pointer(), state, 0);
  CHECK(before == after, row, "a count of 0 changes nothing");
  rc = row.apply(engine.words(), after.slot_pointer(), state, kRun);
  CHECK(rc == zylOK, row, "apply on a run");
  CHECK(!(before == after), row, "apply converts the run");

  rc = row.kill(engine.words(), state);
  CHECK(rc == zylOK, row, "Kill");
  CHECK(engine.counting().live == live_before, row, "Kill releases the state and its tables");
}

// Fails each allocation of the Init in turn: every failure answers 1105 and
// leaves nothing behind, the tables handed over included.
void walk_init_failures(Engine& engine, const KernelRow& row) {
  for (long n = 1; n <= 8; ++n) {
    const long live_before = engine.counting().live;
    Fixture f(engine.context());
    if (!make_record(row, &f)) {
      f.release();
      return;
    }
    engine.counting().failAt = engine.counting().attempts + n;
    void* state = nullptr;
    const int rc = row.init(engine.words(), record_argument(row, &f), &state);
    engine.counting().failAt = 0;
    if (rc == zylOK) {
      row.kill(engine.words(), state);
      CHECK(engine.counting().live == live_before, row, "Kill after a walked Init");
      return;
    }
    CHECK(rc == zylErrNoMemory, row, "a failed allocation answers 1105");
    CHECK(state == nullptr, row, "a failed Init leaves no state");
    f.release();
    CHECK(engine.counting().live == live_before, row, "a failed Init leaves no block");
  }
}

// init_kernel refuses a record of another type than the row's.
void check_record_type_guard(Engine& engine) {
  const KernelRow* row = tw::xform::find_kernel(Family::kUniform, 3, tw::chain::PixelForm::kWord);
  if (row == nullptr) {
    std::fprintf(stderr, "FAIL no 3-input word uniform row\n");
    ++g_failures;
    return;
  }
  zylInitXYZ2LabType wrong{96.42f, 100.0f, 82.49f};
  void* state = nullptr;
  const int rc = tw::xform::init_kernel(*row, engine.words(), &wrong, &state);
  CHECK(rc == zylErrBadArgument && state == nullptr, *row, "a record of another type is refused");
}

// Slots fill in order up to the build's capacity; the next one is refused
// with 1240 and changes nothing.
void check_slot_capacity() {
  const KernelRow& row = *tw::xform::find_kernel(Family::kXYZ2Lab, 3, tw::chain::PixelForm::kWord);
  zylXformOperType xform{};
  int counter = 0;
  for (int i = 0; i < tw::config::kMaxOperations; ++i)
    CHECK(tw::xform::store_operation(row, nullptr, &counter, &xform) == zylOK, row, "a free slot");
  CHECK(counter == tw::config::kMaxOperations && xform.opCount == counter, row, "all slots used");
  CHECK(xform.apply[counter - 1] == row.apply && xform.opCode[counter - 1] == row.op_code, row,
        "the last slot holds the row");
  CHECK(tw::xform::store_operation(row, nullptr, &counter, &xform) == zylErrListFull, row,
        "one slot too many");
  CHECK(counter == tw::config::kMaxOperations && xform.opCount == counter, row,
        "a refused slot changes nothing");
}

}  // namespace

int main() {
  Engine engine;
  if (!engine.ok()) {
    std::fprintf(stderr, "FAIL engine context\n");
    return 1;
  }
  int rows = 0;
  for (const KernelRow& row : tw::xform::kKernels) {
    run_row(engine, row);
    walk_init_failures(engine, row);
    ++rows;
  }
  check_record_type_guard(engine);
  check_slot_capacity();
  std::printf("%d kernel rows, %d failures\n", rows, g_failures);
  return g_failures == 0 ? 0 : 1;
}
