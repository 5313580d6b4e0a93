// Binds the desktop Google sign-in command of lib/oauth/ to the shell.
#include "oauth_command.h"

#include "oauth/google_oauth_loopback.h"

namespace tolvaris {

void run_google_oauth_loopback(fw::CommandRequest request, OAuthShellHost host, fw::ReplyPtr reply) {
    // Argument errors come from the framework, before the command runs.
    if (!fw::string_arg(request, "clientId") || !fw::string_arg(request, "codeChallenge")) return;
    LoopbackHost loopback;
    loopback.open_url = [open = host.open_url](const std::string& url) { return open(url).value_or(""); };
    loopback.focus_main_window = [focus = host.focus_main_window] { focus(); };
    loopback.run_blocking = host.run_blocking;
    loopback.stop = host.stop;
    google_oauth_loopback(
        request.args, loopback, OauthSettings{},
        [reply](std::string json) {
            auto value = fw::Json::parse(json, nullptr, false);
            if (value.is_discarded()) return reply->reject("google_oauth_loopback answered malformed JSON");
            reply->resolve(value);
        },
        [reply](std::string error) { reply->reject(std::move(error)); });
}

}  // namespace tolvaris
