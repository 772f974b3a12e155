// Marks the server's exports: the procedures, data objects and callbacks
// that the client protocol, the printer-language layer and the plug-ins
// reach by name.
#ifndef VDSERVER_EXPORT_H
#define VDSERVER_EXPORT_H
#define VDSERVER_EXPORT __attribute__((visibility("default")))
#endif
