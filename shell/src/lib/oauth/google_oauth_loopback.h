// The program's own native command: desktop Google sign-in through a loopback redirect.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvaris {

// The origin of the authorization endpoint compiled into this build (TOLVARIS_GOOGLE_AUTH_ORIGIN).
std::string default_google_auth_origin();

struct OauthSettings {
    std::string authorization_origin = default_google_auth_origin(); // "/o/oauth2/v2/auth" is appended
    std::chrono::milliseconds wait_bound { std::chrono::minutes(5) }; // no valid callback by then: rejected
    std::chrono::milliseconds read_timeout { std::chrono::seconds(15) }; // per connection, for its first bytes
};

// What the command needs from the application framework.
struct LoopbackHost {
    // Opens the URL with the system's default handler: "" on success, else the opener's error text.
    std::function<std::string(std::string const& url)> open_url;
    // Brings the window "main" to the front with focus; may do nothing when that fails.
    std::function<void()> focus_main_window;
    // Runs `work` on the run time's blocking pool, then `done` with "" or, when the closure
    // threw, the join error text. Returns at once, so the calling task holds no worker while
    // the wait lasts. A pool that drops the work unrun destroys both closures uncalled.
    std::function<void(std::function<void()> work, std::function<void(std::string join_error)> done)> run_blocking;
    // Requested when the application ends: a pending wait gives up at once.
    std::stop_token stop;
};

// The authorization URL: the eight parameters of the loopback flow in order, then `state`.
std::string authorization_url(std::string_view origin, std::string_view client_id, std::string_view redirect_uri,
    std::string_view code_challenge, std::string_view state);

// Runs the whole command for the call's arguments {clientId, codeChallenge}: binds, opens the
// browser, and hands the wait to host.run_blocking. Calls at most one of resolve(json text of
// {code, redirect_uri}) or reject(error text), once: at once for a failure before the wait,
// else when the wait ends (never, when the pool drops the wait unrun).
void google_oauth_loopback(nlohmann::json const& args, LoopbackHost const& host, OauthSettings const& settings,
    std::function<void(std::string json)> const& resolve, std::function<void(std::string error)> const& reject);

}
