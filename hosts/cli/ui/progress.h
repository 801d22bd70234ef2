// A progress bar on standard error, drawn only when that is a terminal.
#ifndef SEGUE_HOSTS_CLI_UI_PROGRESS_H
#define SEGUE_HOSTS_CLI_UI_PROGRESS_H

#include <chrono>
#include <string>

#include "hosts/cli/ui/messages.h"

namespace segue_host::cli {

// "label [####......] done/total", then an estimate of the time left once
// there is enough to go by, fitted to the terminal's width. Used on one
// thread; drawn as the status line of messages.h, below any warning.
class Progress {
public:
    // `enabled` false (--quiet) or a standard error that is not a terminal
    // draw nothing.
    Progress(std::string label, int total, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Advance();
    // Ends the bar's line; called by the destructor if not before.
    void Done();

private:
    void Draw();

    std::string label_;
    int total_;
    int done_ = 0;
    bool active_;
    int lastDrawn_ = -1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastTime_ = start_;
};

// "1:05 left" for seconds still to go after `done` of `total` took
// `elapsed` seconds; "" until there is a frame and half a second to go by.
std::string TimeLeft(double elapsed, int done, int total);

}  // namespace segue_host::cli

#endif
