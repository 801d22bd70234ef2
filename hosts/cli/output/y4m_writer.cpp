/*
 * Writes pictures as a Y4M stream, to standard output or to a temporary file that Finish() moves
 * into place. The stream header goes out once, ahead of the first frame, and both forms of Write
 * end in the same writev loop. Finish() comes last: for a file, its Commit() ends the use of the
 * descriptor.
 */
#include "hosts/cli/output/y4m_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/cli/ui/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

// 1920x1080 at 30000/1001 with square samples gives "YUV4MPEG2 W1920 H1080 F30000:1001 Ip A1:1
// C420jpeg".
std::string Y4mHeader(int width, int height, AVRational fps, AVRational sampleAspect) {
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" + std::to_string(fps.num) +
           ":" + std::to_string(fps.den) + " Ip A" + std::to_string(sampleAspect.num) + ":" +
           std::to_string(sampleAspect.den) + " C420jpeg\n";
}

Y4mWriter::Y4mWriter(const OutputTarget& output, const VideoFormat& format, bool overwrite)
    : name_(output.name), format_(format) {
    if (output.path == "-") {
        if (isatty(STDOUT_FILENO)) throw HostError("standard output is a terminal: redirect it, or name an output file");
        fd_ = STDOUT_FILENO;
    } else {
        file_ = std::make_unique<TempOutput>(output.path, overwrite);
        // The descriptor is only borrowed: file_ owns and closes it.
        fd_ = file_->fd();
    }
}

void Y4mWriter::WriteAll(const std::string& bytes) {
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    WriteAll(&part, 1);
}

// Writes the parts straight from where they lie, without gathering them
// into one buffer first; `parts` is used up on the way.
void Y4mWriter::WriteAll(iovec* parts, int count) {
    while (count > 0) {
        // writev may take fewer bytes than offered, so the loop goes on from where it stopped.
        ssize_t written = writev(fd_, parts, count);
        if (written < 0 && errno == EINTR) {
            ThrowIfInterrupted();
            continue;
        }
        if (written < 0 || (written == 0 && parts[0].iov_len > 0))
            throw HostError("cannot write " + name_ + ": " + std::strerror(errno));
        auto done = static_cast<std::size_t>(written);
        // With parts of 10 and 20 bytes and 15 written, the first is dropped, leaving done at 5,
        // and the second then starts 5 bytes in with 15 to go. Empty parts are dropped here too,
        // so they cannot stall the loop.
        while (count > 0 && done >= parts[0].iov_len) {
            done -= parts[0].iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts[0].iov_base = static_cast<char*>(parts[0].iov_base) + done;
            parts[0].iov_len -= done;
        }
    }
}

void Y4mWriter::Write(const Picture& picture) {
    // The header fixes one size for the whole stream, and readers find each frame by that size.
    if (picture.width() != format_.width || picture.height() != format_.height)
        throw HostError("internal error: Y4M frame of the wrong size");
    buffer_.clear();
    if (!headerWritten_) {
        buffer_ = Y4mHeader(format_.width, format_.height, format_.fps, format_.sampleAspect);
        headerWritten_ = true;
    }
    buffer_ += "FRAME\n";
    // A Y4M frame is the packed planes one after another: a picture whose
    // rows are packed goes out as it lies.
    if (picture.pitchY() == picture.width() && picture.pitchUV() == picture.chromaWidth()) {
        const auto lumaSize = static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height());
        const auto chromaSize =
            static_cast<std::size_t>(picture.chromaWidth()) * static_cast<std::size_t>(picture.chromaHeight());
        iovec parts[4] = {{buffer_.data(), buffer_.size()},
                          {const_cast<uint8_t*>(picture.Y(0)), lumaSize},
                          {const_cast<uint8_t*>(picture.U(0)), chromaSize},
                          {const_cast<uint8_t*>(picture.V(0)), chromaSize}};
        WriteAll(parts, 4);
        return;
    }
    // Rows with padding are copied without it, in the order Y, U, V.
    for (int row = 0; row < picture.height(); ++row)
        buffer_.append(reinterpret_cast<const char*>(picture.Y(row)), picture.width());
    for (int row = 0; row < picture.chromaHeight(); ++row)
        buffer_.append(reinterpret_cast<const char*>(picture.U(row)), picture.chromaWidth());
    for (int row = 0; row < picture.chromaHeight(); ++row)
        buffer_.append(reinterpret_cast<const char*>(picture.V(row)), picture.chromaWidth());
    WriteAll(buffer_);
}

void Y4mWriter::Finish() {
    // With no frames written, the output is still a valid stream header rather than an empty file.
    if (!headerWritten_) {
        WriteAll(Y4mHeader(format_.width, format_.height, format_.fps, format_.sampleAspect));
        headerWritten_ = true;
    }
    if (file_) file_->Commit();
}

}  // namespace segue_host::cli
