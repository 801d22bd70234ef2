#include "trace/trace_sink.h"

namespace segue {

void TraceMessage(const wchar_t*, ...) {}

}  // namespace segue
