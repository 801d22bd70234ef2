// A private folder for one test's or one suite's files. POSIX only.
#ifndef SEGUE_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define SEGUE_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <filesystem>
#include <string>

namespace segue_test {

// A new folder /tmp/PREFIX-XXXXXX, removed with everything in it when the
// object goes. Throws std::system_error when it cannot be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace segue_test

#endif
