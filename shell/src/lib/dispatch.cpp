/*
 * Claims one command by its exact name and runs it as a task on the app's runtime, with host
 * callbacks built over the request's app; a request with another name or no app returns false
 * unmoved, so the caller can still use it.
 */
#include <memory>

#include "oauth_command.h"
#include "run.h"

namespace tolvaris {

namespace {
constexpr std::string_view oauth_command = "google_oauth_loopback";
static_assert(oauth_command.size() == 21);
}  // namespace

bool is_google_oauth_loopback(std::string_view name) { return name == oauth_command; }

bool dispatch_command(fw::CommandRequest&& request) {
    if (!is_google_oauth_loopback(request.command) || !request.app) return false;
    // The host callbacks keep this bare pointer, so the app must outlive the task and its wait.
    fw::AppHandle* app = request.app;
    OAuthShellHost host;
    host.open_url = [app](const std::string& url) { return app->open_url(url); };
    host.focus_main_window = [app] { return app->focus_window("main"); };
    host.run_blocking = [app](std::function<void()> work, std::function<void(std::string)> done) {
        app->runtime().blocking_then(std::move(work),
                                     [done = std::move(done)](fw::JoinResult<void> result) { done(result.error); });
    };
    host.stop = app->runtime().stop_token();
    auto taken = std::make_shared<fw::CommandRequest>(std::move(request));
    app->runtime().spawn([taken, host = std::move(host)]() mutable {
        // Copied out first because the call below moves *taken, and the order in which arguments
        // are evaluated is unspecified.
        auto reply = taken->reply;
        run_google_oauth_loopback(std::move(*taken), std::move(host), reply);
    });
    return true;
}

}  // namespace tolvaris
