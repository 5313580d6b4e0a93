// The seam to the desktop Google sign-in command: one function taking the request, what it
// needs of the shell, and the reply channel. oauth_command.cpp binds it to the command in
// lib/oauth/; a build without that folder uses oauth_unavailable.cpp.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "tolvaris/fw/command.h"

namespace tolvaris {

struct OAuthShellHost {
    // Opens a URL in the system browser; an error text on failure.
    std::function<std::optional<std::string>(const std::string& url)> open_url;
    // Brings the main window to the front; false when it cannot (callers ignore it).
    std::function<bool()> focus_main_window;
    // Runs `work` on the run time's blocking pool, then `done` as a task with "" or the join
    // error text; returns at once, so no task thread is held while the work blocks.
    std::function<void(std::function<void()> work, std::function<void(std::string join_error)> done)> run_blocking;
    // Requested when the application ends.
    std::stop_token stop;
};

// Runs as a task on the run time. Answers `reply` with {code, redirect_uri} or a rejection text.
void run_google_oauth_loopback(fw::CommandRequest request, OAuthShellHost host, fw::ReplyPtr reply);

}  // namespace tolvaris
