// The framework's plugins.
#pragma once

#include <memory>

#include "tolvaris/fw/plugin.h"

namespace tolvaris::fw {

std::unique_ptr<Plugin> store_plugin();
std::unique_ptr<Plugin> deep_link_plugin();
struct OpenerOptions { bool intercept_links = false; };
std::unique_ptr<Plugin> opener_plugin(OpenerOptions options = {});
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> fs_plugin();
// Always present: event, window, webview, app, path, resources and the rest of the core.
std::unique_ptr<Plugin> event_plugin();
std::unique_ptr<Plugin> core_plugin();

// The opener's link-click interception script.
const char* link_interception_script();

}  // namespace tolvaris::fw
