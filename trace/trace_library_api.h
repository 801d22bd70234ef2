/*
 * For authors of a trace library for segue.
 *
 * segue can hand its diagnostic messages to a trace library of your own. At
 * its first message in a process it looks for a file named "Quillon.Dll" in
 * the user's temporary-files directory ($TMPDIR when it is set to an absolute
 * path, else /tmp, on Linux; the directory GetTempPathW gives on Windows),
 * loads it and looks up the entry point below. That happens once; a file
 * placed there later is not seen until segue is loaded again. The trace
 * library stays loaded until segue is unloaded. Builds for other systems do
 * not trace.
 *
 * On Linux the file is loaded only when it is a regular file (not a
 * symbolic link) owned by the effective user of the process and writable by
 * neither its group nor others; any other file is ignored and tracing stays
 * off.
 *
 * Each message comes as one call of the entry point, on the thread that sent
 * it and before segue goes on. Calls from several threads may overlap. The
 * arguments are:
 *   kind      always 1
 *   reserved1 always 0
 *   text      the message, in the narrow code page of the process (the
 *             current C locale on Linux, the ANSI code page on
 *             Windows), terminated by a zero byte; valid only during the call
 *   reserved2 always 0
 *   reserved3 always 0
 * The result is ignored. Messages are never empty; today each reads
 * "pos = D, height = H" followed by a carriage return and a line feed.
 *
 * The entry point uses the platform's default C calling convention (cdecl on
 * 32-bit Windows) and must be exported unmangled, under exactly this name.
 */
#ifndef SEGUE_TRACE_LIBRARY_API_H
#define SEGUE_TRACE_LIBRARY_API_H

#include <stdint.h>

#if defined(_WIN32)
#  define FERRULE_TRACE_CALL __cdecl
#  define FERRULE_TRACE_EXPORT __declspec(dllexport)
#else
#  define FERRULE_TRACE_CALL
#  define FERRULE_TRACE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The type of the entry point, as segue calls it. */
typedef int32_t(FERRULE_TRACE_CALL* FerruleTraceProcType)(int32_t kind, int32_t reserved1, const char* text,
                                                           int32_t reserved2, int32_t reserved3);

/* Define this in the trace library with FERRULE_TRACE_EXPORT in front. */
int32_t FERRULE_TRACE_CALL FerruleTraceProc(int32_t kind, int32_t reserved1, const char* text, int32_t reserved2,
                                            int32_t reserved3);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SEGUE_TRACE_LIBRARY_API_H */
