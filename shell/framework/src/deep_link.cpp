/*
 * Turns the raw command line into start settings: process_arguments reads it, strip_start_flags
 * takes known switches out, and start_deep_link looks for a link in the rest. A link is accepted
 * only when exactly one argument follows the program path, so switches have to be stripped first.
 */
#include "tolvaris/fw/deep_link.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tolvaris/fw/bridge.h"

namespace tolvaris::fw {

namespace {

// Removes the first occurrence of `flag` after the program path; true when there was one.
bool take_flag(std::vector<std::string>& argv, std::string_view flag) {
    // With fewer than two entries there is nothing after the program path, and begin() + 1 would
    // be invalid on an empty vector.
    if (argv.size() < 2) return false;
    auto it = std::find(argv.begin() + 1, argv.end(), flag);
    if (it == argv.end()) return false;
    argv.erase(it);
    return true;
}

}  // namespace

StartArgs strip_start_flags(std::vector<std::string> argv, bool test_media_allowed) {
    StartArgs out;
    out.automation = take_flag(argv, automation_flag);
    // When test media is not allowed, && stops before take_flag, so the switch stays in args and
    // counts as an ordinary argument.
    out.test_media = test_media_allowed && take_flag(argv, test_media_flag);
    out.args = std::move(argv);
    return out;
}

StartArgs strip_automation_flag(std::vector<std::string> argv) { return strip_start_flags(std::move(argv), false); }

std::optional<std::string> start_deep_link(const std::vector<std::string>& args,
                                           const std::vector<std::string>& schemes) {
    if (args.size() != 2) return std::nullopt;
    const std::string& candidate = args[1];
    auto origin = origin_of(candidate);  // a full URL parse; the scheme comes back in lower case
    if (!origin) return std::nullopt;
    for (const auto& scheme : schemes)
        if (origin->scheme == scheme) return candidate;
    return std::nullopt;
}

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each NUL ends one argument: "app\0x\0" gives "app" at i = 3 and "x" at i = 5, leaving start
    // at 6, so no tail is added.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == '\0') {
            args.emplace_back(all, start, i - start);
            start = i + 1;
        }
    if (start < all.size()) args.emplace_back(all, start);
    return args;
}

}  // namespace tolvaris::fw
