/*
 * Runs a child through fork and execv with its output going to files in a new folder under /tmp,
 * so a talkative child cannot stall on a full pipe. Starting returns without waiting; finishing
 * waits, reads both files, deletes them and resets the record, so finishing the same record again
 * gives a default result.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace segue_test {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

StartedProgram StartProgram(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment) {
    StartedProgram program;
    char scratch[] = "/tmp/segue-run-XXXXXX";
    // The empty scratch path tells FinishProgram that nothing was started.
    if (mkdtemp(scratch) == nullptr) return program;
    program.scratch = scratch;
    const std::string outPath = program.scratch + "/stdout";
    const std::string errPath = program.scratch + "/stderr";
    pid_t child = fork();
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        for (const auto& [name, value] : environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // A failed fork stores -1 here; FinishProgram then skips the wait but still removes the
    // folder.
    program.pid = child;
    return program;
}

RunResult FinishProgram(StartedProgram& program) {
    RunResult result;
    if (program.scratch.empty()) return result;
    const std::string outPath = program.scratch + "/stdout";
    const std::string errPath = program.scratch + "/stderr";
    int status = 0;
    if (program.pid > 0 && waitpid(program.pid, &status, 0) == program.pid) {
        // An exit code of 3 gives status 3 and signal 0; death by signal 11 gives status 139 and
        // signal 11.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
    }
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    // rmdir needs an empty folder, so both files are unlinked first.
    rmdir(program.scratch.c_str());
    program = StartedProgram{};
    return result;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
    StartedProgram program = StartProgram(argv, environment);
    return FinishProgram(program);
}

}  // namespace segue_test
