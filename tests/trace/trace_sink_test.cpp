// The trace sink: it looks for "Quillon.Dll" once per process, at the first
// message, hands every non-empty message to its entry point and releases it
// when the plug-in is unloaded. Every case runs in a child process of its own
// with a private temporary-files directory, and drives the real plug-in where
// it can.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// <windows.h> would rename segue_test::CopyFile to CopyFileA.
#undef CopyFile
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/plugin_loader.h"
#include "support/trace_directory.h"
#include "trace/trace_platform.h"
#include "trace/trace_sink.h"

namespace {

using segue_test::InChildProcess;
using segue_test::IsLoaded;
using segue_test::kPathSeparator;
using segue_test::kRecordsLookups;
using segue_test::LoadedPlugin;
using segue_test::RenderDropBounceFrame;
using segue_test::TraceCall;
using segue_test::TraceDirectory;
using segue_test::TraceLog;

// The narrow text expected for one frame of the drop: depth 120 at height 480 gives "pos = 120,
// height = 480" and a CR LF.
std::string DropMessage(int depth, int height) {
    return "pos = " + std::to_string(depth) + ", height = " + std::to_string(height) + "\r\n";
}

void ExpectCall(const TraceCall& call, const std::string& text) {
    EXPECT_EQ(call.kind, 1);
    EXPECT_EQ(call.reserved1, 0);
    EXPECT_EQ(call.reserved2, 0);
    EXPECT_EQ(call.reserved3, 0);
    EXPECT_EQ(call.text, text);
}

// Widens character by character, which is right for ASCII paths only.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The events of the test trace library, less the lookups where it cannot see
// them.
std::vector<std::string> Events(std::vector<std::string> events) {
    // Expected lists are written once with their lookups and pass through here: {"load", "lookup",
    // "call"} becomes {"load", "call"} where lookups leave no record.
    if (!kRecordsLookups) events.erase(std::remove(events.begin(), events.end(), "lookup"), events.end());
    return events;
}

// A page that faults on any access: formatting a "%ls" argument that points
// there would crash the child.
const wchar_t* UnreadableText() {
#ifdef _WIN32
    // The page is never released; the child's exit takes it away.
    void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    EXPECT_NE(page, nullptr);
#else
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not a null pointer.
    EXPECT_NE(page, MAP_FAILED);
#endif
    return static_cast<const wchar_t*>(page);
}

TEST(TraceSink, AbsentLibraryLoadsNothingAndFormatsNothing) {
    InChildProcess([] {
        TraceDirectory dir;
        // An entry point visible to every module must not be taken for the
        // missing library's.
        const std::string elsewhere = dir.root() + kPathSeparator + "global.Dll";
        // The copy goes in the root, not in the temporary directory, so the file the sink looks
        // for is still absent.
        segue_test::CopyFile(QUILLON_RECORDER_PATH, elsewhere, 0755);
#ifdef _WIN32
        const HMODULE global = LoadLibraryW(Wide(elsewhere).c_str());
#else
        // RTLD_GLOBAL opens its symbols to lookups that name no particular library, the kind that
        // could find this copy by mistake.
        void* global = dlopen(elsewhere.c_str(), RTLD_NOW | RTLD_GLOBAL);
#endif
        ASSERT_NE(global, nullptr);

        const wchar_t* unreadable = UnreadableText();
        // Sent twice: the first message makes the search, the second meets its remembered result.
        // Neither may touch the argument.
        segue::TraceMessage(L"%ls", unreadable);
        segue::TraceMessage(L"%ls", unreadable);
        EXPECT_EQ(segue::GetTraceEntry(), nullptr);

        // Held in an optional so that reset can unload the plug-in in the middle of the body.
        std::optional<LoadedPlugin> plugin(std::in_place);
        ASSERT_TRUE(plugin->loaded()) << plugin->error();
        RenderDropBounceFrame(*plugin, 4, 4, 1, 0.5);
        RenderDropBounceFrame(*plugin, 4, 4, 1, 0.5);
        plugin.reset();
        EXPECT_FALSE(IsLoaded(SEGUE_PLUGIN_PATH));
        // The one load is this test's own, recorded when it opened the global copy. A call in the
        // record would mean that the sink had reached that copy.
        EXPECT_EQ(dir.ReadLog().events, (std::vector<std::string>{"load"}));
#ifdef _WIN32
        // Released after the record was checked, so its own unload is not part of what was
        // compared.
        FreeLibrary(global);
#else
        dlclose(global);
#endif
    });
}

TEST(TraceSink, LibraryWithoutEntryStaysLoadedUntilThePlugInIsUnloaded) {
    InChildProcess([] {
        TraceDirectory dir;
        // This build of the library has no FerruleTraceProc, but its constructor and destructor
        // still write records.
        dir.Install(QUILLON_NO_ENTRY_PATH);
        std::optional<LoadedPlugin> plugin(std::in_place);
        ASSERT_TRUE(plugin->loaded()) << plugin->error();
        // Loading the plug-in looks for nothing yet.
        EXPECT_FALSE(IsLoaded(dir.TraceFile()));

        RenderDropBounceFrame(*plugin, 4, 4, 1, 0.5);
        RenderDropBounceFrame(*plugin, 4, 4, 1, 0.7);
        EXPECT_TRUE(IsLoaded(dir.TraceFile()));
        // Two renders and a single load: finding no entry point neither releases the library nor
        // starts another search.
        EXPECT_EQ(dir.ReadLog().events, (std::vector<std::string>{"load"}));

        plugin.reset();
        EXPECT_FALSE(IsLoaded(SEGUE_PLUGIN_PATH));
        EXPECT_FALSE(IsLoaded(dir.TraceFile()));
        // The unload comes only once the plug-in has gone, which shows that the plug-in held the
        // library until then.
        EXPECT_EQ(dir.ReadLog().events, (std::vector<std::string>{"load", "unload"}));
    });
}

TEST(TraceSink, EachMessageIsOneCallBeforeTheRenderReturns) {
    InChildProcess([] {
        TraceDirectory dir;
        dir.Install();
        std::optional<LoadedPlugin> plugin(std::in_place);
        ASSERT_TRUE(plugin->loaded()) << plugin->error();
        // Loading the plug-in alone must leave no record; the first message comes from the first
        // render.
        EXPECT_TRUE(dir.ReadLog().events.empty());

        struct Frame {
            double position;
            int depth;
        };
        // Depths are rows out of 480, so 120 is a quarter and 480 the whole height. The last frame
        // repeats an earlier position after the drop was complete, to show that the text follows
        // the position and not the frames before it.
        const Frame frames[] = {{0.0, 0}, {0.2, 120}, {0.6, 420}, {1.0, 480}, {0.2, 120}};
        std::size_t sent = 0;
        for (const Frame& frame : frames) {
            RenderDropBounceFrame(*plugin, 2, 480, 1.0, frame.position);
            ++sent;
            // The record is read again after every frame. A message that was queued or sent late
            // would leave the count one short here.
            const TraceLog log = dir.ReadLog();
            // An ASSERT, because back() below needs at least one call.
            ASSERT_EQ(log.calls.size(), sent) << frame.position;
            ExpectCall(log.calls.back(), DropMessage(frame.depth, 480));
        }
        EXPECT_TRUE(IsLoaded(dir.TraceFile()));

        plugin.reset();
        EXPECT_FALSE(IsLoaded(dir.TraceFile()));
        const TraceLog log = dir.ReadLog();
        // Five frames give five calls but one load and one lookup: the entry point found first is
        // kept.
        EXPECT_EQ(log.events, Events({"load", "lookup", "call", "call", "call", "call", "call", "unload"}));
    });
}

TEST(TraceSink, FormatsTheDropMessageInto25Bytes) {
    InChildProcess([] {
        TraceDirectory dir;
        dir.Install();
        segue::TraceMessage(L"pos = %d, height = %d\r\n", 120, 480);
        const TraceLog log = dir.ReadLog();
        ASSERT_EQ(log.calls.size(), 1u);
        ExpectCall(log.calls[0], "pos = 120, height = 480\r\n");
        // 9 characters for "pos = 120", 2 for the comma and space, 12 for "height = 480" and 2 for
        // the line end make 25; the terminator is not counted.
        EXPECT_EQ(log.calls[0].text.size(), 25u);
    });
}

TEST(TraceSink, EmptyAndOverlongMessagesGiveNoCall) {
    InChildProcess([] {
        TraceDirectory dir;
        dir.Install();
        // Empty in two ways: the format itself, and a format whose result has no characters.
        segue::TraceMessage(L"");
        segue::TraceMessage(L"%ls", L"");
        // 511 characters fill the wide buffer; one more does not fit and the
        // message is dropped whole rather than cut.
        const std::wstring longest(511, L'x');
        segue::TraceMessage(L"%ls", (longest + L"y").c_str());
        // Sent after the message that was dropped, so it also shows that an overlong message does
        // not stop later ones.
        segue::TraceMessage(L"%ls", longest.c_str());
        const TraceLog log = dir.ReadLog();
        // One call out of four messages; the text below tells which one got through.
        ASSERT_EQ(log.calls.size(), 1u);
        ExpectCall(log.calls[0], std::string(511, 'x'));
    });
}

TEST(TraceSink, LibraryIsLookedForOnlyAtTheFirstMessage) {
    // Added after the first message: never loaded.
    InChildProcess([] {
        TraceDirectory dir;
        // Declared after dir and so destroyed first: the plug-in lets go of the library before the
        // directory is removed.
        LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        // The first message finds no file, and that result has to hold for the rest of the
        // process.
        RenderDropBounceFrame(plugin, 2, 2, 1, 1);
        dir.Install();
        RenderDropBounceFrame(plugin, 2, 2, 1, 1);
        EXPECT_FALSE(IsLoaded(dir.TraceFile()));
        EXPECT_TRUE(dir.ReadLog().events.empty());
    });
    // Removed after the first message: still delivering.
    InChildProcess([] {
        TraceDirectory dir;
        dir.Install();
        LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        RenderDropBounceFrame(plugin, 2, 2, 1, 1);
        // Moved away rather than deleted: Windows keeps the file of a loaded
        // DLL from being deleted.
        const std::string moved = dir.root() + kPathSeparator + "moved.Dll";
        // The new place is under the same root, so a plain rename is enough, and the loaded
        // library stays mapped.
        ASSERT_EQ(std::rename(dir.TraceFile().c_str(), moved.c_str()), 0);
        // Position 0 differs from the first render's 1, so the second call can be told apart by
        // its depth of 0.
        RenderDropBounceFrame(plugin, 2, 2, 1, 0);
        const TraceLog log = dir.ReadLog();
        ASSERT_EQ(log.calls.size(), 2u);
        ExpectCall(log.calls[1], DropMessage(0, 2));
    });
}

TEST(TraceSink, ConcurrentFirstMessagesLoadAndLookUpOnce) {
    InChildProcess([] {
        TraceDirectory dir;
        dir.Install();
        std::optional<LoadedPlugin> plugin(std::in_place);
        ASSERT_TRUE(plugin->loaded()) << plugin->error();

        constexpr int kThreads = 32;
        // A starting gate: each thread counts itself in and spins until all 32 have arrived, so
        // that their first messages come as close together as possible.
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                RenderDropBounceFrame(*plugin, 2, 480, 1.0, 0.2);
            });
        }
        // Every render must be over before the record is read and the plug-in unloaded.
        for (std::thread& thread : threads) thread.join();

        TraceLog log = dir.ReadLog();
        EXPECT_EQ(log.loads, 1);
        EXPECT_EQ(log.lookups, kRecordsLookups ? 1 : 0);
        // No message may be lost while another thread is still loading the library: 32 threads, 32
        // calls. They all carry the same text, so their order does not matter.
        ASSERT_EQ(log.calls.size(), static_cast<std::size_t>(kThreads));
        for (const TraceCall& call : log.calls) ExpectCall(call, DropMessage(120, 480));

        // One release undoes every load: the sink opened it only once.
        plugin.reset();
        EXPECT_FALSE(IsLoaded(dir.TraceFile()));
        EXPECT_EQ(dir.ReadLog().unloads, 1);
    });
}

#ifndef _WIN32
// Plants the file some way and checks that rendering does not load it.
void ExpectNotLoaded(const std::function<void(const TraceDirectory&)>& plant) {
    InChildProcess([&] {
        TraceDirectory dir;
        // Runs in the child, after the directory exists and before the first message. An ASSERT
        // that fails in plant returns from plant alone, but the recorded failure still fails the
        // child.
        plant(dir);
        LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        RenderDropBounceFrame(plugin, 2, 2, 1, 1);
        EXPECT_EQ(dir.ReadLog().loads, 0);
        // Asks the platform layer directly as well, so the refusal is shown to come from the check
        // of the file and not just from the search for it.
        EXPECT_EQ(segue::trace_platform::LoadLibraryFile(Wide(dir.TraceFile()).c_str()), nullptr);
    });
}

TEST(TraceSink, FilesOthersCouldHavePlantedAreNotLoaded) {
    // 0775 lets the group write to the file and 0757 lets everyone else; each case adds one write
    // bit to the 0755 that loads.
    ExpectNotLoaded([](const TraceDirectory& dir) { dir.Install(QUILLON_RECORDER_PATH, 0775); });
    ExpectNotLoaded([](const TraceDirectory& dir) { dir.Install(QUILLON_RECORDER_PATH, 0757); });
    ExpectNotLoaded([](const TraceDirectory& dir) {
        const std::string target = dir.root() + "/target.Dll";
        // The target is a proper file with mode 0755, so the symbolic link is the only reason to
        // refuse it.
        segue_test::CopyFile(QUILLON_RECORDER_PATH, target, 0755);
        ASSERT_EQ(symlink(target.c_str(), dir.TraceFile().c_str()), 0);
    });
    // Opening a FIFO for reading would wait for a writer.
    ExpectNotLoaded([](const TraceDirectory& dir) { ASSERT_EQ(mkfifo(dir.TraceFile().c_str(), 0600), 0); });
    ExpectNotLoaded([](const TraceDirectory& dir) { ASSERT_EQ(mkdir(dir.TraceFile().c_str(), 0700), 0); });
}

TEST(TraceSink, FileOfAnotherUserIsNotLoaded) {
    // Changing a file's owner needs root, so other users skip the test instead of failing it.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    ExpectNotLoaded([](const TraceDirectory& dir) {
        // The mode is one that loads in other tests, which leaves the owner as the only
        // difference.
        dir.Install(QUILLON_RECORDER_PATH, 0755);
        ASSERT_EQ(chown(dir.TraceFile().c_str(), 65534, 65534), 0);
    });
}

#endif

TEST(TraceSink, SafeFileLoadsThroughThePlatformLayer) {
    // The control for the cases above: the same check passes a proper file.
    InChildProcess([] {
        TraceDirectory dir;
        dir.Install(QUILLON_RECORDER_PATH, 0700);
        void* library = segue::trace_platform::LoadLibraryFile(Wide(dir.TraceFile()).c_str());
        ASSERT_NE(library, nullptr);
        EXPECT_TRUE(IsLoaded(dir.TraceFile()));
        EXPECT_NE(segue::trace_platform::FindProcedure(library, "FerruleTraceProc"), nullptr);
        EXPECT_EQ(segue::trace_platform::FindProcedure(library, "NoSuchProc"), nullptr);
        // A null library must give null, not a search through everything that is loaded.
        EXPECT_EQ(segue::trace_platform::FindProcedure(nullptr, "FerruleTraceProc"), nullptr);
        // This was the only reference, so releasing it unloads the library.
        segue::trace_platform::ReleaseLibrary(library);
        EXPECT_FALSE(IsLoaded(dir.TraceFile()));
    });
}

// Loads from a temporary directory whose path, with its separator, has
// `length` characters.
void RenderWithDirectoryOfLength(std::size_t length, bool expectLoaded) {
    InChildProcess([=] {
        TraceDirectory dir;
        // The root and the separator after it.
        const std::size_t prefix = dir.root().size() + 1;
        // Leaves at least two characters for the name of the subdirectory, so the subtraction
        // below cannot wrap around.
        ASSERT_LT(prefix + 2, length) << "temporary directory too deep for this test";
        // With a root of 25 characters and a length of 248, prefix is 26 and the name gets 221
        // letters: 25 + 1 + 221 + 1 = 248, the last 1 being the separator that follows.
        const std::string deep = dir.root() + kPathSeparator + std::string(length - prefix - 1, 'd');
        segue_test::MakeDirectory(deep);
        segue_test::CopyFile(QUILLON_RECORDER_PATH, deep + kPathSeparator + "Quillon.Dll", 0755);
        // Must come before the first render, which fixes where the library is looked for. The
        // recorder writes its log here too, hence ReadLog(deep).
        segue_test::UseTemporaryDirectory(deep);
        LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        RenderDropBounceFrame(plugin, 2, 2, 1, 1);
        EXPECT_EQ(dir.ReadLog(deep).calls.size(), expectLoaded ? 1u : 0u) << length;
    });
}

TEST(TraceSink, PathMustFitIn260WideCharacters) {
    // Directory, "Quillon.Dll" and the terminator: 248 + 11 + 1 = 260.
    RenderWithDirectoryOfLength(248, true);
    // One character more needs 249 + 11 + 1 = 261, so the library is not loaded although the file
    // is there.
    RenderWithDirectoryOfLength(249, false);
}

#ifndef _WIN32
TEST(TraceSink, RelativeTmpdirIsNotUsed) {
    InChildProcess([] {
        TraceDirectory dir;
        // From this working directory "relative" names a real directory with a loadable library in
        // it. Without that, finding nothing loaded would prove nothing.
        ASSERT_EQ(chdir(dir.tmpdir().c_str()), 0);
        ASSERT_EQ(mkdir("relative", 0700), 0);
        segue_test::CopyFile(QUILLON_RECORDER_PATH, "relative/Quillon.Dll", 0755);
        setenv("TMPDIR", "relative", 1);
        segue::TraceMessage(L"x");
        EXPECT_FALSE(IsLoaded(dir.tmpdir() + "/relative/Quillon.Dll"));
    });
}

TEST(TracePlatform, TemporaryDirectoryIsAbsoluteTmpdirOrTmpWithSeparator) {
    // This test changes TMPDIR in the test process itself, not in a child, so later tests depend
    // on its being restored.
    const segue_test::ScopedVariable restore("TMPDIR");
    struct Case {
        const char* tmpdir;  // null: unset
        // Counted in wide characters, with room for the terminator included.
        std::size_t capacity;
        bool ok;
        std::wstring expected;
    };
    const std::string longest = "/" + std::string(256, 'a');  // 257 characters
    const std::string longestSlash = longest + "/";
    // 257 + 2 = 259 characters, which leaves no room for the terminator in 259.
    const std::string tooLong = longest + "a/";
    const std::wstring longestWide = std::wstring(longest.begin(), longest.end()) + L"/";
    // The cases point into the strings above, which have to outlive the loop.
    const Case cases[] = {
        {nullptr, 259, true, L"/tmp/"},
        {"", 259, true, L"/tmp/"},
        {"relative/dir", 259, true, L"/tmp/"},
        {"/var/spool", 259, true, L"/var/spool/"},
        {"/var/spool/", 259, true, L"/var/spool/"},
        {"/", 259, true, L"/"},
        // 257 characters, the separator and the terminator fill 259 exactly.
        {longest.c_str(), 259, true, longestWide},
        {longest.c_str(), 258, false, L""},
        {longestSlash.c_str(), 259, true, longestWide},
        {tooLong.c_str(), 259, false, L""},
    };
    for (const Case& c : cases) {
        if (c.tmpdir == nullptr)
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", c.tmpdir, 1);
        // Eight marked characters beyond the stated capacity show any write past the end.
        std::vector<wchar_t> buffer(c.capacity + 8, L'#');
        const bool ok = segue::trace_platform::TempDirectory(buffer.data(), c.capacity);
        EXPECT_EQ(ok, c.ok) << (c.tmpdir ? c.tmpdir : "(unset)");
        // The contents of the buffer are checked on success only; after a failure just the result
        // and the marks count.
        if (ok) {
            EXPECT_EQ(std::wstring(buffer.data()), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
        }
        for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], L'#') << "written past the end";
    }
}
#else
TEST(TracePlatform, TemporaryDirectoryFollowsTmpAndEndsInASeparator) {
    struct Case {
        std::wstring tmp;
        std::size_t capacity;
        bool ok;
        std::wstring expected;
    };
    // 3 characters of drive and backslash plus 254 letters make 257.
    const std::wstring longest = L"C:\\" + std::wstring(254, L'a');  // 257 characters
    const Case cases[] = {
        {L"C:\\segue-temp", 259, true, L"C:\\segue-temp\\"},
        {L"C:\\segue-temp\\", 259, true, L"C:\\segue-temp\\"},
        // 257 characters, the separator and the terminator fill 259 exactly.
        {longest, 259, true, longest + L"\\"},
        {longest + L"\\", 259, true, longest + L"\\"},
        // A path that does not fit is not found, rather than found empty.
        {longest, 258, false, L""},
        {longest + L"a", 259, false, L""},
    };
    // Only TMP is changed, so only TMP needs to be put back.
    const segue_test::ScopedVariable restore("TMP");
    for (const Case& c : cases) {
        SetEnvironmentVariableW(L"TMP", c.tmp.c_str());
        std::vector<wchar_t> buffer(c.capacity + 8, L'#');
        const bool ok = segue::trace_platform::TempDirectory(buffer.data(), c.capacity);
        EXPECT_EQ(ok, c.ok) << c.tmp.size() << " characters, room for " << c.capacity;
        if (ok) {
            EXPECT_TRUE(std::wstring(buffer.data()) == c.expected) << c.tmp.size() << " characters";
        }
        // Checked after failures as well, since a path that does not fit is the likeliest to run
        // over the end.
        for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], L'#') << "written past the end";
    }
}
#endif

}  // namespace
