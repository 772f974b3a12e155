/* libvkiolib: a thin handle around one device node opened read-write.
 *
 * A client creates a handle (which also fills a table of the library's
 * functions), opens the node, reads and writes it with one system call per
 * request, closes it and destroys the handle. The one policy is the open: a
 * node that reports busy is retried for about half a second. Nothing is
 * global; a handle is used by one thread at a time.
 *
 * Results: 0 success; VKIO_ERROR (-1) error or no handle; VKIO_INTERRUPTED
 * (-2) a signal interrupted the call, repeat it; VKIO_OPEN_FAILED (-5) the
 * node could not be opened. Reads and writes return byte counts >= 0.
 */
#ifndef VKIOLIB_H
#define VKIOLIB_H

#define VKIOLIB_VISIBLE __attribute__((visibility("default")))
#ifdef __cplusplus
#define VKIOLIB_API extern "C" VKIOLIB_VISIBLE
#else
#define VKIOLIB_API extern VKIOLIB_VISIBLE
#endif

#define VKIO_OK 0
#define VKIO_ERROR (-1)
#define VKIO_INTERRUPTED (-2)
#define VKIO_OPEN_FAILED (-5)

/* The device handle, allocated zero-filled by vkiolibCreate and owned by the
 * library. `fd` is -1 whenever no descriptor is open (before the first open
 * and after a close), so a stale handle can never reach another file; `path`
 * is the library's own copy of the last path opened (null until then, or
 * when the copy could not be allocated), freed by vkiolibDestroy. */
typedef struct IoHandle {
  int fd;
  char *path;
} IoHandle;

/* The function table vkiolibCreate fills, in this order; the control slot is
 * left null (vkiolibControl is exported but not in the table). */
typedef struct IoFuncs {
  void (*Destroy)(IoHandle *handle);
  int (*Open)(IoHandle *handle, const char *path);
  int (*Close)(IoHandle *handle);
  int (*Read)(IoHandle *handle, void *buffer, int size);
  int (*Write)(IoHandle *handle, const void *data, int size);
  int (*Control)(IoHandle *handle, int request, void *arg);
} IoFuncs;

/* A new handle with no descriptor open, the table filled; null (table left
 * untouched) when the table is null or the handle cannot be allocated. */
VKIOLIB_API IoHandle *vkiolibCreate(IoFuncs *table);

/* Frees the handle and its path copy; null is ignored. It does not close an
 * open descriptor: close first. */
VKIOLIB_API void vkiolibDestroy(IoHandle *handle);

/* Opens `path` read-write (no creation, no other flags). While the node
 * reports busy (EBUSY) it sleeps 100 ms and tries again, six attempts in
 * all. 0 on success; -1 for a null handle; -5 for a null path, any other
 * open error, or a node still busy after the sixth attempt (and its sleep).
 * A descriptor already open in the handle is closed and its path copy freed
 * first, so reopening leaks nothing; after a failed open the handle holds no
 * descriptor. */
VKIOLIB_API int vkiolibOpen(IoHandle *handle, const char *path);

/* Closes the descriptor: the close's result (0 or -1); -1 for a null handle
 * or when no descriptor is open. The path copy is kept. */
VKIOLIB_API int vkiolibClose(IoHandle *handle);

/* Exactly one read or write system call of `size` bytes: its count when
 * >= 0 (possibly short; 0 at the end of input for a read), -2 when a signal
 * interrupted it, -1 for any other failure, for a null handle, a negative
 * size, or a handle with no descriptor open (no system call is made then). */
VKIOLIB_API int vkiolibRead(IoHandle *handle, void *buffer, int size);
VKIOLIB_API int vkiolibWrite(IoHandle *handle, const void *data, int size);

/* -1 whatever it is given. */
VKIOLIB_API int vkiolibControl(IoHandle *handle, int request, void *arg);

#endif
