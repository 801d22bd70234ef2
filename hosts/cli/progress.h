// A progress bar on standard error, drawn only when that is a terminal.
#ifndef SEGUE_HOSTS_CLI_PROGRESS_H
#define SEGUE_HOSTS_CLI_PROGRESS_H

#include <string>

namespace segue_host {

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
    // Draws the bar again after another line was written.
    void Redraw();

private:
    void Draw();

    std::string label_;
    int total_;
    int done_ = 0;
    bool active_;
    int lastDrawn_ = -1;
};

// One line "segue: warning: TEXT" on standard error, on a line of its own
// when a progress bar is being drawn.
void Warn(const std::string& text);

}  // namespace segue_host

#endif
