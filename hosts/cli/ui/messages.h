// Standard error's one owner while a run's threads work: warnings from any
// thread and the progress line of the main one are written under one lock,
// so that a warning never lands inside the line being drawn and the line
// is drawn again after it.
#ifndef SEGUE_HOSTS_CLI_UI_MESSAGES_H
#define SEGUE_HOSTS_CLI_UI_MESSAGES_H

#include <string>

namespace segue_host::cli {

// One line "segue: warning: TEXT" on standard error, on a line of its own
// when a status line is shown, which is then drawn again below it. Safe on
// any thread.
void Warn(const std::string& text);
// One line "segue: TEXT", placed as Warn places it (what --verbose tells).
void Note(const std::string& text);

// Draws `line` over the status line shown (padded with spaces over what a
// longer one left), or starts one; it stays open (no newline) and is
// redrawn after each warning.
void ShowStatus(const std::string& line);
// Ends the status line, if one is shown, with a newline.
void EndStatus();

}  // namespace segue_host::cli

#endif
