// Runs a real program as a user would, with no shell in between, and
// collects what it wrote. POSIX only.
#ifndef SEGUE_TESTS_SUPPORT_RUN_PROGRAM_H
#define SEGUE_TESTS_SUPPORT_RUN_PROGRAM_H

#include <map>
#include <string>
#include <vector>

namespace segue_test {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    int signal = 0;   // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// A program started and not yet waited for.
struct StartedProgram {
    int pid = -1;
    std::string scratch;  // holds its standard output and error
};

// Starts argv[0] (a path) with standard input from /dev/null and no core
// files. `environment` sets variables on top of the test's own; an empty
// value removes one.
StartedProgram StartProgram(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment = {});

// Waits for a started program and collects what it wrote.
RunResult FinishProgram(StartedProgram& program);

// StartProgram, then FinishProgram.
RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});

// Runs argv[0] with standard input, output and error on a new
// pseudo-terminal of `columns` columns and 24 rows, its session's
// controlling terminal, and collects what it drew there in `out` (the
// terminal shows each newline as "\r\n"); `err` holds only a failure to
// open the terminal. COLUMNS is removed unless `environment` sets it.
RunResult RunOnTerminal(const std::vector<std::string>& argv, int columns,
                        const std::map<std::string, std::string>& environment = {});

std::string ReadFile(const std::string& path);

}  // namespace segue_test

#endif
