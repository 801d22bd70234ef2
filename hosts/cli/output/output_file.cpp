#include "hosts/cli/output/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "hosts/cli/ui/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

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

// The longest file name the folder takes.
std::size_t LongestName(const std::string& folder) {
    const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : 255;
}

// `name` cut to at most `room` bytes where a UTF-8 character starts.
std::string Cut(std::string name, std::size_t room) {
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

// ".NAME.XXXXXX" beside the final file, so the final rename never crosses
// file systems. A name too long for that keeps its first bytes.
std::string TempPattern(const std::string& finalPath) {
    const std::string folder = FolderOf(finalPath);
    const std::size_t most = LongestName(folder);
    const std::string name = Cut(fs::path(finalPath).filename().string(), most > 8 ? most - 8 : 1);
    return folder + "/." + name + ".XXXXXX";
}

// ".NAME.lock" beside the final file. A name too long for that keeps its
// first bytes and a hash of the whole, so that outputs whose names differ
// only near their ends have claims of their own.
std::string LockPath(const std::string& finalPath) {
    const std::string folder = FolderOf(finalPath);
    const std::string name = fs::path(finalPath).filename().string();
    const std::size_t most = LongestName(folder);
    constexpr std::size_t kAround = 6;  // "." and ".lock"
    if (name.size() + kAround <= most) return folder + "/." + name + ".lock";
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, ".%08x", static_cast<unsigned>(hash));
    constexpr std::size_t kHashed = kAround + 9;
    return folder + "/." + Cut(name, most > kHashed ? most - kHashed : 1) + hex + ".lock";
}

// The outputs this run has claimed, by path as given.
std::mutex g_claimsMutex;
std::map<std::string, std::pair<std::string, int>> g_claims;  // lock path, descriptor

// Taken now, held by this run already, held by another process, or none to
// be had (the file system takes no locks).
enum class Claim { kTaken, kHeld, kBusy, kNone };

// Takes the lock of `path`'s claim, or says that another process holds it.
Claim ClaimOutput(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_claimsMutex);
    if (g_claims.count(path) != 0) return Claim::kHeld;
    const std::string lockPath = LockPath(path);
    while (true) {
        // Read-only is enough for a lock, and opens another user's file in
        // a shared folder.
        const int fd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            // A folder that takes no new file is refused by the check that
            // follows, in its own words; a lock file this user may not open
            // is no claim to go by.
            if (errno == EACCES || errno == EPERM || errno == EROFS) return Claim::kNone;
            throw HostError("cannot write " + path + ": " + std::strerror(errno));
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) return Claim::kBusy;
            // File systems without locks: no claim, as before there were
            // claims; the final link still never replaces another's file.
            if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) {
                unlink(lockPath.c_str());
                return Claim::kNone;
            }
            throw HostError("cannot write " + path + ": " + std::strerror(error));
        }
        // The run that held the lock may have removed its file after this
        // one opened it: the lock counts only on the file of that name.
        struct stat locked;
        struct stat named;
        if (fstat(fd, &locked) == 0 && stat(lockPath.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            g_claims[path] = {lockPath, fd};
            return Claim::kTaken;
        }
        close(fd);
    }
}

// Removes the claim's file while still holding its lock, then lets go.
void ReleaseClaim(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_claimsMutex);
    auto found = g_claims.find(path);
    if (found == g_claims.end()) return;
    unlink(found->second.first.c_str());
    close(found->second.second);
    g_claims.erase(found);
}

// fsync on an open descriptor; EINVAL, ENOTSUP and EROFS are files that
// take no sync.
bool Synced(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS; }

// Writes a file's data and length to its disk, so that a name given to it
// afterwards never points to a file that a crash left empty or short;
// throws HostError naming `name` when the disk reports a failure.
void SyncToDisk(int fd, const std::string& name) {
    if (!Synced(fd)) throw HostError("cannot write " + name + ": " + std::strerror(errno));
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

// Throws HostError when the output, which exists, is one of the inputs.
void CheckNotAnInput(const std::string& path, bool exists, const struct stat& output,
                     const std::vector<std::string>& inputs) {
    if (!exists) return;
    for (const std::string& input : inputs) {
        struct stat info;
        if (stat(input.c_str(), &info) == 0 && info.st_dev == output.st_dev && info.st_ino == output.st_ino)
            throw HostError("cannot write " + (path == "-" ? std::string("standard output") : path) +
                            ": it is the input " + input);
    }
}


}  // namespace

void CheckOutputPath(const std::string& path, bool overwrite, const std::vector<std::string>& inputs) {
    struct stat output;
    bool exists = false;
    bool claimed = false;
    if (path == "-") {
        exists = fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
    } else {
        if (path.empty() || path.back() == '/') throw HostError("output '" + path + "' is not a file name");
        std::string folder = FolderOf(path);
        struct stat info;
        if (stat(folder.c_str(), &info) != 0) {
            if (errno == ENOENT) throw HostError("cannot write " + path + ": folder " + folder + " does not exist");
            // A path too long, a part that is a file, a folder not to be
            // entered: the system's own words.
            throw HostError("cannot write " + path + ": " + std::strerror(errno));
        }
        if (!S_ISDIR(info.st_mode)) throw HostError("cannot write " + path + ": " + folder + " is not a folder");
        if (lstat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) throw HostError("cannot write " + path + ": it is a folder");
            if (!overwrite) throw HostError(path + " already exists (use -y to overwrite it)");
        } else if (errno != ENOENT) {
            throw HostError("cannot write " + path + ": " + std::strerror(errno));
        }
        const Claim claim = ClaimOutput(path);
        // With -y the run overwrites whatever another leaves, as asked.
        if (claim == Claim::kBusy && !overwrite)
            throw HostError("cannot write " + path + ": another run of segue is writing it");
        claimed = claim == Claim::kTaken;
        // Taken just now: a run that held it may have finished meanwhile.
        if (claimed && !overwrite && lstat(path.c_str(), &info) == 0) {
            ReleaseClaim(path);
            throw HostError(path + " already exists (use -y to overwrite it)");
        }
        exists = stat(path.c_str(), &output) == 0;
    }
    try {
        CheckNotAnInput(path, exists, output, inputs);
        if (path == "-") return;
        // Only creating a file shows that the folder takes one (permissions,
        // read-only file systems, ACLs): a temporary one, removed at once.
        std::string probe;
        close(CreateTemp(path, probe));
        unlink(probe.c_str());
    } catch (...) {
        if (claimed) ReleaseClaim(path);
        throw;
    }
}

void ReleaseOutputClaims() {
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> guard(g_claimsMutex);
        for (const auto& claim : g_claims) paths.push_back(claim.first);
    }
    for (const std::string& path : paths) ReleaseClaim(path);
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
    ReleaseClaim(finalPath_);
}

int TempOutput::ReleaseFd() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void TempOutput::Commit() {
    // A signal that came during the last steps still cancels the output.
    ThrowIfInterrupted();
    // Writers that handed the descriptor over (FFmpeg opens the file by
    // name) have closed it: the file is opened again to sync it.
    if (fd_ < 0) {
        fd_ = open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw HostError("cannot write " + finalPath_ + ": " + std::strerror(errno));
    }
    SyncToDisk(fd_, finalPath_);
    const int status = close(fd_);
    fd_ = -1;
    if (status != 0) throw HostError("cannot write " + finalPath_ + ": " + std::strerror(errno));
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
    // The new name is an entry of the folder, lasting once the folder is
    // synced. The file is whole under its name already, so a folder that
    // takes no sync is let be.
    const int folder = open(FolderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        Synced(folder);
        close(folder);
    }
    ReleaseClaim(finalPath_);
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

}  // namespace segue_host::cli
