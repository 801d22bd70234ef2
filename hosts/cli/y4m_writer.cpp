/*
 * Writes pictures as a Y4M stream to standard output or to a temporary file. The header goes out
 * once, ahead of the first frame or from Finish if there was none, and each frame is gathered in
 * one buffer that WriteAll pushes to the descriptor. Finish must come last, since it alone commits
 * the file.
 */
#include "hosts/cli/y4m_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/cli/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host {

// 640x360 at 30000/1001 with square samples gives "YUV4MPEG2 W640 H360 F30000:1001 Ip A1:1
// C420jpeg".
std::string Y4mHeader(int width, int height, AVRational fps, AVRational sampleAspect) {
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" + std::to_string(fps.num) +
           ":" + std::to_string(fps.den) + " Ip A" + std::to_string(sampleAspect.num) + ":" +
           std::to_string(sampleAspect.den) + " C420jpeg\n";
}

Y4mWriter::Y4mWriter(const std::string& path, const VideoFormat& format, bool overwrite) : format_(format) {
    if (path == "-") {
        if (isatty(STDOUT_FILENO)) throw HostError("standard output is a terminal: redirect it, or name an output file");
        name_ = "standard output";
        // file_ stays null here, which later makes Finish skip the sync and the commit.
        fd_ = STDOUT_FILENO;
    } else {
        name_ = path;
        file_ = std::make_unique<TempOutput>(path, overwrite);
        fd_ = file_->fd();
    }
}

// A pipe may take only part of the bytes, so the loop resumes at `done`. EINTR alone is no
// failure: the write is repeated unless an interrupt was requested.
void Y4mWriter::WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            ThrowIfInterrupted();
            continue;
        }
        if (written <= 0) throw HostError("cannot write " + name_ + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(written);
    }
}

void Y4mWriter::Write(const Picture& picture) {
    if (picture.width() != format_.width || picture.height() != format_.height)
        throw HostError("internal error: Y4M frame of the wrong size");
    buffer_.clear();
    if (!headerWritten_) {
        buffer_ = Y4mHeader(format_.width, format_.height, format_.fps, format_.sampleAspect);
        headerWritten_ = true;
    }
    buffer_ += "FRAME\n";
    // Rows are appended at their visible width, so pitch padding would never reach the stream.
    for (int row = 0; row < picture.height(); ++row)
        buffer_.append(reinterpret_cast<const char*>(picture.Y(row)), picture.width());
    for (int row = 0; row < picture.chromaHeight(); ++row)
        buffer_.append(reinterpret_cast<const char*>(picture.U(row)), picture.chromaWidth());
    for (int row = 0; row < picture.chromaHeight(); ++row)
        buffer_.append(reinterpret_cast<const char*>(picture.V(row)), picture.chromaWidth());
    WriteAll(buffer_);
}

void Y4mWriter::Finish() {
    if (!headerWritten_) {
        WriteAll(Y4mHeader(format_.width, format_.height, format_.fps, format_.sampleAspect));
        headerWritten_ = true;
    }
    if (file_) {
        // EINVAL means the descriptor does not support syncing, which is no write error. Syncing
        // before Commit lets a late disk error surface while the output is still uncommitted.
        if (fsync(fd_) != 0 && errno != EINVAL) throw HostError("cannot write " + name_ + ": " + std::strerror(errno));
        file_->Commit();
    }
}

}  // namespace segue_host
