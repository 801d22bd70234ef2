#include "hosts/cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/cli/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string OutputExtension(const std::string& path) {
    std::string base = BaseName(path);
    std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = base.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

void CheckOutputPath(const std::string& path, bool overwrite) {
    if (path.empty() || path.back() == '/') throw HostError("output '" + path + "' is not a file name");
    struct stat info;
    std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw HostError("cannot write " + path + ": folder " + folder + " does not exist");
    if (lstat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw HostError("cannot write " + path + ": it is a folder");
        if (!overwrite) throw HostError(path + " already exists (use -y to overwrite it)");
    }
}

TempOutput::TempOutput(const std::string& finalPath, bool overwrite) : finalPath_(finalPath), overwrite_(overwrite) {
    CheckOutputPath(finalPath, overwrite);
    // Same folder, so the final rename never crosses file systems; the
    // extension stays last for tools that look at it.
    std::string base = BaseName(finalPath);
    std::string pattern = FolderOf(finalPath) + "/." + base + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) throw HostError("cannot write " + finalPath + ": " + std::strerror(errno));
    tempPath_ = buffer.data();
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
