// Renders passes through a plug-in loaded as a host loads it, for tests that
// compare another build of the plug-in (the WebAssembly modules) with it.
//
//   segue_pass_renderer PLUGIN < cases > frames
//
// Each case on standard input, little-endian: int32 transition index, width,
// height, pitchY, pitchUV and frame count N; double duration; N doubles, the
// positions; then frames A, B and the destination's first contents, each
// its luma plane and two chroma planes at those pitches. Each case is a pass
// on a fresh thread, frame by frame into the same destination; for each
// frame the stored position (a double) and the destination's planes go to
// standard output.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "interface/trans_api.h"
#include "support/packed_frame.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "segue_pass_renderer: %s\n", message.c_str());
    std::exit(2);
}

bool Read(void* data, std::size_t bytes, bool eofAllowed = false) {
    const std::size_t got = std::fread(data, 1, bytes, stdin);
    if (got == bytes) return true;
    if (got == 0 && eofAllowed && std::feof(stdin)) return false;
    Fail("standard input ends inside a case");
}

void Write(const void* data, std::size_t bytes) {
    if (std::fwrite(data, 1, bytes, stdout) != bytes) Fail("cannot write standard output");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Fail("usage: segue_pass_renderer PLUGIN < cases > frames");
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) Fail(std::string("cannot load ") + argv[1] + ": " + dlerror());
    const auto count = reinterpret_cast<GetTransCountProc>(dlsym(library, "GetTransCount"));
    const auto info = reinterpret_cast<GetTransInfoProc>(dlsym(library, "GetTransInfo"));
    if (count == nullptr || info == nullptr) Fail(std::string(argv[1]) + " lacks the entry points");

    for (;;) {
        int32_t header[6];
        if (!Read(header, sizeof header, true)) break;
        const int32_t index = header[0], width = header[1], height = header[2], pitchY = header[3],
                      pitchUV = header[4], frames = header[5];
        if (index < 0 || index >= count() || width < 1 || height < 1 || pitchY < width ||
            pitchUV < (width + 1) / 2 || frames < 1)
            Fail("a case out of the plug-in's contract");
        double duration = 0;
        Read(&duration, sizeof duration);
        std::vector<double> positions(static_cast<std::size_t>(frames));
        Read(positions.data(), positions.size() * sizeof(double));
        const std::size_t frameBytes = segue_test::PackedFrameBytes(height, pitchY, pitchUV);
        std::vector<uint8_t> a(frameBytes), b(frameBytes), d(frameBytes);
        Read(a.data(), frameBytes);
        Read(b.data(), frameBytes);
        Read(d.data(), frameBytes);
        TransFrame fa = segue_test::PackedFrame(a.data(), width, height, pitchY, pitchUV);
        TransFrame fb = segue_test::PackedFrame(b.data(), width, height, pitchY, pitchUV);
        TransFrame fd = segue_test::PackedFrame(d.data(), width, height, pitchY, pitchUV);
        const TransRenderProc render = info(index)->render;
        // A fresh thread's random sequence, as a pass has.
        std::thread pass([&] {
            for (const double position : positions) {
                TransParams params;
                std::memset(&params, 0, sizeof params);
                params.duration = duration;
                params.position = position;
                render(&fd, &fa, &fb, &params);
                Write(&params.position, sizeof params.position);
                Write(d.data(), frameBytes);
            }
        });
        pass.join();
    }
    if (std::fflush(stdout) != 0) Fail("cannot write standard output");
    dlclose(library);
    return 0;
}
