// "drop_bounce": not yet rendered.
#include "transitions/renderers.h"

namespace segue {

void RenderDropBounce(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) {}
void RenderDrop(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) {}

}  // namespace segue
