/*
 * Gives trace tests a child process to run in, a private temporary directory and a reader for the
 * log that the recorder library appends there. Constructing a TraceDirectory saves the
 * temporary-directory variables and points them at its own subdirectory; Install then puts a
 * library there, and ReadLog turns the record into counts, calls and events. The object has to
 * exist before the first trace message, because the library is looked for once per process. Its
 * variables, and with them the whole process, are shared state, so tests do this work inside
 * InChildProcess. Windows and POSIX differ only behind the helper functions.
 */
#include "support/trace_directory.h"

#ifdef _WIN32
#include <windows.h>
// <windows.h> would rename ours to CopyFileA.
#undef CopyFile
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#include "support/test_frames.h"

namespace segue_test {

namespace {

#ifdef _WIN32

// The tests' paths are all ASCII.
std::wstring WidePath(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// GetTempPathW consults TMP before TEMP, so both are set and saved together.
const char* const kTemporaryVariables[] = {"TMP", "TEMP"};

// A new directory in the temporary-files directory of the process.
std::string MakePrivateDirectory() {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    // On success the length leaves out the terminator; a larger value is the room needed, and base
    // then holds no usable path.
    if (length == 0 || length > MAX_PATH) {
        ADD_FAILURE() << "GetTempPathW failed";
        return {};
    }
    // GetTempPathW ends its result in a backslash, so the name follows without a separator.
    const std::string prefix = std::string(base, base + length) + "segue-trace-" + std::to_string(GetCurrentProcessId());
    // The process id keeps parallel runs apart, and the counter steps past directories that
    // already exist. Any other error would come back for the next name too, so it ends the loop.
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string candidate = prefix + "-" + std::to_string(n);
        if (CreateDirectoryW(WidePath(candidate).c_str(), nullptr)) return candidate;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    ADD_FAILURE() << "CreateDirectoryW failed with error " << GetLastError();
    return {};
}

#else

const char* const kTemporaryVariables[] = {"TMPDIR"};

std::string MakePrivateDirectory() {
    const char* base = std::getenv("TMPDIR");
    // A relative or unset TMPDIR falls back to /tmp, which keeps root_ valid if a test changes its
    // working directory.
    std::string pattern = (base != nullptr && base[0] == '/' ? std::string(base) : std::string("/tmp")) +
                          "/segue-trace-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return {};
    }
    return pattern;
}

#endif

}  // namespace

#ifdef _WIN32

std::optional<std::string> ReadVariable(const char* name) {
    const std::wstring wide = WidePath(name);
    wchar_t value[32768];
    // A length of 0 means either unset or set to nothing. Clearing the last error first keeps a
    // stale ERROR_ENVVAR_NOT_FOUND from turning an empty variable into an unset one.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), value, sizeof value / sizeof value[0]);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string(value, value + length);
}

void WriteVariable(const char* name, const std::optional<std::string>& value) {
    // A null value deletes the variable. The temporary wide strings live until the call has
    // returned.
    SetEnvironmentVariableW(WidePath(name).c_str(), value ? WidePath(*value).c_str() : nullptr);
}

#else

std::optional<std::string> ReadVariable(const char* name) {
    const char* value = std::getenv(name);
    // The value is copied, since a later setenv may invalidate the pointer from getenv.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void WriteVariable(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

#endif

void InChildProcess(const std::function<void()>& body) {
    // "threadsafe" starts the child as a new run of this binary, so it has a
    // trace sink that has not yet been used. On Windows every death test
    // runs that way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The verdict rests on the exit code. A collected failure exits with 1, and death by a signal,
    // such as the one from alarm, is no exit at all, so both fail the calling test.
    EXPECT_EXIT(
        {
            // A child does not print its own failures, so they are collected
            // and written to its standard output, which it shares with the
            // parent (its error output is not shown under Wine).
#ifndef _WIN32
            // A hang, such as an open that waits, ends the child instead.
            alarm(60);
#endif
            ::testing::TestPartResultArray results;
            {
                const ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            bool failed = false;
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& result = results.GetTestPartResult(i);
                // Fatal and non-fatal failures both count; successes and skips do not.
                if (!result.failed()) continue;
                failed = true;
                std::printf("%s:%d: Failure in the child process\n%s\n",
                            result.file_name() != nullptr ? result.file_name() : "?", result.line_number(),
                            result.message());
            }
            std::fflush(stdout);
            std::exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

void UseTemporaryDirectory(const std::string& directory) {
    for (const char* name : kTemporaryVariables) WriteVariable(name, directory);
}

void MakeDirectory(const std::string& path) {
#ifdef _WIN32
    EXPECT_TRUE(CreateDirectoryW(WidePath(path).c_str(), nullptr)) << path << ": error " << GetLastError();
#else
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
#endif
}

TraceDirectory::TraceDirectory() {
    // ScopedVariable can be neither copied nor moved; a deque builds it in place and never
    // relocates it, as a vector would have to.
    for (const char* name : kTemporaryVariables) saved_.emplace_back(name);
    // Made while the variables still hold their old values, so the root lies in the outer
    // temporary directory. If this fails, the variables stay as they were.
    root_ = MakePrivateDirectory();
    if (root_.empty()) return;
    tmpdir_ = root_ + kPathSeparator + "tmp";
    MakeDirectory(tmpdir_);
    UseTemporaryDirectory(tmpdir_);
}

// The variables are restored after this body, when saved_ is destroyed, and so also on the early
// return.
TraceDirectory::~TraceDirectory() {
    if (root_.empty()) return;
    // A trace library that is still loaded may keep its file; the rest goes.
    std::error_code ignored;
    // The overload with an error code reports failure without throwing a filesystem error out of
    // the destructor.
    std::filesystem::remove_all(root_, ignored);
}

void CopyFile(const char* from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing flushes the last bytes, so a failed write shows in the check below. An empty source
    // fails there too, because inserting no characters sets failbit.
    out.close();
    ASSERT_TRUE(out) << to;
#ifdef _WIN32
    (void)mode;
#else
    // chmod, not the creation mode, so that the umask plays no part.
    ASSERT_EQ(chmod(to.c_str(), mode), 0) << to;
#endif
}

void TraceDirectory::Install(const char* built, mode_t mode) const { CopyFile(built, TraceFile(), mode); }

TraceLog TraceDirectory::ReadLog(const std::string& directory) const {
    // A missing log reads as no bytes and gives an empty TraceLog, which is how tests see that
    // nothing was loaded.
    std::ifstream in((directory.empty() ? tmpdir_ : directory) + kPathSeparator + "quillon.log", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TraceLog log;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t space = bytes.find_first_of(" \n", at);
        const std::string word = bytes.substr(at, space - at);
        log.events.push_back(word);
        if (word == "call") {
            // The text is cut by its length, as it may itself hold newlines or colons. In "call 1
            // 0 0 0 3:abc\n" the colon is at 14, the text at 15 to 17, and the next record starts
            // at 14 + 1 + 3 + 1 = 19.
            const std::size_t colon = bytes.find(':', space);
            std::istringstream header(bytes.substr(space, colon - space));
            TraceCall call{};
            std::size_t length = 0;
            header >> call.kind >> call.reserved1 >> call.reserved2 >> call.reserved3 >> length;
            call.text = bytes.substr(colon + 1, length);
            log.calls.push_back(call);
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
#ifdef _WIN32
    return GetModuleHandleW(WidePath(path).c_str()) != nullptr;
#else
    // RTLD_NOLOAD gives a handle only for a library already loaded, but that handle adds a
    // reference, which dlclose has to drop again or the library would stay loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
#endif
}

double RenderDropBounceFrame(const LoadedPlugin& plugin, int32_t width, int32_t height, double duration,
                             double position) {
    const TransInfo* info = nullptr;
    for (int32_t i = 0; i < plugin.getTransCount(); ++i) {
        const TransInfo* row = plugin.getTransInfo(i);
        if (std::u16string(row->name) == u"drop_bounce") info = row;
    }
    if (info == nullptr) {
        ADD_FAILURE() << "no drop_bounce in the table";
        return 0;
    }
    // A fixed seed makes the pictures the same in every run.
    std::mt19937 rng(7);
    const Geometry geometry{width, height, 0, 0};
    TestFrame a(geometry, rng), b(geometry, rng), dst(geometry, rng);
    TransParams params = MakeParams(duration, position);
    info->render(dst.get(), a.get(), b.get(), &params);
    EXPECT_EQ(dst.DamagedGuard(), "");
    return params.position;
}

}  // namespace segue_test
