// The permission set of the main window: which plugin commands a page may call,
// and the path and URL scopes the fs and opener plugins check arguments against.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaris {

struct Grant {
    bool local_only = true;                       // the caller must be the app's own origin
    std::vector<std::string> window_patterns;     // {"main"}
    std::vector<std::string> webview_patterns;    // empty: any web view
};

struct AllowedCommand {
    std::string key;  // "plugin:store|load"
    Grant grant;
};

// Folders the $APP… variables stand for.
struct AppFolders {
    std::filesystem::path config, data, local_data, cache, log;
};

struct MainWindowCapability {
    std::vector<AllowedCommand> allowed;     // 129 entries
    std::vector<std::string> denied;         // empty
    std::vector<std::string> fs_allow;       // "$APPCONFIG", "$APPDATA/**", … (15 entries, in order)
    std::vector<std::string> fs_deny;        // "$APPLOCALDATA/EBWebView/**"
    std::vector<std::string> opener_allow;   // "mailto:*", "tel:*", "http://*", "https://*"
    std::vector<std::string> plugin_identifiers;  // the plugins whose permission definitions are carried
};

const MainWindowCapability& main_window_capability();

struct CallSite {
    std::string window_label;    // label of the calling window
    std::string webview_label;
    bool local_origin = false;   // the page's scheme and host equal the app origin's exactly
};

enum class Admission { admitted, denied, not_allowed, grant_mismatch };

// Steps 1 to 4 of admission: key, denied table, allowed table, grants.
Admission admit(const MainWindowCapability& capability, std::string_view plugin,
                std::string_view command, const CallSite& site);

// Window-label pattern match ("main", or a glob with * and ?).
bool label_matches(std::string_view pattern, std::string_view label);

// The fs plugin's scope: allow and deny globs over $APP… folders, plus the paths chosen
// in save dialogs. Paths are made absolute and normalised (".", "..", doubled separators)
// and every symbolic link on the way is followed, dangling ones too, so none of them can
// lead out of the scope. Deny wins over allow. Safe to use from several threads.
class FsScope {
public:
    FsScope(const MainWindowCapability& capability, AppFolders folders);

    // The normalised, link-free form of `path` when the scope allows it. Operate on this
    // path, not on the one given: it is the one that was checked.
    std::optional<std::filesystem::path> resolve(const std::filesystem::path& path) const;
    bool allows(const std::filesystem::path& path) const { return resolve(path).has_value(); }

    // A path chosen in a save dialog: allowed from now on for the rest of the process.
    void allow_exact(const std::filesystem::path& path);

private:
    std::vector<std::string> allow_, deny_;  // expanded globs; folder names escaped
    mutable std::mutex mutex_;
    std::vector<std::string> chosen_;        // normalised paths
};

// A path made absolute with every "." and ".." removed, separators collapsed and each
// symbolic link followed (up to 40), including a dangling last one. Empty when the path
// is empty, holds a NUL byte, or a component cannot be inspected.
std::optional<std::filesystem::path> normalise_path(const std::filesystem::path& path);

// Glob match over a whole text: "*" any run without "/", "**" any run at all ("/**/"
// also matches a single "/"), "?" one character but "/", a backslash escapes the next.
bool glob_matches(std::string_view pattern, std::string_view text);

// The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_allows(const MainWindowCapability& capability, std::string_view url);

}  // namespace tolvaris
