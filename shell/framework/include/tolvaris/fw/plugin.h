// Plugins: named sets of commands the page calls as "plugin:NAME|COMMAND".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tolvaris/fw/command.h"

namespace tolvaris::fw {

class AppHandle;
class WindowHost;

// One admitted plugin call. The plugin answers through `reply`, at once or later.
struct Invocation {
    std::string plugin;
    std::string command;
    Json args = Json::object();
    CallSite access;
    ReplyPtr reply;
    WindowHost* window = nullptr;  // the calling window (UI thread only)
};

class Plugin {
public:
    virtual ~Plugin() = default;
    // The plugin names this plugin answers for ("store"; the core answers several).
    virtual std::vector<std::string> names() const = 0;
    // Called once at build time, in the order the plugins were added.
    virtual void initialize(AppHandle& app) { (void)app; }
    // Scripts injected into every page of the main frame at document start.
    virtual std::vector<std::string> page_scripts() const { return {}; }
    // Called on the UI thread for every admitted call of one of `names()`.
    virtual void handle(Invocation& call) = 0;
    // Called on the UI thread when the page that made the plugin's resources is gone: a new
    // document in the main frame, a crashed web process, the window closing.
    virtual void page_gone() {}
};

// The text of a command this platform does not carry out.
std::string unsupported_text(std::string_view plugin, std::string_view command);

// Reads a required argument of a plugin call; rejects the call and answers nothing when it
// is missing or of another type.
const Json* require_arg(Invocation& call, std::string_view name, Json::value_t type);
std::optional<std::string> require_string(Invocation& call, std::string_view name);

}  // namespace tolvaris::fw
