// The frames of a Y4M stream of 4:2:0 pictures, planes packed.
#ifndef SEGUE_TESTS_SUPPORT_Y4M_READER_H
#define SEGUE_TESTS_SUPPORT_Y4M_READER_H

#include <cstddef>
#include <string>
#include <vector>

namespace segue_test {

struct Y4m {
    int width = 0;
    int height = 0;
    std::string rate;                 // the F field, "25:1"
    std::vector<std::string> frames;  // Y, U and V of each frame
    std::size_t lumaBytes() const { return static_cast<std::size_t>(width) * height; }
    std::size_t chromaBytes() const { return static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2); }
};

// False when `bytes` is not a complete 4:2:0 Y4M stream.
bool ParseY4m(const std::string& bytes, Y4m& video);

}  // namespace segue_test

#endif
