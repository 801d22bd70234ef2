// Diagnostic messages for an optional trace library.
#ifndef SEGUE_TRACE_TRACE_SINK_H
#define SEGUE_TRACE_TRACE_SINK_H

namespace segue {

// Formats a wide printf-style message and hands it to the trace library, if
// one was found at the first message of the process.
void TraceMessage(const wchar_t* format, ...);

}  // namespace segue

#endif
