/*
 * Makes one plug-in render call and turns whatever it throws into text. RenderStep first fills the
 * destination through CopyFrame, which hands each of the three planes to CopyPlane, then sets the
 * timing in the caller's params and calls the plug-in.
 */
#include "hosts/common/render_step.h"

#include <cstddef>
#include <cstring>
#include <exception>

namespace segue_host {

namespace {

void CopyPlane(const uint8_t* from, int fromPitch, uint8_t* to, int toPitch, int width, int rows) {
    // Row by row because the pitches may differ; bytes past width in a destination row stay as
    // they were.
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + static_cast<std::ptrdiff_t>(row) * toPitch, from + static_cast<std::ptrdiff_t>(row) * fromPitch,
                    static_cast<std::size_t>(width));
}

}  // namespace

void CopyFrame(const TransFrame& from, const TransFrame& to) {
    // Halves round up: a 5x3 frame has 3x2 chroma.
    const int chromaWidth = (to.width + 1) / 2;
    const int chromaRows = (to.height + 1) / 2;
    CopyPlane(from.planeY, from.pitchY, to.planeY, to.pitchY, to.width, to.height);
    CopyPlane(from.planeU, from.pitchUV, to.planeU, to.pitchUV, chromaWidth, chromaRows);
    CopyPlane(from.planeV, from.pitchUV, to.planeV, to.pitchUV, chromaWidth, chromaRows);
}

std::string RenderStep(TransRenderProc render, const TransFrame& destination, const TransFrame& a,
                       const TransFrame& b, TransParams& params, double duration, double position) {
    try {
        CopyFrame(a, destination);
        // The plug-in gets a copy of the record, so changes to its fields don't reach the caller;
        // the planes are shared.
        TransFrame into = destination;
        params.duration = duration;
        params.position = position;
        render(&into, &a, &b, &params);
        return "";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

}  // namespace segue_host
