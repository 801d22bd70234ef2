/*
 * Settles the one size, rate and matrix that all frames of an output share, from the options, the
 * first clip and what the output can carry. CheckSizeOption tests --size against the output before
 * clips are opened. ChooseFrameFormat parses --size again but does not repeat that test, so a
 * caller with an output must run CheckSizeOption first. PicturesFor then hands the chosen format
 * to each clip's filter graph.
 */
#include "hosts/cli/edit/frame_format.h"

#include <algorithm>
#include <cmath>

#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

constexpr int kMaxSide = 16384;
// Clips without a rate (stills) play at 25 frames per second, as FFmpeg
// plays a sequence of images.
constexpr AVRational kDefaultFps{25, 1};
// --fps as a fraction of terms up to about a million: exact for any rate
// the option takes with up to three decimals (23.976 is 2997/125).
constexpr int kMaxFpsTerm = 1001000;

void ParseSize(const std::string& text, int& width, int& height) {
    const std::string wanted = "--size: '" + text + "' is not WxH with both sides 1 to " + std::to_string(kMaxSide);
    const std::size_t x = text.find('x');
    if (x == std::string::npos) throw HostError(wanted);
    auto side = [&](const std::string& digits) {
        // At most five digits, so std::stoi cannot overflow. Signs, spaces and a second 'x' fail
        // the digit test: in 1920x1080x2 the second side reads "1080x2".
        if (digits.empty() || digits.size() > 5) throw HostError(wanted);
        for (char c : digits)
            if (c < '0' || c > '9') throw HostError(wanted);
        const int value = std::stoi(digits);
        if (value < 1 || value > kMaxSide) throw HostError(wanted);
        return value;
    };
    width = side(text.substr(0, x));
    height = side(text.substr(x + 1));
}

}  // namespace

void CheckSizeOption(const std::string& size, const OutputTarget& output) {
    if (size.empty()) return;
    int width = 0;
    int height = 0;
    ParseSize(size, width, height);
    CheckOutputSize(output, width, height, "--size " + size);
}

VideoFormat ChooseFrameFormat(const std::string& size, double fps, const FirstClip& clip,
                              const OutputTarget* output) {
    VideoFormat format{0, 0, kDefaultFps, AVCOL_SPC_UNSPECIFIED};
    if (!size.empty()) {
        ParseSize(size, format.width, format.height);
    } else {
        format.width = clip.width;
        format.height = clip.height;
        format.sampleAspect = clip.sampleAspect;
        // The width is stretched and the height kept: 720x576 with samples of 16:15 becomes
        // 768x576.
        if (SquareSamplesOnly(output) && av_cmp_q(clip.sampleAspect, AVRational{1, 1}) != 0) {
            format.width = std::max(1, static_cast<int>(std::lround(clip.width * av_q2d(clip.sampleAspect))));
            format.sampleAspect = AVRational{1, 1};
        }
        // After the stretch above, which can itself give an odd width. A side of 1 stays as it is,
        // since it cannot lose a sample, and is left to CheckOutputSize.
        if (output != nullptr && output->needsEvenSize) {
            if (format.width % 2 != 0 && format.width > 1) --format.width;
            if (format.height % 2 != 0 && format.height > 1) --format.height;
        }
        if (format.width > kMaxSide || format.height > kMaxSide)
            throw HostError(clip.name + " is larger than " + std::to_string(kMaxSide) + " samples: give --size");
        if (output != nullptr) CheckOutputSize(*output, format.width, format.height, clip.name);
    }
    if (fps > 0.0) {
        // Rates typed as decimals become fractions, 29.97 being 2997/100. Without --fps, a clip
        // rate of 0/1 fails the test below and the default of 25 stays.
        format.fps = av_d2q(fps, kMaxFpsTerm);
    } else if (clip.frameRate.num > 0) {
        format.fps = clip.frameRate;
    }
    if (output != nullptr) CheckOutputRate(*output, format.fps, fps > 0.0 ? "--fps" : clip.name);
    // Must come after the size is final, because the matrix can depend on the output's height.
    format.colorSpace = OutputMatrix(clip.colorSpace, clip.hdr, format.height);
    return format;
}

bool SquareSamplesOnly(const OutputTarget* output) {
    return output == nullptr || output->extension == ".png" || output->extension == ".gif";
}

OutputPictures PicturesFor(const VideoFormat& format) {
    OutputPictures pictures;
    pictures.width = format.width;
    pictures.height = format.height;
    pictures.sampleAspect = format.sampleAspect;
    pictures.matrix = format.colorSpace;
    pictures.fps = format.fps;
    return pictures;
}

}  // namespace segue_host::cli
