#include "plugin_host.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.h"

extern "C" {
const char* const ExtensionTable[] = {".so", ".dylib", ".bundle", nullptr};
}

namespace {

// Every call into the plug-in runs with SIGTERM let through: a plug-in
// blocked writing to a printer that takes no data gets its write
// interrupted, and the server can stop.
template <typename Fn, typename... A>
int forward(OefPlugin* plugin, OefSlot slot, A... args) {
  if (plugin == nullptr || plugin->entries == nullptr || plugin->entries[slot] == nullptr) return 0;
  const Fn entry = reinterpret_cast<Fn>(plugin->entries[slot]);
  const vdserver::PluginSignals window(vdserver::PluginSignals::kSigtermThrough);
  // Once a stop is requested the plug-in is given no more work, only the
  // cancel of the clean-up: the next band would block on the same printer
  // with no signal left to interrupt it.
  if (slot != kOefCancelJob && vdserver::stop_requested()) return -1;
  return entry(plugin->instance, args...) != 0 ? -1 : 0;
}

void end_instance(VkoefInstanceFn term, VkoefInstance instance) {
  const vdserver::PluginSignals window(vdserver::PluginSignals::kSigtermThrough);
  term(instance);
}

// Signal dispositions are process-wide, and a plug-in may change them (its
// own SIGPIPE or SIGALRM handler, SIGPIPE back to its default). While it is
// loaded its changes stand, so its own calls see them; the server's own
// writes do not depend on them. Once its library is closed no disposition
// may point into code that is no longer mapped: a later signal would jump
// there. So the dispositions are recorded before a plug-in is loaded, and
// when it is closed every one that differs is put back; the interval
// timers are cancelled too, since a signal they still send could now end
// the server (the server arms none of its own). The server runs one job,
// so one plug-in, at a time; the count only keeps a second load made
// meanwhile from recording the first one's changes as the server's.
struct Dispositions {
  struct sigaction action[NSIG];
  bool known[NSIG];
};
Dispositions g_before_plugins;
int g_plugins_open = 0;

bool same_disposition(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

void before_plugin_opens() {
  if (g_plugins_open++ > 0) return;
  for (int n = 1; n < NSIG; ++n) {
    g_before_plugins.known[n] = n != SIGKILL && n != SIGSTOP && sigaction(n, nullptr, &g_before_plugins.action[n]) == 0;
  }
}

// Closes the library (when one was opened) and, once no plug-in is left
// open, puts back the dispositions and cancels the timers. Every signal
// stays blocked meanwhile, so none can arrive between the close and the
// disposition that replaces one into its code.
void close_plugin_library(void* library) {
  const vdserver::PluginSignals held(vdserver::PluginSignals::kAllBlocked);
  if (library != nullptr) dlclose(library);
  if (g_plugins_open > 0) --g_plugins_open;
  if (g_plugins_open == 0) {
    for (int n = 1; n < NSIG; ++n) {
      struct sigaction now;
      if (!g_before_plugins.known[n] || sigaction(n, nullptr, &now) != 0) continue;
      if (!same_disposition(now, g_before_plugins.action[n])) sigaction(n, &g_before_plugins.action[n], nullptr);
    }
    const itimerval off{};
    for (const int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) setitimer(timer, &off, nullptr);
  }
}

// The name is joined to the plug-in folder, so it must name a file in that
// folder and nothing else: a client's option text must not pick which code
// the server runs.
bool plain_name(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

void* open_in_folder(const char* name, const char* prefix, const char* extension) {
  char* file = buildPluginPath(name, prefix, extension);
  if (file == nullptr) return nullptr;
  const std::string path = std::string(vdserver::kPluginFolder) + "/" + file;
  std::free(file);
  return dlopen(path.c_str(), RTLD_LAZY);
}

// The library's constructors run inside dlopen: they are the plug-in's
// first call, and are held to what its calls are held to. Every signal is
// blocked meanwhile, as when it is closed, so a SIGTERM sent then goes to
// the grace timer's thread, which starts the stop, and a constructor that
// sets SIGTERM to its default and takes its time cannot be ended by it.
// Afterwards SIGTERM and the signal mask are the server's again, whatever a
// constructor did to them; other dispositions it set stand until the
// library is closed.
void* open_library(const char* name) {
  const vdserver::PluginSignals held(vdserver::PluginSignals::kAllBlocked);
  void* library = nullptr;
  for (const char* prefix : {"lib", static_cast<const char*>(nullptr)}) {
    for (size_t i = 0; library == nullptr && ExtensionTable[i] != nullptr; ++i) {
      library = open_in_folder(name, prefix, ExtensionTable[i]);
    }
    if (library != nullptr) break;
  }
  return library;
}

struct Binding {
  const char* symbol;
  OefSlot slot;
  void* wrapper;
};

const Binding kRequired[] = {
    {VKOEF_START_JOB, kOefStartJob, reinterpret_cast<void*>(StartJob)},
    {VKOEF_END_JOB, kOefEndJob, reinterpret_cast<void*>(EndJob)},
    {VKOEF_START_PAGE, kOefStartPage, reinterpret_cast<void*>(StartPage)},
    {VKOEF_END_PAGE, kOefEndPage, reinterpret_cast<void*>(EndPage)},
    {VKOEF_RASTER_DATA, kOefRasterData, reinterpret_cast<void*>(RasterData)},
};
const Binding kOptional[] = {
    {VKOEF_ATTRIBUTE_DATA, kOefAttributeData, reinterpret_cast<void*>(AttributeData)},
    {VKOEF_CANCEL_JOB, kOefCancelJob, reinterpret_cast<void*>(CancelJob)},
    {VKOEF_START_DOC, kOefStartDoc, reinterpret_cast<void*>(StartDoc)},
    {VKOEF_END_DOC, kOefEndDoc, reinterpret_cast<void*>(EndDoc)},
    {VKOEF_INTERP_DATA, kOefInterpData, reinterpret_cast<void*>(InterpData)},
};

void bind(OefPlugin* p, const Binding& b, void* entry) {
  p->entries[b.slot] = entry;
  reinterpret_cast<void**>(p->wrappers)[b.slot] = entry != nullptr ? b.wrapper : nullptr;
}

void free_record(OefPlugin* p) {
  std::free(p->entries);
  std::free(p->wrappers);
  std::free(p->printer_name);
  std::free(p);
}

}  // namespace

extern "C" {

char* buildPluginPath(const char* name, const char* prefix, const char* extension) {
  if (name == nullptr || extension == nullptr) return nullptr;
  const size_t p = prefix != nullptr ? std::strlen(prefix) : 0, n = std::strlen(name), e = std::strlen(extension);
  char* text = static_cast<char*>(std::malloc(p + n + e + 1));
  if (text == nullptr) return nullptr;
  if (p > 0) std::memcpy(text, prefix, p);
  std::memcpy(text + p, name, n);
  std::memcpy(text + p + n, extension, e + 1);
  return text;
}

OefPlugin* loadPlugin(const char* name, const char* printer_name, int output_fd) {
  if (!plain_name(name) || ExtensionTable[0] == nullptr) return nullptr;
  before_plugin_opens();
  void* library = open_library(name);
  if (library == nullptr) {
    close_plugin_library(nullptr);
    return nullptr;
  }

  dlerror();
  const auto init = reinterpret_cast<VkoefInitFn>(dlsym(library, VKOEF_INIT));
  if (dlerror() != nullptr || init == nullptr) {
    close_plugin_library(library);
    return nullptr;
  }
  VkoefInstance instance;
  {
    const vdserver::PluginSignals window(vdserver::PluginSignals::kSigtermThrough);
    instance = init(printer_name, output_fd);
  }
  if (instance == nullptr) {
    close_plugin_library(library);
    return nullptr;
  }
  OefPlugin* p = static_cast<OefPlugin*>(std::calloc(1, sizeof(OefPlugin)));
  void** entries = static_cast<void**>(std::calloc(kOefSlots, sizeof(void*)));
  OefWrappers* wrappers = static_cast<OefWrappers*>(std::calloc(1, sizeof(OefWrappers)));
  char* name_copy = printer_name != nullptr ? strdup(printer_name) : nullptr;
  if (p == nullptr || entries == nullptr || wrappers == nullptr || (printer_name != nullptr && name_copy == nullptr)) {
    // The instance was made; a record that cannot be built still ends it.
    const auto term = reinterpret_cast<VkoefInstanceFn>(dlsym(library, VKOEF_TERM));
    if (term != nullptr) end_instance(term, instance);
    std::free(p), std::free(entries), std::free(wrappers), std::free(name_copy);
    close_plugin_library(library);
    return nullptr;
  }
  p->instance = instance;
  p->entries = entries;
  p->wrappers = wrappers;
  p->printer_name = name_copy;
  p->output_fd = output_fd;
  for (const Binding& b : kRequired) {
    void* entry = dlsym(library, b.symbol);
    if (entry == nullptr) {
      free_record(p);
      close_plugin_library(library);
      return nullptr;
    }
    bind(p, b, entry);
  }
  p->term = reinterpret_cast<VkoefInstanceFn>(dlsym(library, VKOEF_TERM));
  if (p->term == nullptr) {
    free_record(p);
    close_plugin_library(library);
    return nullptr;
  }
  for (const Binding& b : kOptional) bind(p, b, dlsym(library, b.symbol));
  p->library = library;
  return p;
}

void releasePlugin(OefPlugin* plugin) {
  if (plugin == nullptr) return;
  if (plugin->term != nullptr) end_instance(plugin->term, plugin->instance);
  if (plugin->library != nullptr) close_plugin_library(plugin->library);
  free_record(plugin);
}

int StartJob(OefPlugin* plugin, const VkoefOptionPair* options, int32_t device_type, int32_t calibration_type,
             VkoefCalibration* calibration) {
  return forward<VkoefStartJobFn>(plugin, kOefStartJob, options, device_type, calibration_type, calibration);
}
int EndJob(OefPlugin* plugin) { return forward<VkoefInstanceFn>(plugin, kOefEndJob); }
int StartPage(OefPlugin* plugin, const VkoefPageRecord* page) {
  return forward<VkoefStartPageFn>(plugin, kOefStartPage, page);
}
int EndPage(OefPlugin* plugin) { return forward<VkoefInstanceFn>(plugin, kOefEndPage); }
int RasterData(OefPlugin* plugin, const uint8_t* data, int32_t bytes_per_line, int32_t zero1, int32_t lines,
               int32_t zero2) {
  return forward<VkoefBandFn>(plugin, kOefRasterData, data, bytes_per_line, zero1, lines, zero2);
}
int AttributeData(OefPlugin* plugin, const uint8_t* data, int32_t bytes_per_line, int32_t zero1, int32_t lines,
                  int32_t zero2) {
  return forward<VkoefBandFn>(plugin, kOefAttributeData, data, bytes_per_line, zero1, lines, zero2);
}
int InterpData(OefPlugin* plugin, const uint8_t* data, int32_t bytes_per_line, int32_t zero1, int32_t lines,
               int32_t zero2) {
  return forward<VkoefBandFn>(plugin, kOefInterpData, data, bytes_per_line, zero1, lines, zero2);
}
int CancelJob(OefPlugin* plugin) { return forward<VkoefInstanceFn>(plugin, kOefCancelJob); }
int StartDoc(OefPlugin* plugin, const char* text) { return forward<VkoefStartDocFn>(plugin, kOefStartDoc, text); }
int EndDoc(OefPlugin* plugin) { return forward<VkoefInstanceFn>(plugin, kOefEndDoc); }

// Plug-ins call this from their own calls, whatever they did with SIGPIPE,
// to report to the server's standard error: it is the server's message
// path, so a reader that has gone loses the line and never ends the server.
void errorPrint(const char* format, ...) {
  vdserver::write_message("ERROR: ");
  va_list args;
  va_start(args, format);
  vdserver::write_message_v(format, args);
  va_end(args);
  vdserver::write_message("\n");
}
}
