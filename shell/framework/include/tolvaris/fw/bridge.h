// The page side of the IPC bridge, as the native handler sees it: parsing one message,
// telling the app's own origin from every other, and naming plugin commands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvaris/fw/command.h"
#include "tolvaris/fw/json_bounds.h"

namespace tolvaris::fw {

// The origin the embedded interface is served from.
inline constexpr std::string_view app_scheme = "tolvaris-app";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "tolvaris-app://localhost";

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::string port;    // empty when none given
    bool has_userinfo = false;
    std::string text() const;  // scheme://host[:port]
};

// Parses an absolute URL (uriparser) and answers its origin parts; empty when the text is
// not an absolute URL with a scheme.
std::optional<Origin> origin_of(std::string_view url);

// True when `page_url` is a page of one of the local origins: scheme, host and port equal
// exactly (never by prefix), no user information.
bool is_local_origin(std::string_view page_url, const std::vector<Origin>& local_origins);

// The local origins of this build: the app origin, plus the development server in
// development builds.
std::vector<Origin> local_origins(bool development, std::string_view dev_url);

// Bounds of one message from the page, checked before it is parsed. The largest message the
// interface sends is a file saved through the fs plugin: a 10 MiB file (the largest the
// service keeps) is 13,981,016 characters of base64, under 14 MB with its envelope, and no
// message nests deeper than three levels. The bounds leave wide room above that
// (files up to 48 MiB, 128 levels); copying or dumping a value 128 levels deep takes a few
// kilobytes of stack.
inline constexpr std::size_t max_message_bytes = 64 * 1024 * 1024;
inline constexpr std::size_t max_message_depth = 128;

// The rejection text of a message over one of the bounds.
std::string message_bounds_text(JsonBounds why);

struct BridgeMessage {
    std::string command;  // "plugin:store|load" or "google_oauth_loopback"
    Json args = Json::object();
};

// Parses the JSON text the bridge script posts: {"cmd": string, "args"?: object}.
// Text over the message bounds is refused unparsed. On failure answers nothing and sets
// `error`.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text, std::string* error);

struct PluginCommand {
    std::string plugin;   // "store"
    std::string command;  // "load"
};

// "plugin:NAME|COMMAND" -> {NAME, COMMAND}; empty for an application command name.
// A "plugin:" name without a bar or with an empty part is malformed (sets `malformed`).
std::optional<PluginCommand> split_plugin_command(std::string_view name, bool* malformed = nullptr);

// The envelope the native handler answers with, as JSON text:
// {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_envelope(bool ok, const std::string& payload);

}  // namespace tolvaris::fw
