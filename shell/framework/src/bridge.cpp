/*
 * Decides which pages count as the application's own and turns bridge text into commands and
 * replies. An incoming message is measured, parsed and checked for shape before its command name
 * can be split into plugin and command. Origins are compared as scheme, host and port, with scheme
 * and host in lower case.
 */
#include "tolvaris/fw/bridge.h"

#include <algorithm>
#include <cctype>

#include <uriparser/Uri.h>

namespace tolvaris::fw {

namespace {
std::string range_text(const UriTextRangeA& r) {
    // uriparser leaves null pointers for a component the address does not have.
    if (!r.first || !r.afterLast) return {};
    return std::string(r.first, r.afterLast);
}
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

std::string Origin::text() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }

std::optional<Origin> origin_of(std::string_view url) {
    // The parsed ranges point into this copy, so it must outlive them; the view itself may lack
    // the terminating NUL.
    std::string text(url);
    UriUriA uri;
    const char* error_pos = nullptr;
    if (uriParseSingleUriA(&uri, text.c_str(), &error_pos) != URI_SUCCESS) return std::nullopt;
    Origin o;
    o.scheme = lower(range_text(uri.scheme));
    o.host = lower(range_text(uri.hostText));
    o.port = range_text(uri.portText);
    o.has_userinfo = uri.userInfo.first != nullptr;
    uriFreeUriMembersA(&uri);
    // A relative reference such as "index.html" parses but has no scheme, hence no origin.
    if (o.scheme.empty()) return std::nullopt;
    return o;
}

bool is_local_origin(std::string_view page_url, const std::vector<Origin>& local_origins) {
    auto o = origin_of(page_url);
    // An address without a host, such as "about:blank", or with a user part is refused before the
    // list is consulted. Ports are compared as text, so an explicit ":443" does not match an
    // origin stored without a port.
    if (!o || o->has_userinfo || o->host.empty()) return false;
    for (const auto& local : local_origins)
        if (o->scheme == local.scheme && o->host == local.host && o->port == local.port) return true;
    return false;
}

std::vector<Origin> local_origins(bool development, std::string_view dev_url) {
    std::vector<Origin> out{Origin{std::string(app_scheme), std::string(app_host), "", false}};
    if (development)
        if (auto dev = origin_of(dev_url)) out.push_back(*dev);
    return out;
}

std::string message_bounds_text(JsonBounds why) {
    if (why == JsonBounds::too_large)
        return "invalid IPC message: larger than " + std::to_string(max_message_bytes) + " bytes";
    return "invalid IPC message: nested deeper than " + std::to_string(max_message_depth) + " levels";
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view text, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<BridgeMessage> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Must come before the parse: later copies and dumps of the value recurse once per level.
    if (auto bounds = measure_json(text, max_message_bytes, max_message_depth); bounds != JsonBounds::within) {
        if (error) *error = message_bounds_text(bounds);
        return std::nullopt;
    }
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return fail("invalid IPC message: not a JSON object");
    auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return fail("invalid IPC message: no command name");
    BridgeMessage message;
    message.command = cmd->get<std::string>();
    // Absent and null arguments both leave `message.args` at its default.
    if (auto args = value.find("args"); args != value.end() && !args->is_null()) {
        if (!args->is_object()) return fail("invalid IPC message: arguments must be an object");
        message.args = std::move(*args);
    }
    return message;
}

// "plugin:store|get" gives "store" and "get". Nothing is returned for "greet" as well as for
// "plugin:store|", but `malformed` is true just for the second, so a caller can tell an ordinary
// command from a broken plugin name.
std::optional<PluginCommand> split_plugin_command(std::string_view name, bool* malformed) {
    constexpr std::string_view prefix = "plugin:";
    if (malformed) *malformed = false;
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    auto rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size() ||
        rest.find('|', bar + 1) != std::string_view::npos) {
        if (malformed) *malformed = true;
        return std::nullopt;
    }
    return PluginCommand{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

// On success `payload` is spliced in unquoted and must already be JSON text: "5" gives
// {"ok":true,"value":5}. On failure it is plain text, which the dump quotes and escapes.
std::string reply_envelope(bool ok, const std::string& payload) {
    if (ok) return "{\"ok\":true,\"value\":" + payload + "}";
    return Json{{"ok", false}, {"error", payload}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tolvaris::fw
