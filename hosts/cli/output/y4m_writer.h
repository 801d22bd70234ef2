// YUV4MPEG2 output: the rendered samples as they are, 4:2:0, no compression.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_Y4M_WRITER_H
#define SEGUE_HOSTS_CLI_OUTPUT_Y4M_WRITER_H

#include <sys/uio.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/cli/output/output_file.h"
#include "hosts/cli/output/output_target.h"
#include "hosts/cli/output/video_writer.h"

namespace segue_host::cli {

class Y4mWriter : public VideoWriter {
public:
    // To a file through a temporary, or to standard output for "-".
    Y4mWriter(const OutputTarget& output, const VideoFormat& format, bool overwrite);
    void Write(const Picture& picture) override;
    void Finish() override;

private:
    void WriteAll(const std::string& bytes);
    void WriteAll(iovec* parts, int count);

    std::string name_;
    VideoFormat format_;
    std::unique_ptr<TempOutput> file_;
    int fd_ = -1;
    bool headerWritten_ = false;
    std::string buffer_;
};

// The stream header line, "YUV4MPEG2 W.. H.. F..:.. Ip A..:.. C420jpeg\n".
std::string Y4mHeader(int width, int height, AVRational fps, AVRational sampleAspect = AVRational{1, 1});

}  // namespace segue_host::cli

#endif
