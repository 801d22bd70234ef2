/*
 * Draws two animated clips as a function of pixel position and time, and stores them as
 * limited-range BT.709 with chroma at half size in both directions. DrawDemoFrame samples the
 * chosen clip at each pixel centre, writes luma at once and holds two rows of RGB, from which it
 * averages the chroma. Nothing carries over between calls, so frames can be drawn in any order.
 */
#include "host/demo_clips.h"

#include <cmath>
#include <vector>

namespace segue_host {

namespace {

struct Rgb {
    double r, g, b;  // 0 .. 255
};

constexpr double kPi = 3.14159265358979323846;

// The tests run from front to back: the sweeping line hides everything, then come the bars down to
// 68% of the height, the ramp to 72% and the checkerboard below.
Rgb TestPattern(double x, double y, double width, double height, double t) {
    static const Rgb kBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    // A sweeping white line marks the passing of time.
    double sweep = std::fmod(t * width / 2.0, width);
    // The line crosses the picture in 2 seconds and reaches width / 320 to each side, which is 6
    // pixels at a width of 1920.
    if (std::fabs(x - sweep) < width / 320.0) return {235, 235, 235};
    if (y < height * 0.68) {
        double barWidth = width / 7.0;
        // The bars drift left and wrap every 8 seconds. With width 700 and t = 2, x = 0.5 shifts
        // to 175.5 and falls in bar 1.
        double shifted = std::fmod(x + t * width / 8.0, width);
        int bar = static_cast<int>(shifted / barWidth);
        // The clamp keeps the index inside kBars if the division rounds up to 7 or a negative time
        // makes the remainder negative.
        return kBars[bar < 0 ? 0 : (bar > 6 ? 6 : bar)];
    }
    if (y < height * 0.72) {
        // A grey ramp between the bars and the checkerboard.
        double level = 16.0 + 219.0 * x / width;
        return {level, level, level};
    }
    double square = height / 9.0;
    // Floor is needed because the moving offset makes x negative; truncation would merge the
    // squares on both sides of zero into one of double width.
    int cx = static_cast<int>(std::floor((x - t * width / 10.0) / square));
    int cy = static_cast<int>(std::floor(y / square));
    return ((cx + cy) & 1) != 0 ? Rgb{235, 235, 235} : Rgb{16, 16, 16};
}

// Later shapes paint over earlier ones. Sizes are fractions of the height, so discs stay round at
// any aspect ratio.
Rgb Shapes(double x, double y, double width, double height, double t) {
    double u = x / width;
    double v = y / height;
    Rgb colour{30.0 + 90.0 * u, 20.0 + 40.0 * v, 150.0 - 90.0 * u + 60.0 * v};
    double unit = height;
    // An orange disc circling the centre.
    double angle = t * kPi;
    // One turn takes 2 seconds.
    double discX = width / 2.0 + 0.28 * unit * std::cos(angle);
    double discY = height / 2.0 + 0.28 * unit * std::sin(angle);
    double dx = x - discX;
    double dy = y - discY;
    if (dx * dx + dy * dy < 0.13 * unit * 0.13 * unit) colour = {250, 150, 30};
    // A white square crossing from left to right.
    double side = 0.18 * unit;
    // Starts at -side, just out of sight, and wraps only after leaving on the right, so the square
    // never pops in or out.
    double squareX = std::fmod(t * width / 3.0, width + side) - side;
    if (x >= squareX && x < squareX + side && y >= 0.1 * unit && y < 0.1 * unit + side) colour = {240, 240, 240};
    // A green disc bouncing on the floor.
    double bounce = std::fabs(std::sin(t * kPi * 1.25));
    double ballX = width * 0.82;
    // The centre moves between 0.88 and 0.33 of the height and touches the low point every 0.8
    // seconds.
    double ballY = height * (0.88 - 0.55 * bounce);
    double bx = x - ballX;
    double by = y - ballY;
    if (bx * bx + by * by < 0.09 * unit * 0.09 * unit) colour = {60, 220, 90};
    return colour;
}

Rgb Sample(DemoClip clip, double x, double y, double width, double height, double t) {
    return clip == DemoClip::kTestPattern ? TestPattern(x, y, width, height, t) : Shapes(x, y, width, height, t);
}

// Rounds before clamping, so the narrowing cast only sees 0 to 255.
uint8_t Clamp8(double value) {
    long rounded = std::lround(value);
    return static_cast<uint8_t>(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
}

// BT.709, limited range.
double Luma(const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

}  // namespace

void DrawDemoFrame(DemoClip clip, double seconds, Picture& out) {
    const double width = out.width();
    const double height = out.height();
    std::vector<Rgb> rows[2] = {std::vector<Rgb>(static_cast<std::size_t>(out.width())),
                                std::vector<Rgb>(static_cast<std::size_t>(out.width()))};
    for (int y = 0; y < out.height(); y += 2) {
        // With an odd height the last chroma row covers a single luma row.
        int pair = y + 1 < out.height() ? 2 : 1;
        for (int k = 0; k < pair; ++k) {
            uint8_t* luma = out.Y(y + k);
            for (int x = 0; x < out.width(); ++x) {
                Rgb c = Sample(clip, x + 0.5, y + k + 0.5, width, height, seconds);
                rows[k][static_cast<std::size_t>(x)] = c;
                // Maps 0..255 to 16..235. The pattern's white of 235 thus becomes luma 218.
                luma[x] = Clamp8(16.0 + Luma(c) * 219.0 / 255.0);
            }
        }
        uint8_t* cb = out.U(y / 2);
        uint8_t* cr = out.V(y / 2);
        for (int cx = 0; cx < out.chromaWidth(); ++cx) {
            Rgb sum{0, 0, 0};
            int n = 0;
            for (int k = 0; k < pair; ++k)
                for (int x = 2 * cx; x < 2 * cx + 2 && x < out.width(); ++x) {
                    const Rgb& c = rows[k][static_cast<std::size_t>(x)];
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    ++n;
                }
            // n is 4 inside the picture, and 2 or 1 at an odd right or bottom edge; dividing by
            // the real count keeps those edges from darkening.
            Rgb mean{sum.r / n, sum.g / n, sum.b / n};
            double yp = Luma(mean);
            // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring the differences
            // to half the range each way. Pure blue of 255 gives Cb 240.
            cb[cx] = Clamp8(128.0 + (mean.b - yp) / 1.8556 * 224.0 / 255.0);
            cr[cx] = Clamp8(128.0 + (mean.r - yp) / 1.5748 * 224.0 / 255.0);
        }
    }
}

}  // namespace segue_host
