/*
 * Runs child programs and collects their exit status, signal and output, either through files in a
 * scratch directory or through a pseudo-terminal. StartProgram returns while the child runs, and
 * FinishProgram must follow to wait for it, read the files and remove the directory. RunOnTerminal
 * does the whole cycle itself.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace segue_test {

namespace {

// The child's side of every start, once its standard streams are in place:
// no core files, the environment's changes, then argv[0] itself.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const auto& [name, value] : environment) {
        // An empty value removes the variable, so an empty string cannot be passed on.
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves alone the exit handlers and unflushed stdio
    // buffers copied from the parent.
    _exit(127);
}

}  // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Output goes to files, not pipes, so a child that prints a lot does not block while nobody reads.
// On failure to make the directory, `scratch` stays empty, which FinishProgram checks.
StartedProgram StartProgram(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment) {
    StartedProgram program;
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char scratch[] = "/tmp/segue-run-XXXXXX";
    if (mkdtemp(scratch) == nullptr) return program;
    program.scratch = scratch;
    const std::string outPath = program.scratch + "/stdout";
    const std::string errPath = program.scratch + "/stderr";
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        ExecChild(argv, environment);
    }
    program.pid = child;
    return program;
}

RunResult FinishProgram(StartedProgram& program) {
    RunResult result;
    if (program.scratch.empty()) return result;
    const std::string outPath = program.scratch + "/stdout";
    const std::string errPath = program.scratch + "/stderr";
    int status = 0;
    // A failed fork leaves pid at -1, which waitpid would take as "any child"; the directory is
    // still removed below.
    if (program.pid > 0 && waitpid(program.pid, &status, 0) == program.pid) {
        // A child killed by signal 11 gives status 139 and signal 11; one that exits with 3 gives
        // 3 and 0.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
    }
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    rmdir(program.scratch.c_str());
    // Clearing the record makes a second call return at once with a default result.
    program = StartedProgram{};
    return result;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
    StartedProgram program = StartProgram(argv, environment);
    return FinishProgram(program);
}

RunResult RunOnTerminal(const std::vector<std::string>& argv, int columns,
                        const std::map<std::string, std::string>& environment) {
    RunResult result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        result.err = std::string("no pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) close(master);
        return result;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    const std::string terminal = ptsname(master);
    // The terminal's own size, not a COLUMNS inherited from the test's.
    std::map<std::string, std::string> childEnvironment = {{"COLUMNS", ""}};
    // Applied after the default, so a caller can still set COLUMNS itself.
    for (const auto& [name, value] : environment) childEnvironment[name] = value;
    const pid_t child = fork();
    if (child == 0) {
        // A new session has no controlling terminal, so the terminal opened next can become the
        // child's.
        setsid();
        const int slave = open(terminal.c_str(), O_RDWR);
        // The size is set before the program starts, so its first query already sees it.
        if (slave < 0 || ioctl(slave, TIOCSWINSZ, &size) != 0) _exit(127);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        ExecChild(argv, childEnvironment);
    }
    // Output is drained before waiting: a child blocked on a full terminal buffer would never
    // exit.
    char buffer[4096];
    ssize_t got = 0;
    // Reading ends with EIO once the child and its threads are gone.
    while ((got = read(master, buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    close(master);
    return result;
}

}  // namespace segue_test
