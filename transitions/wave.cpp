// "wave": not yet rendered; the destination is left as it was.
#include "transitions/renderers.h"

namespace segue {

void RenderWave(TransFrame*, const TransFrame*, const TransFrame*, TransParams*) {}

}  // namespace segue
