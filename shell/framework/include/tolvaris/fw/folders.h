// The per-user folders of the application, after the XDG base directory rules.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tolvaris/config/capability.h"

namespace tolvaris::fw {

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvLookup process_env();

// $XDG_CONFIG_HOME/<id>, $XDG_DATA_HOME/<id> (data and local data), $XDG_CACHE_HOME/<id>,
// $XDG_STATE_HOME/<id>/logs; each base falls back to its default below $HOME when unset,
// empty or relative.
AppFolders app_folders(std::string_view identifier, const EnvLookup& env = process_env());

// The web view's own data folder: <local data>/EBWebView.
std::filesystem::path webview_data_dir(const AppFolders& folders);

}  // namespace tolvaris::fw
