/* A trace library for the tests: it appends what happens to it to
 * $TMPDIR/quillon.log, one record per event, written with a single write so
 * that records from several threads do not mix:
 *   "load\n" and "unload\n"  its constructor and destructor;
 *   "lookup\n"               each time FerruleTraceProc is looked up;
 *   "call K R1 R2 R3 N:TEXT\n" each call, N being the length of TEXT.
 * Built without QUILLON_WITH_ENTRY it has no FerruleTraceProc at all. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "trace/trace_library_api.h"

static void Record(const char* bytes, size_t length) {
    const char* directory = getenv("TMPDIR");
    if (directory == NULL) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/quillon.log", directory);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, bytes, length) < 0) { /* nothing to be done in a test library */ }
    close(fd);
}

__attribute__((constructor)) static void Loaded(void) { Record("load\n", 5); }
__attribute__((destructor)) static void Unloaded(void) { Record("unload\n", 7); }

#ifdef QUILLON_WITH_ENTRY

static int32_t RecordCall(int32_t kind, int32_t reserved1, const char* text, int32_t reserved2, int32_t reserved3) {
    char buffer[8192];
    const size_t length = strlen(text);
    const int header = snprintf(buffer, sizeof buffer, "call %d %d %d %d %u:", (int)kind, (int)reserved1,
                                (int)reserved2, (int)reserved3, (unsigned)length);
    if (header < 0 || (size_t)header + length + 1 > sizeof buffer) return 0;
    memcpy(buffer + header, text, length);
    buffer[(size_t)header + length] = '\n';
    Record(buffer, (size_t)header + length + 1);
    return 1;
}

/* An indirect function: the dynamic loader runs this resolver at every lookup
 * of the name, which lets the tests count lookups. */
static FerruleTraceProcType ResolveTraceProc(void) {
    Record("lookup\n", 7);
    return RecordCall;
}

FERRULE_TRACE_EXPORT int32_t FerruleTraceProc(int32_t kind, int32_t reserved1, const char* text, int32_t reserved2,
                                              int32_t reserved3) __attribute__((ifunc("ResolveTraceProc")));

#endif
