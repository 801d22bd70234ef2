// The one kind of failure the host reports: a message for the user, shown
// as one line on standard error, and exit status 2.
#ifndef SEGUE_HOST_HOST_ERROR_H
#define SEGUE_HOST_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace segue_host {

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// Set from the SIGINT/SIGTERM handler; long loops poll it so that temporary
// outputs are removed on the way out instead of being left behind.
bool InterruptRequested();
void ThrowIfInterrupted();
void InstallInterruptHandlers();

}  // namespace segue_host

#endif
