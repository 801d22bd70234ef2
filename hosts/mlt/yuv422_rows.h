// Row kernels of the conversions, for units built with other instruction
// sets. Must stay free of inline code: it is included by a unit built with
// -mavx2, whose inline functions the linker could pick for every caller.
#ifndef SEGUE_HOSTS_MLT_YUV422_ROWS_H
#define SEGUE_HOSTS_MLT_YUV422_ROWS_H

#include <cstdint>

namespace segue_mlt {

// Converts the leading pixels of two packed rows, `top` and `bottom`, in
// blocks of 32 that lie within `width`: their luma rows and one chroma row
// of each plane, the mean rounded up. Returns how many pixels it did.
int Yuv422To420pPairAvx2(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                         uint8_t* v, int width);

// Packs the leading pixels of one row, in blocks of 32 that lie within
// `width`, from its luma row and the chroma rows it was made with. Returns
// how many pixels it did.
int Yuv420pTo422RowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* packed, int width);

}  // namespace segue_mlt

#endif
