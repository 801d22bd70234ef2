#include "hosts/cli/demo/clips.h"

#include <cmath>
#include <vector>

namespace segue_host::cli {

namespace {

struct Rgb {
    double r, g, b;  // 0 .. 255
};

constexpr double kPi = 3.14159265358979323846;

// Everything that depends on time alone, worked out once per frame.
struct Scene {
    double width, height;
    // test pattern
    double sweepX, sweepHalfWidth, barShift, barWidth, checkShift, checkSide;
    // shapes
    double discX, discY, discRadius2;
    double squareX, squareY, squareSide;
    double ballX, ballY, ballRadius2;
};

// Sizes and speeds are fractions of the frame, so a small preview shows the same scene as a
// full-size video. Times are expected to be zero or more, because fmod keeps the sign of its first
// argument.
Scene MakeScene(double width, double height, double t) {
    Scene s{};
    s.width = width;
    s.height = height;
    // Crosses the frame in 2 seconds, then starts again at the left.
    s.sweepX = std::fmod(t * width / 2.0, width);
    s.sweepHalfWidth = width / 320.0;
    s.barShift = std::fmod(t * width / 8.0, width);
    s.barWidth = width / 7.0;
    s.checkShift = t * width / 10.0;
    s.checkSide = height / 9.0;
    double angle = t * kPi;
    s.discX = width / 2.0 + 0.28 * height * std::cos(angle);
    s.discY = height / 2.0 + 0.28 * height * std::sin(angle);
    s.discRadius2 = 0.13 * height * 0.13 * height;
    s.squareSide = 0.18 * height;
    // Wraps over the width plus one side and starts one side to the left, so the square slides
    // fully in and out instead of popping at the edges.
    s.squareX = std::fmod(t * width / 3.0, width + s.squareSide) - s.squareSide;
    s.squareY = 0.1 * height;
    s.ballX = width * 0.82;
    // The absolute sine makes a bounce of 0.8 seconds, from 0.88 of the height up to 0.33 at its
    // peak.
    s.ballY = height * (0.88 - 0.55 * std::fabs(std::sin(t * kPi * 1.25)));
    s.ballRadius2 = 0.09 * height * 0.09 * height;
    return s;
}

Rgb TestPattern(const Scene& s, double x, double y) {
    static const Rgb kBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    // A sweeping white line marks the passing of time.
    if (std::fabs(x - s.sweepX) < s.sweepHalfWidth) return {235, 235, 235};
    if (y < s.height * 0.68) {
        double shifted = x + s.barShift;
        // One subtraction is enough, since both the position and the shift are below the width.
        // The clamp below guards the table index against rounding at the edges.
        if (shifted >= s.width) shifted -= s.width;
        int bar = static_cast<int>(shifted / s.barWidth);
        return kBars[bar < 0 ? 0 : (bar > 6 ? 6 : bar)];
    }
    if (y < s.height * 0.72) {
        // A grey ramp between the bars and the checkerboard.
        double level = 16.0 + 219.0 * x / s.width;
        return {level, level, level};
    }
    // The difference turns negative as the board moves right, so it needs floor: a plain cast
    // would send both -0.5 and 0.5 to cell 0 and draw one check at double width.
    int cx = static_cast<int>(std::floor((x - s.checkShift) / s.checkSide));
    int cy = static_cast<int>(y / s.checkSide);
    return ((cx + cy) & 1) != 0 ? Rgb{235, 235, 235} : Rgb{16, 16, 16};
}

// Later shapes paint over earlier ones, so the order of the tests is the stacking order.
Rgb Shapes(const Scene& s, double x, double y) {
    double u = x / s.width;
    double v = y / s.height;
    Rgb colour{30.0 + 90.0 * u, 20.0 + 40.0 * v, 150.0 - 90.0 * u + 60.0 * v};
    // An orange disc circling the centre.
    double dx = x - s.discX;
    double dy = y - s.discY;
    if (dx * dx + dy * dy < s.discRadius2) colour = {250, 150, 30};
    // A white square crossing from left to right.
    if (x >= s.squareX && x < s.squareX + s.squareSide && y >= s.squareY && y < s.squareY + s.squareSide)
        colour = {240, 240, 240};
    // A green ball bouncing on the floor.
    double bx = x - s.ballX;
    double by = y - s.ballY;
    if (bx * bx + by * by < s.ballRadius2) colour = {60, 220, 90};
    return colour;
}

uint8_t Clamp8(double value) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value + 0.5);
}

// BT.709, limited range.
double Luma(const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

}  // namespace

void DrawDemoFrame(DemoClip clip, double seconds, Picture& out) {
    const Scene scene = MakeScene(out.width(), out.height(), seconds);
    std::vector<Rgb> rows[2] = {std::vector<Rgb>(static_cast<std::size_t>(out.width())),
                                std::vector<Rgb>(static_cast<std::size_t>(out.width()))};
    // Goes by pairs of lines because one chroma line covers two luma lines; with an odd height the
    // last pair has a single line. `rows` keeps the pair's RGB colours for the chroma pass.
    for (int y = 0; y < out.height(); y += 2) {
        int pair = y + 1 < out.height() ? 2 : 1;
        for (int k = 0; k < pair; ++k) {
            uint8_t* luma = out.Y(y + k);
            for (int x = 0; x < out.width(); ++x) {
                double px = x + 0.5;
                double py = y + k + 0.5;
                Rgb c = clip == DemoClip::kTestPattern ? TestPattern(scene, px, py) : Shapes(scene, px, py);
                rows[k][static_cast<std::size_t>(x)] = c;
                // Maps 0..255 to 16..235: the grey bar's 191 becomes 16 + 164.04, stored as 180.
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
                    // Counts the pixels really added, so a block cut off by the right or bottom
                    // edge still gets a true mean.
                    ++n;
                }
            Rgb mean{sum.r / n, sum.g / n, sum.b / n};
            double yp = Luma(mean);
            // The divisor is 2 * (1 - 0.0722), which limits the blue difference to half the range
            // either way. The blue bar (0, 0, 191) has luma 13.79, giving 128 + 83.89, stored as
            // 212. Red works alike with 2 * (1 - 0.2126).
            cb[cx] = Clamp8(128.0 + (mean.b - yp) / 1.8556 * 224.0 / 255.0);
            cr[cx] = Clamp8(128.0 + (mean.r - yp) / 1.5748 * 224.0 / 255.0);
        }
    }
}

}  // namespace segue_host::cli
