// Routes one bridge message: admission against the window's permission set, then the
// plugin (with its own scope checks) or the application's command handler.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tolvaris/fw/bridge.h"
#include "tolvaris/fw/plugin.h"

namespace tolvaris::fw {

class Dispatcher {
public:
    Dispatcher(const MainWindowCapability& capability, std::vector<Origin> local_origins)
        : capability_(capability), local_(std::move(local_origins)) {}

    void add_plugin(Plugin* plugin);
    void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
    void set_app(AppHandle* app) { app_ = app; }

    // `page_url` is the calling web view's current URI (the message carries no origin of
    // its own). Every outcome answers `reply`.
    void dispatch(std::string_view message_text, std::string_view page_url, WindowHost* window,
                  std::string_view window_label, const ReplyPtr& reply);

    // The refusal text of a plugin command.
    static std::string refusal_text(const std::string& key, const CallSite& site, std::string_view origin);

private:
    const MainWindowCapability& capability_;
    std::vector<Origin> local_;
    std::map<std::string, Plugin*, std::less<>> plugins_;
    CommandHandler handler_;
    AppHandle* app_ = nullptr;
};

}  // namespace tolvaris::fw
