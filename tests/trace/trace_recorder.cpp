/*
 * Lets a test run its body in a child process under a private TMPDIR, plant a library there and
 * read back what that library recorded. TraceDirectory keeps the old TMPDIR, makes a root with a
 * tmp subdirectory and points TMPDIR at it; Install and ReadLog work in that subdirectory. It must
 * be constructed before the first trace message, since the library is looked for once per process.
 */
#include "trace/trace_recorder.h"

#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "support/test_frames.h"

namespace segue_test {

void InChildProcess(const std::function<void()>& body) {
    // "threadsafe" starts the child as a new run of this binary, so it has a
    // trace sink that has not yet been used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // HasFailure also sees an ASSERT that made body return early, so the child exits with 1 for it
    // and the parent's test fails.
    EXPECT_EXIT(
        {
            // A hang, such as an open that waits, ends the child instead.
            alarm(60);
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TraceDirectory::TraceDirectory() {
    const char* base = std::getenv("TMPDIR");
    hadTmpdir_ = base != nullptr;
    // Copied now, because the setenv below may invalidate base.
    if (hadTmpdir_) previousTmpdir_ = base;
    std::string pattern = (base != nullptr && base[0] == '/' ? std::string(base) : std::string("/tmp")) +
                          "/segue-trace-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        // TMPDIR has not been touched yet, and the empty root_ tells the destructor that there is
        // nothing to delete.
        return;
    }
    root_ = pattern;
    tmpdir_ = root_ + "/tmp";
    if (mkdir(tmpdir_.c_str(), 0700) != 0) ADD_FAILURE() << "mkdir: " << std::strerror(errno);
    setenv("TMPDIR", tmpdir_.c_str(), 1);
}

TraceDirectory::~TraceDirectory() {
    // An unset TMPDIR is unset again rather than left empty.
    if (hadTmpdir_)
        setenv("TMPDIR", previousTmpdir_.c_str(), 1);
    else
        unsetenv("TMPDIR");
    if (root_.empty()) return;
    // FTW_DEPTH visits a directory after its contents, so remove finds it empty. FTW_PHYS does not
    // follow symbolic links, so a link goes and its target is left to its own visit. A non-zero
    // result from remove stops the walk.
    nftw(
        root_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void CopyFile(const char* from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closed before the check so that an error in the final flush is seen.
    out.close();
    ASSERT_TRUE(out) << to;
    // chmod, not the creation mode, so that the umask plays no part.
    ASSERT_EQ(chmod(to.c_str(), mode), 0) << to;
}

void TraceDirectory::Install(const char* built, mode_t mode) const { CopyFile(built, TraceFile(), mode); }

TraceLog TraceDirectory::ReadLog(const std::string& directory) const {
    std::ifstream in((directory.empty() ? tmpdir_ : directory) + "/quillon.log", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TraceLog log;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t space = bytes.find_first_of(" \n", at);
        const std::string word = bytes.substr(at, space - at);
        log.events.push_back(word);
        if (word == "call") {
            const std::size_t colon = bytes.find(':', space);
            std::istringstream header(bytes.substr(space, colon - space));
            TraceCall call{};
            std::size_t length = 0;
            header >> call.kind >> call.reserved1 >> call.reserved2 >> call.reserved3 >> length;
            call.text = bytes.substr(colon + 1, length);
            log.calls.push_back(call);
            // Skips the colon, the text and the closing newline. For "call 1 0 0 0 25:" the colon
            // is at 15, so the next record starts at 15 + 1 + 25 + 1 = 42, whatever line ends the
            // text holds.
            at = colon + 1 + length + 1;
            continue;
        }
        if (word == "load") ++log.loads;
        if (word == "lookup") ++log.lookups;
        if (word == "unload") ++log.unloads;
        at = space == std::string::npos ? bytes.size() : space + 1;
    }
    return log;
}

bool IsLoaded(const std::string& path) {
    // Finds the library only if it is already loaded; the reference this takes is given back at
    // once, so asking does not keep it loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

double RenderDropBounceFrame(const LoadedPlugin& plugin, int32_t width, int32_t height, double duration,
                             double position) {
    const TransInfo* info = nullptr;
    for (int32_t i = 0; i < plugin.getTransCount(); ++i) {
        const TransInfo* row = plugin.getTransInfo(i);
        if (std::u16string(row->name) == u"drop_bounce") info = row;
    }
    // The failure is recorded here because the 0 returned could also be a real position.
    if (info == nullptr) {
        ADD_FAILURE() << "no drop_bounce in the table";
        return 0;
    }
    std::mt19937 rng(7);
    const Geometry geometry{width, height, 0, 0};
    TestFrame a(geometry, rng), b(geometry, rng), dst(geometry, rng);
    TransParams params = MakeParams(duration, position);
    info->render(dst.get(), a.get(), b.get(), &params);
    EXPECT_EQ(dst.DamagedGuard(), "");
    return params.position;
}

}  // namespace segue_test
