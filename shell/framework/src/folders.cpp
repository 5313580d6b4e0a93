/*
 * Derives the app's per-user folders from environment variables, read through a lookup function so
 * that the source of the values can be replaced. Nothing is created on disk.
 */
#include "tolvaris/fw/folders.h"

#include <cstdlib>

namespace tolvaris::fw {

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the
        // temporary copy.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

AppFolders app_folders(std::string_view identifier, const EnvLookup& env) {
    namespace fs = std::filesystem;
    fs::path home = env("HOME").value_or("/");
    // With HOME=/home/a, no XDG_CONFIG_HOME and identifier x, config becomes /home/a/.config/x;
    // with XDG_STATE_HOME=/s, log becomes /s/x/logs.
    auto base = [&](std::string_view var, fs::path fallback) {
        auto value = env(var);
        // The XDG rules: an unset, empty or relative value is ignored.
        if (value && !value->empty() && fs::path(*value).is_absolute()) return fs::path(*value);
        return home / fallback;
    };
    const std::string id(identifier);
    AppFolders f;
    f.config = base("XDG_CONFIG_HOME", ".config") / id;
    f.data = base("XDG_DATA_HOME", ".local/share") / id;
    f.local_data = f.data;
    f.cache = base("XDG_CACHE_HOME", ".cache") / id;
    f.log = base("XDG_STATE_HOME", ".local/state") / id / "logs";
    return f;
}

std::filesystem::path webview_data_dir(const AppFolders& folders) { return folders.local_data / "EBWebView"; }

}  // namespace tolvaris::fw
