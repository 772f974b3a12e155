/*
 * Keeps the server's open printers as a linked list of PrinterRecord nodes keyed by context
 * numbers, looks models up in prtConvTable, writes job bytes to a printer's output descriptor, and
 * loads the shared printer-language layer under a reference count. Records are created by
 * registerPrinter, found by findPrinter or layerHandleOf, and freed with what they own by
 * unregisterPrinter. The layer's function table is published in v5plEntry between the first
 * successful layer_acquire and the matching last layer_release, so callers must acquire before
 * touching v5plEntry. Failures return 0, -1 or null and leave a code in errorno.
 */
#include "printer_registry.h"

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "rpc_transport.h"


extern "C" {
// The last error code set by a failing function here; no function in this file clears it on
// success, so it is only meaningful right after a failure.
int errorno = 0;
PrinterNode* g_printerlist = nullptr;
// Null until the first successful layer_acquire and again after the last layer_release; non-null
// exactly while g_layer_users is above 0.
V5plEntry* v5plEntry = nullptr;

// The models this server knows, one row per printer-language family: the
// row's codes pick the PDL type and the model code a job starts from. A
// model not listed still opens, with model code 3 and no defaults.
const PrinterModelRow prtConvTable[] = {
    {"TW-K100", "Tintwerk K100 Mono", 0x6000, 3, "twk100"},
    {"TW-V500", "Tintwerk V500 Colour", 0xc000, 2, "twv500"},
    {"", nullptr, 0, 0, nullptr},
};
}

namespace {

// Returns a malloc'd copy including the terminator, which the caller frees; null text gives null,
// as does a failed allocation.
char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Frees the option list, the three malloc'd texts and the record itself; the node that held it is
// deleted by the caller.
void free_record(PrinterRecord* r) {
  optionListFree(r->options);
  std::free(r->printer_name);
  std::free(r->plugin_name);
  std::free(r->fill_pattern);
  delete r;
}

}  // namespace

// One pass over the list does three jobs: rejects a descriptor that already has a record, finds
// the largest context, and leaves tail at the last next link. With contexts 1, 4 and 2 the new
// record gets 5; an empty list gives 1. Appending at the tail keeps the list in opening order.
PrinterRecord* registerPrinter(int output_fd) {
  int32_t largest = 0;
  PrinterNode** tail = &g_printerlist;
  for (PrinterNode* n = g_printerlist; n != nullptr; n = n->next) {
    if (n->record->output_fd == output_fd) {
      errorno = kOpvpBadRequest;
      return nullptr;
    }
    if (n->record->context > largest) largest = n->record->context;
    tail = &n->next;
  }
  // Both allocations are made before either is linked, so a failure leaves the list untouched;
  // deleting the null one of the pair does nothing.
  PrinterRecord* record = new (std::nothrow) PrinterRecord{};
  PrinterNode* node = new (std::nothrow) PrinterNode{nullptr, record};
  if (record == nullptr || node == nullptr) {
    delete record;
    delete node;
    errorno = kOpvpFatal;
    return nullptr;
  }
  record->context = largest + 1;
  record->output_fd = output_fd;
  *tail = node;
  return record;
}

// Walking the address of each link lets the head and an inner node be unlinked the same way;
// context numbers are unique, so the first match is the only one.
int unregisterPrinter(int context) {
  for (PrinterNode** link = &g_printerlist; *link != nullptr; link = &(*link)->next) {
    PrinterNode* node = *link;
    if (node->record->context != context) continue;
    *link = node->next;
    free_record(node->record);
    delete node;
    return 0;
  }
  errorno = kOpvpBadContext;
  return -1;
}

PrinterRecord* findPrinter(int context) {
  for (PrinterNode* n = g_printerlist; n != nullptr; n = n->next) {
    if (n->record->context == context) return n->record;
  }
  errorno = kOpvpBadContext;
  return nullptr;
}

// Returns null both when no record has the context and when the record has no layer handle yet;
// errorno is set only in the first case.
V5plHandle layerHandleOf(int context) {
  PrinterRecord* r = findPrinter(context);
  return r != nullptr ? r->layer_handle : nullptr;
}

// Matches the model exactly and case-sensitively, stopping at the row with an empty key. "TW-V500"
// gives PDL type 0xc000, model code 2 and plug-in name "twv500"; an unknown or null model returns
// null and leaves the out values alone.
const char* lookupPrinterModel(const char* model, int32_t* pdl_type, int32_t* model_code, const char** plugin_name) {
  if (model == nullptr) return nullptr;
  for (const PrinterModelRow* row = prtConvTable; row->key[0] != '\0'; ++row) {
    if (std::strcmp(row->key, model) != 0) continue;
    *pdl_type = row->pdl_type;
    *model_code = row->model_code;
    *plugin_name = row->plugin_name;
    return row->full_name;
  }
  return nullptr;
}

// A zero length with null bytes is accepted and returns 1 without writing; a negative length is
// refused.
int writeToPrinter(PrinterRecord* record, const void* bytes, int32_t length) {
  if (record == nullptr || length < 0 || (bytes == nullptr && length > 0)) {
    errorno = kOpvpBadRequest;
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  size_t left = size_t(length);
  // Loops over partial writes: for 10 bytes, a write of 6 advances p by 6 and the next call sends
  // the other 4. An interrupted write is retried; a write of 0 counts as a failure so the loop
  // cannot spin forever.
  while (left > 0) {
    const ssize_t n = vdserver::write_without_sigpipe(record->output_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errorno = kOpvpBadRequest;
      return 0;
    }
    p += n;
    left -= size_t(n);
  }
  return 1;
}

int writeStringToPrinter(PrinterRecord* record, const char* text) {
  if (text == nullptr) {
    errorno = kOpvpBadRequest;
    return 0;
  }
  // The terminator is not sent; the length is the strlen narrowed to 32 bits.
  return writeToPrinter(record, text, int32_t(std::strlen(text)));
}

// Both copies are made before the old texts are freed, so a failure, including a null name in
// options, leaves the record unchanged.
int applyDeviceOptions(PrinterRecord* record, const DeviceOptions* options) {
  char* name = copy_text(options->printer_name);
  char* plugin = copy_text(options->plugin_name);
  if (name == nullptr || plugin == nullptr) {
    std::free(name);
    std::free(plugin);
    return -1;
  }
  std::free(record->printer_name);
  std::free(record->plugin_name);
  record->printer_name = name;
  record->plugin_name = plugin;
  record->printer_color_space = options->printer_color_space;
  record->pdl_type = options->pdl_type;
  return 0;
}

namespace vdserver {
namespace {
void* g_layer_library = nullptr;
int g_layer_users = 0;
}  // namespace

// The number of references taken by layer_acquire and not yet dropped.
int layer_users() { return g_layer_users; }

// Later calls only count a reference; the first one loads the library, finds its entry, asks it
// for the table, and publishes both.
int layer_acquire() {
  if (g_layer_users > 0) {
    ++g_layer_users;
    return 0;
  }
  // The client only learns a fatal error; whoever reads the server's
  // standard error learns which file failed and why (missing, wrong
  // architecture, an unresolved symbol of its own).
  void* library = dlopen(kV5plLibraryPath, RTLD_LAZY);
  if (library == nullptr) {
    const char* why = dlerror();
    write_message("vdserver: cannot load the printer-language layer %s: %s\n", kV5plLibraryPath,
                  why != nullptr ? why : "unknown error");
    errorno = kOpvpFatal;
    return -1;
  }
  // Clears any pending dlerror text so the check after dlsym reports only this lookup.
  dlerror();
  void* symbol = dlsym(library, V5PL_ENTRY_NAME);
  const char* lookup_error = dlerror();
  if (symbol == nullptr || lookup_error != nullptr) {
    write_message("vdserver: the printer-language layer %s has no %s: %s\n", kV5plLibraryPath,
                  V5PL_ENTRY_NAME, lookup_error != nullptr ? lookup_error : "null entry");
    dlclose(library);
    errorno = kOpvpFatal;
    return -1;
  }
  // Copies the bits of the object pointer into a function pointer instead of casting between the
  // two kinds.
  V5plInitialiseInterfaceFn initialise;
  static_assert(sizeof initialise == sizeof symbol, "");
  std::memcpy(&initialise, &symbol, sizeof initialise);
  V5plEntry* table = initialise(kV5plInterfaceVersion);
  if (table == nullptr) {
    // A layer that hands out no table is as unusable as a missing one; the
    // client must not be left with a stale error value.
    dlclose(library);
    errorno = kOpvpFatal;
    return -1;
  }
  // The shared state is set only after every step has succeeded, so a failed acquire leaves the
  // count at 0 and v5plEntry null.
  g_layer_library = library;
  v5plEntry = table;
  g_layer_users = 1;
  return 0;
}

// Does nothing when no reference is held; only the drop from 1 to 0 calls the table's release
// slot, when present, and closes the library.
void layer_release() {
  if (g_layer_users <= 0 || --g_layer_users > 0) return;
  if (v5plEntry != nullptr && v5plEntry->ReleaseInterface != nullptr) v5plEntry->ReleaseInterface(v5plEntry);
  v5plEntry = nullptr;
  if (g_layer_library != nullptr) dlclose(g_layer_library);
  g_layer_library = nullptr;
}

}  // namespace vdserver
