// "h_random_line" and "v_random_line": not yet rendered.
#include "transitions/renderers.h"

namespace segue {

void RenderHRandomLine(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) {}
void RenderVRandomLine(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) {}

}  // namespace segue
