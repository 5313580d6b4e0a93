// One IPC call from the page: what was asked, who asked, and the channel to answer it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tolvaris/config/capability.h"

namespace tolvaris::fw {

using Json = nlohmann::json;

// The one-shot answer to a call. Safe to use from any thread; the backend delivers the
// answer on its UI thread. A reply dropped without an answer rejects the call, so the
// page's promise never hangs.
class Reply {
public:
    // ok: `payload` is the JSON text of the result; otherwise it is the rejection text.
    using Sink = std::function<void(bool ok, std::string payload)>;

    explicit Reply(Sink sink);
    ~Reply();
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void resolve(const Json& value);
    void reject(std::string message);
    bool answered() const { return answered_.load(); }

private:
    void answer(bool ok, std::string payload);
    Sink sink_;
    std::atomic<bool> answered_{false};
};

using ReplyPtr = std::shared_ptr<Reply>;

class AppHandle;

// An application command call, handed to the application's command handler.
struct CommandRequest {
    std::string command;   // bare command name, e.g. "google_oauth_loopback"
    Json args = Json::object();
    CallSite access;       // window and web view labels, local origin
    std::string origin;    // scheme://host[:port] of the calling page
    ReplyPtr reply;
    AppHandle* app = nullptr;
};

// A named argument of the call as a string. When it is missing or not a string the call is
// rejected with the framework's argument error and nothing is returned.
std::optional<std::string> string_arg(const CommandRequest& request, std::string_view name);

// The framework's argument error text.
std::string argument_error(std::string_view command, std::string_view name, std::string_view problem);

using CommandHandler = std::function<bool(CommandRequest&&)>;

}  // namespace tolvaris::fw
