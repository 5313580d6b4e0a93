// What plugins may ask of the window system. The GTK/WebKit backend implements it; a
// Windows backend would implement the same interface.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tolvaris/fw/command.h"

namespace tolvaris::fw {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct SaveDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
};

struct Size { double width = 0, height = 0; };
struct Position { double x = 0, y = 0; };

// One window with its web view. Called on the UI thread only.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual std::string label() const = 0;
    virtual std::string title() const = 0;
    virtual Size inner_size() const = 0;      // physical pixels
    virtual Size outer_size() const = 0;
    virtual Position inner_position() const = 0;
    virtual Position outer_position() const = 0;
    virtual double scale_factor() const = 0;
    virtual std::string theme() const = 0;    // "light" or "dark"
    virtual bool flag(std::string_view name) const = 0;  // is_maximized, is_focused, ...
    virtual void toggle_maximize() = 0;
    virtual void toggle_devtools() = 0;
    virtual bool present() = 0;  // to the front, with focus; false when it cannot
    // Calls the page callback `handler` with `payload` (a JSON value) in the page.
    virtual void deliver_callback(std::uint64_t handler, const Json& payload) = 0;
    // Shows a native save dialog; `done` gets the chosen path or nothing (every answer
    // other than accept).
    virtual void show_save_dialog(const SaveDialogOptions& options,
                                  std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

}  // namespace tolvaris::fw
