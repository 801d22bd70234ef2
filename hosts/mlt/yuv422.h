// Between MLT's packed yuv422 (Y0 U Y1 V per two pixels) and its yuv420p
// (three planes one after the other, chroma of (width / 2) x (height / 2)),
// for images of even width and height. MLT asks and hands over
// yuv422 where the plug-in renders 4:2:0; these do at every frame what
// MLT's general converter would, faster.
#ifndef SEGUE_HOSTS_MLT_YUV422_H
#define SEGUE_HOSTS_MLT_YUV422_H

#include <cstdint>

namespace segue_mlt {

// Luma as it is; each chroma sample the mean of the two rows', rounded as
// MLT's own conversion rounds it: up at .5, but down in the last width % 16
// pixels of a row.
void Yuv422To420p(const uint8_t* packed, uint8_t* planes, int width, int height);

// Luma as it is; each chroma row serves the two rows it was made of.
void Yuv420pTo422(const uint8_t* planes, uint8_t* packed, int width, int height);

}  // namespace segue_mlt

#endif
