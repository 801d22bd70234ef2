#include "hosts/cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hosts/cli/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

namespace fs = std::filesystem;

std::string FolderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// ".NAME.XXXXXX" beside the final file, so the final rename never crosses
// file systems. A name too long for that keeps its first bytes, cut where a
// UTF-8 character starts.
std::string TempPattern(const std::string& finalPath) {
    const std::string folder = FolderOf(finalPath);
    std::string name = fs::path(finalPath).filename().string();
    long most = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (most <= 0) most = 255;
    const std::size_t room = static_cast<std::size_t>(most) > 8 ? static_cast<std::size_t>(most) - 8 : 1;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return folder + "/." + name + ".XXXXXX";
}

// Creates the temporary file for `finalPath`; its name goes to `tempPath`.
int CreateTemp(const std::string& finalPath, std::string& tempPath) {
    std::string pattern = TempPattern(finalPath);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) throw HostError("cannot write " + finalPath + ": " + std::strerror(errno));
    tempPath = buffer.data();
    return fd;
}

}  // namespace

void CheckOutputPath(const std::string& path, bool overwrite, const std::vector<std::string>& inputs) {
    struct stat output;
    bool exists = false;
    if (path == "-") {
        exists = fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
    } else {
        if (path.empty() || path.back() == '/') throw HostError("output '" + path + "' is not a file name");
        std::string folder = FolderOf(path);
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw HostError("cannot write " + path + ": folder " + folder + " does not exist");
        if (lstat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) throw HostError("cannot write " + path + ": it is a folder");
            if (!overwrite) throw HostError(path + " already exists (use -y to overwrite it)");
        }
        exists = stat(path.c_str(), &output) == 0;
    }
    if (exists) {
        for (const std::string& input : inputs) {
            struct stat info;
            if (stat(input.c_str(), &info) == 0 && info.st_dev == output.st_dev && info.st_ino == output.st_ino)
                throw HostError("cannot write " + (path == "-" ? std::string("standard output") : path) +
                                ": it is the input " + input);
        }
    }
    if (path == "-") return;
    // Only creating a file shows that the folder takes one (permissions,
    // read-only file systems, ACLs): a temporary one, removed at once.
    std::string probe;
    close(CreateTemp(path, probe));
    unlink(probe.c_str());
}

TempOutput::TempOutput(const std::string& finalPath, bool overwrite) : finalPath_(finalPath), overwrite_(overwrite) {
    CheckOutputPath(finalPath, overwrite);
    fd_ = CreateTemp(finalPath, tempPath_);
    // mkstemp's 0600 would make outputs private; give them the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
}

TempOutput::~TempOutput() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
}

int TempOutput::ReleaseFd() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void TempOutput::Commit() {
    // A signal that came during the last steps still cancels the output.
    ThrowIfInterrupted();
    if (fd_ >= 0) {
        int status = close(fd_);
        fd_ = -1;
        if (status != 0) throw HostError("cannot write " + finalPath_ + ": " + std::strerror(errno));
    }
    if (overwrite_) {
        if (rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            throw HostError("cannot write " + finalPath_ + ": " + std::strerror(errno));
    } else {
        // link() fails if the name was taken since the check, so a file
        // that appeared meanwhile is never replaced.
        if (link(tempPath_.c_str(), finalPath_.c_str()) == 0) {
            unlink(tempPath_.c_str());
        } else if (errno == EEXIST) {
            throw HostError(finalPath_ + " already exists (use -y to overwrite it)");
        } else if (!Exists(finalPath_) && rename(tempPath_.c_str(), finalPath_.c_str()) == 0) {
            // File systems without hard links.
        } else {
            throw HostError("cannot write " + finalPath_ + ": " + std::strerror(errno));
        }
    }
    committed_ = true;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool overwrite) {
    TempOutput output(path, overwrite);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(output.fd(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            ThrowIfInterrupted();
            continue;
        }
        if (written <= 0) throw HostError("cannot write " + path + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(written);
    }
    output.Commit();
}

}  // namespace segue_host
