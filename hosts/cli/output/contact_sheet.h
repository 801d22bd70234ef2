// Contact sheets: a grid of frames spread evenly over a transition, as one
// PNG picture.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_CONTACT_SHEET_H
#define SEGUE_HOSTS_CLI_OUTPUT_CONTACT_SHEET_H

#include <string>
#include <vector>

#include "hosts/cli/ffmpeg_util.h"
#include "hosts/common/picture.h"

namespace segue_host::cli {

struct SheetLayout {
    int frames;
    int columns;
    int rows;
    int tileWidth;
    int tileHeight;
    int gap;  // between tiles and around the grid
    int width() const { return columns * tileWidth + (columns + 1) * gap; }
    int height() const { return rows * tileHeight + (rows + 1) * gap; }
};

// Tiles at most 320 samples wide, in the frames' aspect; `columns` 0 picks
// a near-square grid.
SheetLayout PlanSheet(int frameWidth, int frameHeight, int frames, int columns);

class ContactSheet {
public:
    ContactSheet(const SheetLayout& layout, int colorSpace);
    // Scales `frame` into tile `index` (row by row, left to right).
    void Place(int index, const Picture& frame);
    // The sheet as a PNG file's bytes.
    std::string EncodePng() const;

private:
    SheetLayout layout_;
    int colorSpace_;
    FramePtr rgb_;
    SwsPtr scaler_;
};

}  // namespace segue_host::cli

#endif
