// Outputs appear whole or not at all: everything is written to a temporary
// file beside the final one and renamed into place once it is complete.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_OUTPUT_FILE_H
#define SEGUE_HOSTS_CLI_OUTPUT_OUTPUT_FILE_H

#include <string>
#include <vector>

namespace segue_host::cli {

// Throws HostError unless `path` can be written now: its folder exists and
// takes a new file, it is not a folder, it does not exist or `overwrite` is
// set, no other run is writing it (unless `overwrite` is set), and it is
// none of `inputs` (the same file by device and inode, with or without
// `overwrite`). "-" is standard output, checked against the inputs only.
//
// A file's name is claimed for this run from then on, so that a second run
// writing the same output without `overwrite` fails at its start rather
// than after all its work. The claim is a lock on a hidden empty file
// beside the output (".NAME.lock"), which the system lets go when the
// process ends however it ends; it is removed once the output is in place,
// or by ReleaseOutputClaims.
void CheckOutputPath(const std::string& path, bool overwrite, const std::vector<std::string>& inputs = {});

// Lets go of the claims of the outputs not written (a run that failed);
// called on the way out.
void ReleaseOutputClaims();

class TempOutput {
public:
    TempOutput(const std::string& finalPath, bool overwrite);
    // Removes the temporary file unless Commit() succeeded.
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const std::string& tempPath() const { return tempPath_; }
    // The open descriptor of the temporary file; TempOutput closes it.
    int fd() const { return fd_; }
    // Hands the descriptor over to the caller, who closes it.
    int ReleaseFd();

    // Syncs the finished file to its disk and moves it into place, then
    // syncs the folder so that the name lasts too; throws HostError if it
    // can't, if a signal has come, or if the output appeared meanwhile and
    // may not be overwritten.
    void Commit();

private:
    std::string finalPath_;
    std::string tempPath_;
    bool overwrite_;
    int fd_ = -1;
    bool committed_ = false;
};

// Writes `bytes` to `path` through a TempOutput.
void WriteFileAtomically(const std::string& path, const std::string& bytes, bool overwrite);

}  // namespace segue_host::cli

#endif
