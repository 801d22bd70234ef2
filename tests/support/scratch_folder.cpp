/*
 * Creates a uniquely named folder with mkdtemp, which replaces the X characters in place, and
 * deletes the whole tree on destruction, ignoring filesystem errors.
 */
#include "support/scratch_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace segue_test {

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace segue_test
