// segue: renders the transitions of a plug-in between real clips.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hosts/cli/edit/commands.h"
#include "hosts/cli/demo/demo.h"
#include "hosts/cli/edit/frame_format.h"
#include "hosts/cli/ffmpeg_util.h"
#include "hosts/cli/ui/interrupt.h"
#include "hosts/cli/edit/join.h"
#include "hosts/cli/output/output_file.h"
#include "hosts/cli/output/output_target.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

// The options' ranges. Their upper bounds lie far past any real use and
// keep frame counts, frame indexes and the grid of a sheet well within int.
constexpr double kMaxDuration = 3600.0;  // seconds: an hour
constexpr double kMaxStart = 1e6;        // seconds into a clip: eleven days
constexpr double kMaxStill = 86400.0;    // seconds: a day
// One frame every 100 seconds. The bound is above zero, so --fps 0 is refused before anything
// divides by the rate.
constexpr double kMinFps = 0.01;
constexpr int kMaxThreads = 256;  // of --jobs and --threads: more than any machine's cores
// Bounds both the frames of a sheet and its columns.
constexpr int kMaxSheetFrames = 1000;

// Prints the message to stderr as a single line and returns 2, the status of a failed run, so that
// callers can write return Fail(...). Line breaks inside a message, such as one quoted from an
// argument, become spaces so that one failure stays one line.
int Fail(const std::string& message) {
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "segue: %s\n", line.c_str());
    return 2;
}

// The outputs are complete or removed by now: a caught signal ends the
// process as it would have without the clean-up.
int Finish(int status) {
    // Flushed first because death by a signal, or the _exit behind it, skips the usual flush of
    // stdio buffers. Claims are released before DieOfCaughtSignal for the same reason: that call
    // does not return once a signal was caught.
    std::fflush(stdout);
    ReleaseOutputClaims();
    DieOfCaughtSignal();
    return status;
}

// The whole text as a plain decimal number (no sign, space or hex), within
// [least, most]; `above` excludes `least` itself.
CLI::Validator Number(double least, double most, bool above, bool whole, const char* name) {
    // Six significant digits, without trailing zeros: 0.01 stays 0.01, 86400 stays 86400, and
    // 1000000 reads 1e+06.
    auto shown = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    // Number(0, 3600, true, false, ...) words it as "must be a number above 0 and at most 3600".
    std::string range = (above ? "above " : "from ") + shown(least) + (above ? " and at most " : " to ") + shown(most);
    std::string wanted = std::string("must be ") + (whole ? "a whole number " : "a number ") + range;
    // CLI11 takes an empty string as acceptance and anything else as the error text. The lambda
    // copies its captures, since the validator is used during parsing, long after this function
    // has returned.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            // The characters are checked before strtod, which by itself accepts leading spaces, a
            // sign, hex, "inf" and "nan". Whole numbers allow digits alone, so 4.0 and 1e2 are
            // refused for them.
            bool digits = !text.empty();
            for (char c : text)
                if (!((c >= '0' && c <= '9') || (!whole && (c == '.' || c == 'e' || c == 'E' || c == '-'))))
                    digits = false;
            // A minus has to pass the loop for exponents such as 1e-3; the test of the first
            // character then refuses -5 and e5. An empty text has already cleared digits, so
            // text[0] is not reached for it.
            if (!digits || ((text[0] < '0' || text[0] > '9') && text[0] != '.')) return wanted + ", not '" + text + "'";
            errno = 0;
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod must use up the whole text: 1.2.3 stops after 1.2 and is refused. errno
            // catches values out of double's range, such as 1e999.
            if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value) ||
                !(above ? value > least : value >= least) || !(value <= most))
                return wanted + ", not '" + text + "'";
            return {};
        },
        name);
}

// Shared by render and sheet. Parsing writes through the reference, so options has to outlive
// app.parse, and the values it holds now become the defaults shown in the help.
void AddClipOptions(CLI::App* command, ClipOptions& options, const char* outputHelp) {
    command->add_option("TRANSITION", options.transition, "Transition name or index (see 'segue list')")
        ->required();
    command->add_option("FROM", options.from, "Outgoing clip: any video or still image FFmpeg reads")->required();
    command->add_option("TO", options.to, "Incoming clip")->required();
    command->add_option("-o,--output", options.output, outputHelp)->required();
    command->add_option("--duration", options.duration, "Length of the transition in seconds")
        ->default_val(options.duration)
        ->check(Number(0.0, kMaxDuration, true, false, "SECONDS"));
    // No check is attached: the size is passed on as typed, and a malformed one is not a parse
    // error.
    command->add_option("--size", options.size, "Frame size WxH (default: the first clip's; the second is scaled)");
    command->add_option("--start", options.start, "Seconds into each clip where the transition starts")
        ->default_val(options.start)
        ->check(Number(0.0, kMaxStart, false, false, "SECONDS"));
}

// The options every command takes, before or after its name, so that each
// command's --help lists them.
void AddCommonOptions(CLI::App* command, CommonOptions& common) {
    // Called for the app and again for each command with the same struct, so an option lands in
    // the same field whichever side of the command's name it stands on.
    command->add_option("--plugin", common.plugin,
                        "Transition plug-in to load (default: $SEGUE_PLUGIN, else libsegue.so beside segue or in "
                        "its installed folder)");
    command->add_flag("-q,--quiet", common.quiet, "No progress bar or messages (warnings about damaged clips remain)");
    command->add_flag("-v,--verbose", common.verbose,
                      "Tell each clip's filter graph, as ffmpeg -vf takes it, to reproduce its frames");
    // Jobs start at 1, while --threads below also takes 0, which leaves the choice to FFmpeg.
    command->add_option("-j,--jobs", common.jobs, "Render on N threads; frame i always on thread i mod N")
        ->default_val(common.jobs)
        ->check(Number(1, kMaxThreads, false, true, "N"));
    command->add_option("--threads", common.threads,
                        "Threads of each decoder and encoder (default 0: FFmpeg's choice, about one per core)")
        ->default_val(common.threads)
        ->check(Number(0, kMaxThreads, false, true, "N"));
    command->add_flag("-y,--overwrite", common.overwrite, "Overwrite existing outputs");
}

// Counts the fewest single-character insertions, deletions and replacements that turn a into b,
// keeping one row of the table instead of all of it. "rendr" to "render" is 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Turning an empty prefix of a into the first j characters of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The previous row's value one column to the left, saved because the loop overwrites the
        // row in place.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // On the right, row[j] still belongs to the previous row (drop a character of a) and
            // row[j - 1] already to this one (insert a character of b); diagonal is a match or a
            // replacement.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// CLI11 takes an unknown command for a stray argument and an option of a
// command given before it for an unknown one; this names both plainly.
// Returns "" when the words before the command are fine.
std::string ExplainCommandLine(const CLI::App& app, int argc, char** argv) {
    std::vector<std::string> commands;
    // With an empty filter CLI11 lists every registered command; the overload without an argument
    // gives the parsed ones, and nothing is parsed yet.
    for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
    // Reads "the commands are list, render, sheet, join and demo", in the order of registration.
    std::string known = "the commands are";
    for (std::size_t i = 0; i < commands.size(); ++i)
        known += (i == 0 ? " " : i + 1 == commands.size() ? " and " : ", ") + commands[i];
    std::string named;  // the first command word anywhere, if any
    for (int i = 1; i < argc && named.empty(); ++i)
        if (std::find(commands.begin(), commands.end(), argv[i]) != commands.end()) named = argv[i];
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") return {};
        // A lone "-" is not an option here and is treated as a command word.
        if (word.size() > 1 && word[0] == '-') {
            const std::string name = word.substr(0, word.find('='));
            // Help and version are left to CLI11. They must return before the skipping of global
            // options below, or "segue --help" would run out of words and be told that no command
            // was given.
            if (name == "-h" || name == "--help" || name == "--help-all" || name == "--version") return {};
            const CLI::Option* global = nullptr;
            try {
                global = app.get_option_no_throw(name);
            } catch (...) {
            }
            if (global != nullptr) {
                // An option that takes a value also uses up the next word: in "--jobs 4 render"
                // the 4 is skipped, not taken for a command. In "--jobs=4" the value is in the
                // same word.
                if (global->get_items_expected_min() > 0 && word.find('=') == std::string::npos) ++i;
                continue;
            }
            // Several commands may share the option. The first that has it is the owner unless the
            // command named on the line has it too: "segue --fps 30 join" finds render first, then
            // settles on join.
            std::string owner;
            for (const CLI::App* command : app.get_subcommands({}))
                if (command->get_option_no_throw(name) != nullptr && (owner.empty() || command->get_name() == named))
                    owner = command->get_name();
            // Left for CLI11 to parse or report: options that no command has, and joined short
            // forms such as -j4, which do not match by name.
            if (owner.empty()) return {};
            return name + " is an option of '" + owner + "': give it after the command, as in 'segue " + owner +
                   " ... " + name + "'";
        }
        // From the first command word on, the line is CLI11's to judge.
        if (std::find(commands.begin(), commands.end(), word) != commands.end()) return {};
        std::string nearest;
        // Starting at 3 limits suggestions to one or two edits: "rendr" suggests render, "foo"
        // suggests nothing. Equal distances keep the command registered first.
        std::size_t best = 3;
        for (const std::string& command : commands) {
            std::size_t distance = EditDistance(word, command);
            if (distance < best) {
                best = distance;
                nearest = command;
            }
        }
        return "unknown command '" + word + "'" + (nearest.empty() ? "" : " (did you mean '" + nearest + "'?)") + "; " +
               known;
    }
    return "no command given; " + known;
}

}  // namespace

// Binds the options to local structs, checks the order of words, parses, then runs the chosen
// command. The structs stay in this scope because CLI11 holds references to them until parsing is
// done.
int Main(int argc, char** argv) {
    CLI::App app{"segue: renders video transitions from a plug-in between clips.", "segue"};
    app.set_version_flag("--version", std::string("segue ") + SEGUE_VERSION);
    app.require_subcommand(1);
    // Set before the commands are added, since each inherits the setting when it is created.
    // Options a command does not know are then passed up to the app.
    app.fallthrough();

    CommonOptions common;
    AddCommonOptions(&app, common);

    CLI::App* list = app.add_subcommand("list", "Print the plug-in's type and its transitions");
    AddCommonOptions(list, common);

    ClipOptions render;
    CLI::App* renderCommand = app.add_subcommand("render", "Render a transition from one clip to another");
    AddCommonOptions(renderCommand, common);
    AddClipOptions(renderCommand, render,
                   "Output: .y4m (lossless), .mp4, .mkv, .mov, .webm, .png (animated), .gif, or - for Y4M on stdout");
    // The default depends on the clips, so it is told in the help text instead of being set by
    // default_val; the same goes for other options below that name a default without one.
    renderCommand->add_option("--fps", render.fps, "Frames per second (default: the first clip's, else 25)")
        ->check(Number(kMinFps, kMaxFps, false, false, "FPS"));

    SheetOptions sheet;
    CLI::App* sheetCommand = app.add_subcommand("sheet", "Write a contact sheet of frames spread over a transition");
    AddCommonOptions(sheetCommand, common);
    AddClipOptions(sheetCommand, sheet.clip, "Output .png file");
    sheetCommand->add_option("--frames", sheet.frames, "Number of frames on the sheet")
        ->default_val(sheet.frames)
        ->check(Number(2, kMaxSheetFrames, false, true, "N"));
    // Checked on its own, not against --frames: 10 columns for 4 frames pass the parser.
    sheetCommand->add_option("--cols", sheet.columns, "Columns of the grid (default: near-square)")
        ->check(Number(1, kMaxSheetFrames, false, true, "N"));

    JoinOptions join;
    CLI::App* joinCommand =
        app.add_subcommand("join", "Join clips into one edit, a transition at each cut, the sound cross-faded");
    AddCommonOptions(joinCommand, common);
    // The -1 means no upper limit.
    joinCommand->add_option("CLIPS", join.clips, "Two or more clips: videos or still images FFmpeg reads")
        ->required()
        ->expected(2, -1);
    joinCommand->add_option("-o,--output", join.output, "Output: .mp4, .mkv, .mov, .webm (with sound), .y4m or - (without)")
        ->required();
    joinCommand->add_option("--transition", join.transitions,
                            "NAME[,NAME...]: one per cut; a shorter list repeats its last name")
        ->default_val(join.transitions);
    joinCommand->add_option("--duration", join.duration, "Length of each transition in seconds")
        ->default_val(join.duration)
        ->check(Number(0.0, kMaxDuration, true, false, "SECONDS"));
    joinCommand->add_option("--still", join.still, "Seconds a still image lasts as a clip")
        ->default_val(join.still)
        ->check(Number(0.0, kMaxStill, true, false, "SECONDS"));
    joinCommand->add_option("--fps", join.fps, "Frames per second (default: the first video clip's, else 25)")
        ->check(Number(kMinFps, kMaxFps, false, false, "FPS"));
    joinCommand->add_option("--size", join.size,
                            "Frame size WxH (default: the first clip's; others fit inside, centred on black)");
    // The option itself is kept so that its count can be read after parsing.
    CLI::Option* audioCurve =
        joinCommand->add_option("--audio-curve", join.audioCurve, "Sound cross-fade: equal-power or linear")
            ->default_val(join.audioCurve)
            ->check(CLI::IsMember({"equal-power", "linear"}));
    joinCommand->add_option("--encoder", join.encoder,
                            "Video encoder, e.g. libx264, libvpx-vp9, ffv1 (default: libx264 for .mp4/.mkv/.mov, "
                            "libvpx-vp9 for .webm; the sound is AAC, Opus for .webm, FLAC beside lossless video)");
    joinCommand->add_option("--crf", join.crf,
                            "Constant quality, lower is better, in the encoder's range (0 to 51 for libx264, 0 to "
                            "63 for libvpx-vp9; default: 18 for libx264, 30 for libvpx-vp9: visually clean at a "
                            "moderate size)")
        ->check(Number(0, kMaxCrf, false, true, "N"));
    // The names come from the shared array, so a preset added there is accepted here as well.
    joinCommand->add_option("--preset", join.preset,
                            "libx264's or libx265's speed against size, fastest first (default: medium)")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kX26xPresets), std::end(kX26xPresets))));

    std::string demoFolder = "demo";
    CLI::App* demo = app.add_subcommand("demo", "Render every transition between two built-in clips, with a web page");
    demo->add_option("-o,--output", demoFolder, "Folder for the outputs")->default_val(demoFolder);
    AddCommonOptions(demo, common);

    // Has to run before app.parse, whose own error would otherwise be reported first. An empty
    // answer means that CLI11 judges the line.
    const std::string explained = ExplainCommandLine(app, argc, argv);
    if (!explained.empty()) return Fail(explained + " (see 'segue --help')");

    // CLI11 derives its help and version exceptions from ParseError, so they are caught before it;
    // otherwise a request for help would be reported as a failure. These early returns skip
    // Finish, as no handler is installed and no command has run.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Fail(std::string(e.what()) + " (see 'segue --help')");
    }

    // join.audioCurve holds equal-power both by default and when it is typed; the count tells the
    // two apart, 0 against 1 or more.
    join.audioCurveGiven = audioCurve->count() > 0;

    // Installed before a command runs, so that a signal sets a flag instead of ending the process
    // at once. Code that polls the flag throws HostError, and unwinding to the handlers below
    // destroys local objects on the way.
    InstallInterruptHandlers();
    ConfigureFfmpegLogging();
    try {
        // require_subcommand(1) has made sure that exactly one of these was parsed.
        if (list->parsed()) RunList(common);
        if (renderCommand->parsed()) RunRender(common, render);
        if (sheetCommand->parsed()) RunSheet(common, sheet);
        if (joinCommand->parsed()) RunJoin(common, join);
        if (demo->parsed()) RunDemo(common, demoFolder);
    } catch (const HostError& e) {
        // An interrupted run prints "segue: interrupted" here, but Finish then ends the process by
        // the signal, so the caller sees that instead of status 2.
        return Finish(Fail(e.what()));
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, to give a readable message in place of
        // the library's own text.
        return Finish(Fail("out of memory"));
    } catch (const std::exception& e) {
        return Finish(Fail(e.what()));
    }
    // Buffered output may meet a full disk or a closed pipe only at this flush. It is checked here
    // because Finish flushes without looking at the result, and lost output must not end in status
    // 0.
    if (std::fflush(stdout) != 0) return Finish(Fail("cannot write to standard output"));
    return Finish(0);
}

}  // namespace segue_host::cli

int main(int argc, char** argv) { return segue_host::cli::Main(argc, argv); }
