/*
 * Decides what the main window may do: which plugin commands run, which file paths can be reached
 * and which URLs may be opened. Command keys are compared exactly, window labels and URL tails go
 * through label_matches, and paths go through glob_matches once normalise_path has resolved dots
 * and symbolic links. An FsScope expands its patterns at construction and then answers from three
 * lists: denials, allowed globs, and exact paths added at run time. Of these only the last one
 * changes later, so it alone is guarded by the mutex.
 */
#include "tolvaris/config/capability.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "uri.h"

namespace tolvaris {

namespace fs = std::filesystem;

Admission admit(MainWindowCapability const& capability, std::string_view plugin, std::string_view command,
    CallSite const& site)
{
    // A bar inside either name would let two different calls form the same key.
    if (plugin.find('|') != std::string_view::npos || command.find('|') != std::string_view::npos)
        return Admission::not_allowed;
    // Plugin "fs" with command "read" becomes "plugin:fs|read", the form in which both capability
    // lists are compared.
    std::string key = "plugin:";
    key.append(plugin).append("|").append(command);

    // Denials are looked up before any grant, so a key on both lists is refused whatever the call
    // site.
    if (std::find(capability.denied.begin(), capability.denied.end(), key) != capability.denied.end())
        return Admission::denied;

    // Remembers that the key was found at all, which separates a command nobody granted from one
    // granted for another window or origin.
    bool listed = false;
    for (AllowedCommand const& entry : capability.allowed) {
        // A key may appear in several entries with different grants. A grant that does not fit
        // moves on to the next entry, so one fitting entry is enough.
        if (entry.key != key)
            continue;
        listed = true;
        Grant const& grant = entry.grant;
        if (grant.local_only && !site.local_origin)
            continue;
        auto const matches = [](std::vector<std::string> const& patterns, std::string_view label) {
            return std::any_of(patterns.begin(), patterns.end(),
                [&](std::string const& pattern) { return label_matches(pattern, label); });
        };
        // An empty window list matches nothing, because any_of over an empty range is false.
        if (!matches(grant.window_patterns, site.window_label))
            continue;
        // An empty webview list, by contrast, sets no limit.
        if (!grant.webview_patterns.empty() && !matches(grant.webview_patterns, site.webview_label))
            continue;
        return Admission::admitted;
    }
    return listed ? Admission::grant_mismatch : Admission::not_allowed;
}

// Walks the path component by component, so ".." applies after links are followed. If /a/link
// points to /b/c, then /a/link/../x becomes /b/x, not /a/x. Components that do not exist are kept
// as written.
std::optional<fs::path> normalise_path(fs::path const& input)
{
    // Native calls stop at a NUL, so a path holding one would be checked as one name and used as
    // another.
    if (input.empty() || input.native().find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code error;
    fs::path const absolute = input.is_absolute() ? input : fs::current_path(error) / input;
    if (error)
        return std::nullopt;

    // Components still to walk, the next one last.
    std::vector<std::string> pending;
    // Parts go in reversed, so that pop_back yields them in path order: for /a/b the stack holds
    // b, then a. The root is left out and must be set through current.
    auto push_front = [&pending](fs::path const& path) {
        std::vector<std::string> parts;
        for (fs::path const& part : path.relative_path())
            parts.push_back(part.string());
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push_front(absolute);

    fs::path current = "/";
    int links_followed = 0;
    while (!pending.empty()) {
        std::string const part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".")
            continue;
        // The parent of "/" is "/" again, so surplus ".." parts cannot climb above the root.
        if (part == "..") {
            current = current.parent_path();
            continue;
        }
        fs::path next = current / part;
        fs::file_status const status = fs::symlink_status(next, error);
        // Must be tested before error, since symlink_status may set an error code for a missing
        // file too.
        if (status.type() == fs::file_type::not_found) {
            current = std::move(next);  // Not there (yet): nothing to resolve.
            continue;
        }
        // Without a readable status a link cannot be ruled out, so the whole path is refused.
        if (error)
            return std::nullopt;
        if (fs::is_symlink(status)) {
            // Followed even when it dangles: writing through it would create its target.
            if (++links_followed > 40)
                return std::nullopt;
            fs::path const target = fs::read_symlink(next, error);
            if (error || target.empty())
                return std::nullopt;
            if (target.is_absolute())
                current = "/";
            // The target's parts are walked before what is left of the path. A relative target
            // starts from current, which is still the folder that holds the link.
            push_front(target);
            continue;
        }
        current = std::move(next);
    }
    return current;
}

namespace {

// Keeps wildcard characters of a real folder name literal: a*b becomes a\*b, which tokenize reads
// back as plain text.
std::string escape_glob(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

// "$APPDATA/**" -> "<data folder>/**". Empty for an unknown variable, an unset folder or a
// relative pattern: such a pattern matches nothing (an empty folder must not become "/").
std::optional<std::string> expand_pattern(std::string_view pattern, AppFolders const& folders)
{
    if (!pattern.starts_with('$'))
        return pattern.starts_with('/') ? std::optional<std::string>(pattern) : std::nullopt;
    std::size_t end = 1;
    // For "$APPDATA/x" the scan stops at index 8, giving the name "APPDATA" and the rest "/x".
    while (end < pattern.size() && pattern[end] >= 'A' && pattern[end] <= 'Z')
        ++end;
    std::string_view const name = pattern.substr(1, end - 1);
    fs::path const* folder = nullptr;
    if (name == "APPCONFIG")
        folder = &folders.config;
    else if (name == "APPDATA")
        folder = &folders.data;
    else if (name == "APPLOCALDATA")
        folder = &folders.local_data;
    else if (name == "APPCACHE")
        folder = &folders.cache;
    else if (name == "APPLOG")
        folder = &folders.log;
    if (!folder || folder->empty())
        return std::nullopt;
    std::string_view const rest = pattern.substr(end);
    // "$APPDATA-old" stops here; glued together it would name a sibling of the data folder.
    if (!rest.empty() && !rest.starts_with('/'))
        return std::nullopt;
    // Candidate paths are normalised before matching, so a folder reached through a link has to be
    // resolved the same way or it would never match. The rest is appended unescaped to keep its
    // wildcards working.
    auto const normalised = normalise_path(*folder);
    if (!normalised)
        return std::nullopt;
    return escape_glob(normalised->string()) + std::string(rest);
}

std::vector<std::string> expand_all(std::vector<std::string> const& patterns, AppFolders const& folders)
{
    std::vector<std::string> expanded;
    for (std::string const& pattern : patterns) {
        if (auto glob = expand_pattern(pattern, folders))
            expanded.push_back(std::move(*glob));
    }
    return expanded;
}

bool any_matches(std::vector<std::string> const& globs, std::string const& path)
{
    return std::any_of(globs.begin(), globs.end(), [&](std::string const& glob) { return glob_matches(glob, path); });
}

}  // namespace

// Folder links are resolved once, as they stand at construction; resolve does not expand the
// patterns again.
FsScope::FsScope(MainWindowCapability const& capability, AppFolders folders)
    : allow_(expand_all(capability.fs_allow, folders))
    , deny_(expand_all(capability.fs_deny, folders))
{
}

// Callers should go on with the returned path, since that is the text the lists were checked
// against, not the one passed in.
std::optional<fs::path> FsScope::resolve(fs::path const& path) const
{
    auto normalised = normalise_path(path);
    if (!normalised)
        return std::nullopt;
    std::string const text = normalised->string();
    if (any_matches(deny_, text))
        return std::nullopt;
    if (any_matches(allow_, text))
        return normalised;
    std::lock_guard lock(mutex_);
    if (std::find(chosen_.begin(), chosen_.end(), text) != chosen_.end())
        return normalised;
    return std::nullopt;
}

// Adds one exact path to those resolve accepts. A folder added here does not open its contents,
// and a path matching deny_ stays refused because denials are tested first.
void FsScope::allow_exact(fs::path const& path)
{
    auto const normalised = normalise_path(path);
    if (!normalised)
        return;
    // Taken only after normalise_path, so the file system is not touched under the lock.
    std::lock_guard lock(mutex_);
    if (std::find(chosen_.begin(), chosen_.end(), normalised->string()) == chosen_.end())
        chosen_.push_back(normalised->string());
}

bool opener_allows(MainWindowCapability const& capability, std::string_view url)
{
    auto const parsed = detail::parse_absolute_uri(url);
    if (!parsed)
        return false;
    for (std::string const& pattern : capability.opener_allow) {
        auto const colon = pattern.find(':');
        if (colon == std::string::npos)
            continue;
        std::string scheme = pattern.substr(0, colon);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // URL patterns: "*" stands for any run of characters, separators included.
        if (parsed->scheme == scheme && label_matches(std::string_view(pattern).substr(colon + 1), parsed->after_scheme))
            return true;
    }
    return false;
}

}  // namespace tolvaris
