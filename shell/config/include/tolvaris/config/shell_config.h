// Everything the shell is built from, compiled in and assembled once per process.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tolvaris/config/assets.h"
#include "tolvaris/config/capability.h"

namespace tolvaris {

struct Rgba { std::uint8_t r, g, b, a; };

struct WindowConfig {
    std::string label;          // "main"
    std::string url;            // "index.html"
    std::string title;          // "Tolvaris"
    int width = 0, height = 0;  // 1280 x 820
    int min_width = 0, min_height = 0;  // 360 x 600
    Rgba background{};          // #010511, opaque
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool visible = true, focused = true, decorations = true, transparent = false;
    bool zoom_hotkeys = false, drag_drop = true, devtools_by_build = true;
};

struct SemVer { std::uint64_t major = 0, minor = 0, patch = 0; std::string pre, build; };

struct PackageInfo {
    std::string name, authors, description, package_name;
    SemVer version;
};

struct DeepLinkConfig {
    std::vector<std::string> desktop_schemes;  // {"tolvaris"}
    std::vector<std::string> mobile_schemes;   // listed, never read on the desktop
};

struct ShellConfig {
    std::string product_name, version, identifier;
    std::string dev_url;        // http://localhost:1420/, parsed
    std::string frontend_dist;  // "../build"
    std::vector<WindowConfig> windows;
    std::vector<std::string> bundle_icons;
    DeepLinkConfig deep_link;
    bool csp = false, freeze_prototype = false, asset_protocol = false;
};

struct ShellContext {
    ShellConfig config;
    PackageInfo package;
    const MainWindowCapability* capability = nullptr;
    AssetSet assets;
};

// Pure: fills the members in order and moves the assets in. Throws only on a broken literal.
ShellContext generate_shell_context(AssetSet assets);

// MAJOR.MINOR.PATCH[-PRE][+BUILD]; throws std::runtime_error on anything else.
SemVer parse_semantic_version(std::string_view text);

}  // namespace tolvaris
