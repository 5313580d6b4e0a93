/*
 * Runs the sign-in command from its arguments to one resolve or reject. It checks the arguments,
 * draws a random state, binds the listener, opens the browser and hands the wait to the host's
 * blocking pool. The listener has to be bound before the URL is built, because its port is part of
 * the redirect address. Two closures finish the job: one waits and stores the outcome in a shared
 * slot, the other reads that slot and answers the page.
 */
#include "oauth/google_oauth_loopback.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "oauth/loopback_listener.h"
#include "oauth/url_codec.h"

#ifndef TOLVARIS_GOOGLE_AUTH_ORIGIN
#define TOLVARIS_GOOGLE_AUTH_ORIGIN "https://accounts.google.com"
#endif

namespace tolvaris {

namespace {

constexpr std::string_view command_name = "google_oauth_loopback";

// The argument as a string, or the refusal text in `error`.
std::optional<std::string> string_arg(nlohmann::json const& args, char const* name, std::string& error)
{
    std::string const prefix
        = std::string("invalid args `") + name + "` for command `" + std::string(command_name) + "`: ";
    // Without clientId the text reads: invalid args `clientId` for command
    // `google_oauth_loopback`: missing required key `clientId`.
    if (!args.is_object() || !args.contains(name)) {
        error = prefix + "missing required key `" + name + "`";
        return std::nullopt;
    }
    auto const& value = args.at(name);
    // A key that is present but null lands here, as "expected a string, found null"; an empty
    // string is accepted.
    if (!value.is_string()) {
        error = prefix + "expected a string, found " + value.type_name();
        return std::nullopt;
    }
    return value.get<std::string>();
}

// 256 random bits, Base64url: ties the browser's redirect to this one call.
std::optional<std::string> random_state(std::string& error)
{
    unsigned char bytes[32];
    // RAND_bytes reports success with 1 alone; on any other result the buffer must not be used as
    // a state.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        error = std::string("Failed to generate sign-in state: ") + text;
        return std::nullopt;
    }
    return base64url_encode(std::string_view(reinterpret_cast<char const*>(bytes), sizeof bytes));
}

}

std::string default_google_auth_origin() { return TOLVARIS_GOOGLE_AUTH_ORIGIN; }

std::string authorization_url(std::string_view origin, std::string_view client_id, std::string_view redirect_uri,
    std::string_view code_challenge, std::string_view state)
{
    // The origin goes in unescaped and the path starts with a slash, so the origin must not end in
    // one.
    std::string url(origin);
    url += "/o/oauth2/v2/auth?client_id=";
    url += url_encode(client_id);
    url += "&redirect_uri=";
    url += url_encode(redirect_uri);
    url += "&response_type=code&scope=";
    url += url_encode("openid email profile");
    url += "&code_challenge=";
    url += url_encode(code_challenge);
    // S256 tells the server that code_challenge is a hash of the verifier, so the caller must pass
    // the hashed form; the verifier itself does not pass through here.
    url += "&code_challenge_method=S256&access_type=offline&prompt=select_account&state=";
    url += url_encode(state);
    return url;
}

void google_oauth_loopback(nlohmann::json const& args, LoopbackHost const& host, OauthSettings const& settings,
    std::function<void(std::string json)> const& resolve, std::function<void(std::string error)> const& reject)
{
    std::string error;
    auto client_id = string_arg(args, "clientId", error);
    if (!client_id)
        return reject(error);
    auto code_challenge = string_arg(args, "codeChallenge", error);
    if (!code_challenge)
        return reject(error);
    auto state = random_state(error);
    if (!state)
        return reject(error);

    auto opened = LoopbackListener::open();
    if (auto* failure = std::get_if<std::string>(&opened))
        return reject(*failure);
    // Shared only so the closure handed to the pool stays copyable; whoever drops the last
    // reference (the wait, or a pool that never runs it) closes the socket.
    auto listener = std::make_shared<LoopbackListener>(std::move(std::get<LoopbackListener>(opened)));

    // Shared because the wait takes this by reference and outlasts the present call; the work
    // closure keeps it alive.
    auto wait = std::make_shared<CallbackWait>();
    wait->redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
    wait->state = *state;
    wait->focus_main_window = host.focus_main_window;
    wait->wait_bound = settings.wait_bound;
    wait->read_timeout = settings.read_timeout;
    wait->stop = host.stop;

    std::string const url
        = authorization_url(settings.authorization_origin, *client_id, wait->redirect_uri, *code_challenge, *state);
    std::string open_error;
    try {
        // An empty string means the browser was opened, so a missing opener needs a text of its
        // own to count as a failure.
        open_error = host.open_url ? host.open_url(url) : "no opener";
    } catch (std::exception const& e) {
        open_error = e.what();
    }
    if (!open_error.empty()) {
        listener.reset(); // the port is free before the page hears of the failure
        return reject("Failed to open browser: " + open_error);
    }

    // Starts empty, is filled by work and is read by done, which runs after it; still empty there
    // means no wait took place.
    auto outcome = std::make_shared<std::optional<CallbackOutcome>>();
    auto work = [listener = std::move(listener), wait, outcome]() mutable {
        // Moves the listener out of the closure, so the socket closes when the wait ends, not when
        // the pool destroys the closure. The closure can therefore run just once.
        LoopbackListener taken = std::move(*listener);
        listener.reset();
        *outcome = wait_for_google_callback(std::move(taken), *wait);
    };
    // Holds copies of resolve and reject, since the caller's references may be gone by then. The
    // join error is tested first: a wait that threw leaves the slot empty.
    auto done = [outcome, resolve, reject](std::string const& join_error) {
        if (!join_error.empty())
            return reject("Task join error: " + join_error);
        if (!*outcome)
            return reject("Task join error: the wait did not run");
        if (auto* failure = std::get_if<CallbackError>(&**outcome))
            return reject(failure->message);
        resolve(serialize_loopback_result(std::get<GoogleOauthLoopbackResult>(**outcome)));
    };
    try {
        // A throw from the host, or an empty run_blocking, still reaches the page as a rejection.
        host.run_blocking(std::move(work), std::move(done));
    } catch (std::exception const& e) {
        return reject(std::string("Task join error: ") + e.what());
    }
}

}
