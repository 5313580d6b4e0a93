// The start-up rule of the deep-link facility.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaris::fw {

// The flag WebKitWebDriver appends when it starts the program.
inline constexpr std::string_view automation_flag = "--automation";

// The flag of test runs that turns on the web view's mock capture devices in place of a
// microphone. Only stand-in builds take it.
inline constexpr std::string_view test_media_flag = "--test-media";

struct StartArgs {
    std::vector<std::string> args;  // program path first, without the flags taken out
    bool automation = false;
    bool test_media = false;
};

// Takes the automation flag (one occurrence, anywhere after the program path) out of the
// arguments, so a start by the driver sees the same command line as a start by hand.
StartArgs strip_automation_flag(std::vector<std::string> argv);

// As strip_automation_flag, and takes the test media flag out the same way when the build
// allows it; otherwise that flag stays an ordinary argument.
StartArgs strip_start_flags(std::vector<std::string> argv, bool test_media_allowed);

// The deep link of a start: only the first argument after the program path, only when no
// further argument follows, and only when it parses as a URL whose scheme is one of
// `schemes`. Answers the URL text as given.
std::optional<std::string> start_deep_link(const std::vector<std::string>& args,
                                           const std::vector<std::string>& schemes);

// The process's own arguments (Linux: /proc/self/cmdline).
std::vector<std::string> process_arguments();

}  // namespace tolvaris::fw
