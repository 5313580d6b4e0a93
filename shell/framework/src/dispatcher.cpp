/*
 * Routes one page message to the plugin or application handler that answers it. dispatch parses
 * the text, decides from the page URL whether the caller is local, then splits the command name.
 * Plugin commands must pass admit before the plugin map is consulted; other commands reach
 * handler_ only from a local origin. A message that fails a step is rejected there and goes no
 * further.
 */
#include "tolvaris/fw/dispatcher.h"

#include "tolvaris/fw/app.h"

namespace tolvaris::fw {

void Dispatcher::add_plugin(Plugin* plugin) {
    // The map stores the bare pointer, so the plugin must outlive the dispatcher's use of it; a
    // name already taken keeps its first plugin.
    for (auto& name : plugin->names()) plugins_.emplace(name, plugin);
}

std::string Dispatcher::refusal_text(const std::string& key, const CallSite& site, std::string_view origin) {
    if (!site.local_origin)
        return key + " is not allowed from " + (origin.empty() ? std::string("this page") : std::string(origin));
    return key + " is not allowed for window " + site.window_label;
}

void Dispatcher::dispatch(std::string_view message_text, std::string_view page_url, WindowHost* window,
                          std::string_view window_label, const ReplyPtr& reply) {
    std::string error;
    auto message = parse_bridge_message(message_text, &error);
    if (!message) return reply->reject(error);

    CallSite site;
    site.window_label = std::string(window_label);
    site.webview_label = std::string(window_label);
    site.local_origin = is_local_origin(page_url, local_);
    auto origin = origin_of(page_url);
    std::string origin_text = origin ? origin->text() : std::string();

    bool malformed = false;
    auto plugin_command = split_plugin_command(message->command, &malformed);
    if (malformed) return reply->reject("command " + message->command + " not found");

    if (plugin_command) {
        if (admit(capability_, plugin_command->plugin, plugin_command->command, site) != Admission::admitted)
            return reply->reject(refusal_text(message->command, site, origin_text));
        auto it = plugins_.find(plugin_command->plugin);
        if (it == plugins_.end())
            return reply->reject(unsupported_text(plugin_command->plugin, plugin_command->command));
        Invocation call{plugin_command->plugin, plugin_command->command, std::move(message->args), site, reply, window};
        // An exception from a plugin, such as a JSON type error on a badly typed argument, becomes
        // a rejection instead of leaving dispatch.
        try {
            it->second->handle(call);
        } catch (const std::exception& e) {
            reply->reject(e.what());
        }
        return;
    }

    // Application commands carry no permissions of their own, but only the app's own pages
    // may reach them.
    if (!site.local_origin) return reply->reject(refusal_text(message->command, site, origin_text));
    // The command is copied, not moved, because the rejection below still needs it.
    CommandRequest request{message->command, std::move(message->args), site, origin_text, reply, app_};
    bool taken = handler_ && handler_(std::move(request));
    if (!taken) reply->reject("command " + message->command + " not found");
}

}  // namespace tolvaris::fw
