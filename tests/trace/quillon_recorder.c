/* A trace library for the tests: it appends what happens to it to
 * quillon.log in the temporary-files directory ($TMPDIR on POSIX systems, the
 * directory GetTempPathW gives on Windows), one record per event, written with
 * a single write so that records from several threads do not mix:
 *   "load\n" and "unload\n"  its constructor and destructor, or on Windows
 *                            its process attach and detach;
 *   "lookup\n"               each time FerruleTraceProc is looked up (POSIX
 *                            only: GetProcAddress runs no code of the DLL);
 *   "call K R1 R2 R3 N:TEXT\n" each call, N being the length of TEXT.
 * Built without QUILLON_WITH_ENTRY it has no FerruleTraceProc at all. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace/trace_library_api.h"

#ifdef _WIN32

#include <windows.h>

/* Appends through FILE_APPEND_DATA are not atomic under Wine: records from
 * threads writing at once can overwrite each other, so they take turns. */
static SRWLOCK record_lock = SRWLOCK_INIT;

/* The C runtime's copy of the environment is taken at process start; the
 * tests point TMP and TEMP elsewhere later, so ask the system itself. */
static void Record(const char* bytes, size_t length) {
    static const wchar_t kName[] = L"quillon.log";
    wchar_t path[MAX_PATH + sizeof kName / sizeof kName[0]];
    const DWORD directory = GetTempPathW(MAX_PATH, path);
    if (directory == 0 || directory >= MAX_PATH) return;
    memcpy(path + directory, kName, sizeof kName);
    AcquireSRWLockExclusive(&record_lock);
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, bytes, (DWORD)length, &written, NULL);
        CloseHandle(file);
    }
    ReleaseSRWLockExclusive(&record_lock);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) Record("load\n", 5);
    if (reason == DLL_PROCESS_DETACH) Record("unload\n", 7);
    return TRUE;
}

#else

#include <fcntl.h>
#include <unistd.h>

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

#endif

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

#ifdef _WIN32

FERRULE_TRACE_EXPORT int32_t FERRULE_TRACE_CALL FerruleTraceProc(int32_t kind, int32_t reserved1, const char* text,
                                                                 int32_t reserved2, int32_t reserved3) {
    return RecordCall(kind, reserved1, text, reserved2, reserved3);
}

#else

/* An indirect function: the dynamic loader runs this resolver at every lookup
 * of the name, which lets the tests count lookups. */
__attribute__((used)) static FerruleTraceProcType ResolveTraceProc(void) {
    Record("lookup\n", 7);
    return RecordCall;
}

FERRULE_TRACE_EXPORT int32_t FerruleTraceProc(int32_t kind, int32_t reserved1, const char* text, int32_t reserved2,
                                              int32_t reserved3) __attribute__((ifunc("ResolveTraceProc")));

#endif

#endif
