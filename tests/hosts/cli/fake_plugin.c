/* A library that looks like a transition plug-in but lacks GetTransInfo. */
#include <stdint.h>

__attribute__((visibility("default"))) const char* GetTransType(void) { return "fake type"; }
__attribute__((visibility("default"))) int32_t GetTransCount(void) { return 1; }
