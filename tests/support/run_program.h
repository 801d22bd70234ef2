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

// Runs argv[0] (a path) with standard input from /dev/null. `environment`
// sets variables on top of the test's own; an empty value removes one.
RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});

std::string ReadFile(const std::string& path);

}  // namespace segue_test

#endif
