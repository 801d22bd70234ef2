// The one kind of failure a host of the plug-in reports: a message for the
// user. The command line shows it as one line with exit status 2; the
// adapters hand it to their framework's own error path.
#ifndef SEGUE_HOSTS_COMMON_HOST_ERROR_H
#define SEGUE_HOSTS_COMMON_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace segue_host {

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace segue_host

#endif
