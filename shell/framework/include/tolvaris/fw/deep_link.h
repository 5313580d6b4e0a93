// The start-up rule of the deep-link facility.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaris::fw {

// The flag WebKitWebDriver appends when it starts the program.
inline constexpr std::string_view automation_flag = "--automation";

struct StartArgs {
    std::vector<std::string> args;  // program path first, without the automation flag
    bool automation = false;
};

// Takes the automation flag (one occurrence, anywhere after the program path) out of the
// arguments, so a start by the driver sees the same command line as a start by hand.
StartArgs strip_automation_flag(std::vector<std::string> argv);

// The deep link of a start: only the first argument after the program path, only when no
// further argument follows, and only when it parses as a URL whose scheme is one of
// `schemes`. Answers the URL text as given.
std::optional<std::string> start_deep_link(const std::vector<std::string>& args,
                                           const std::vector<std::string>& schemes);

// The process's own arguments (Linux: /proc/self/cmdline).
std::vector<std::string> process_arguments();

}  // namespace tolvaris::fw
