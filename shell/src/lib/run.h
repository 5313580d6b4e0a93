// The program: start-up and the application command handler.
#pragma once

#include <string_view>

#include "tolvaris/fw/app.h"

namespace tolvaris {

// Builds and runs the application; returns when the window has closed. Ends the process
// with exit code 101 when the configuration or the application cannot be built.
void run();

// The application command handler: takes "google_oauth_loopback" (exactly these 21 bytes)
// as a task on the run time and answers true at once; anything else is left (false).
bool dispatch_command(fw::CommandRequest&& request);

// The name test of dispatch_command.
bool is_google_oauth_loopback(std::string_view name);

}  // namespace tolvaris
