/*
 * Splits a Y4M stream held in memory into frames: the header line gives the size, and each FRAME
 * line is followed by exactly one picture's bytes. A false result can leave the output partly
 * filled, and frames are appended, so callers pass a fresh Y4m.
 */
#include "support/y4m_reader.h"

#include <sstream>

namespace segue_test {

bool ParseY4m(const std::string& bytes, Y4m& video) {
    std::size_t end = bytes.find('\n');
    if (bytes.compare(0, 10, "YUV4MPEG2 ") != 0 || end == std::string::npos) return false;
    std::istringstream header(bytes.substr(10, end - 10));
    std::string token;
    while (header >> token) {
        if (token[0] == 'W') video.width = std::stoi(token.substr(1));
        if (token[0] == 'H') video.height = std::stoi(token.substr(1));
        if (token[0] == 'F') video.rate = token.substr(1);
        if (token[0] == 'C' && token.compare(0, 4, "C420") != 0) return false;
    }
    if (video.width <= 0 || video.height <= 0) return false;
    // Odd sizes round up: 5x3 has 3 * 2 = 6 bytes per chroma plane and 15 + 12 = 27 per frame.
    const std::size_t chroma = static_cast<std::size_t>((video.width + 1) / 2) * ((video.height + 1) / 2);
    const std::size_t frameBytes = static_cast<std::size_t>(video.width) * video.height + 2 * chroma;
    std::size_t at = end + 1;
    while (at < bytes.size()) {
        std::size_t line = bytes.find('\n', at);
        if (line == std::string::npos || bytes.compare(at, 5, "FRAME") != 0) return false;
        at = line + 1;
        if (at + frameBytes > bytes.size()) return false;
        video.frames.push_back(bytes.substr(at, frameBytes));
        at += frameBytes;
    }
    return true;
}

}  // namespace segue_test
