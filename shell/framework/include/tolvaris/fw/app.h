// The application: a builder that collects plugins and the command handler, and the
// running application's handle that plugins and commands use.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tolvaris/config/shell_config.h"
#include "tolvaris/fw/command.h"
#include "tolvaris/fw/event_bus.h"
#include "tolvaris/fw/plugin.h"
#include "tolvaris/fw/runtime.h"

namespace tolvaris::fw {

class WindowHost;

// What the running application offers to plugins and commands.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual const ShellContext& context() const = 0;
    virtual const AppFolders& folders() const = 0;
    virtual FsScope& fs_scope() = 0;
    virtual Runtime& runtime() = 0;
    virtual EventBus& events() = 0;
    // The process arguments after the automation flag was taken out (program path first).
    virtual const std::vector<std::string>& args() const = 0;
    // Test runs (--test-media): generated media in place of the microphone and speakers.
    virtual bool test_media() const { return false; }
    // UI thread only; null when there is no window of that label.
    virtual WindowHost* window(std::string_view label) = 0;
    // Any thread: brings the window to the front and focuses it; false when there is none.
    virtual bool focus_window(std::string_view label) = 0;
    // Any thread: opens a URL with the system's default handler (never through a shell).
    // Answers an error text, or nothing on success.
    virtual std::optional<std::string> open_url(const std::string& url) = 0;
    // Any thread: emits an event to the page's listeners.
    virtual void emit(const std::string& event, const Json& payload) = 0;
};

class App {
public:
    virtual ~App() = default;
    virtual AppHandle& handle() = 0;
    // Runs the event loop until the window closes; answers the exit code.
    virtual int run() = 0;
};

class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BuildOptions {
    std::optional<std::vector<std::string>> argv;  // default: the process's own arguments
    bool development = false;                      // load the development server
    bool test_media_flag = false;                  // take --test-media (stand-in builds only)
};

class AppBuilder {
public:
    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& command_handler(CommandHandler handler);
    AppBuilder& options(BuildOptions options);
    // Creates the window of the configuration and initialises the plugins in the order
    // they were added. Throws BuildError when the window system or web view cannot start.
    std::unique_ptr<App> build(ShellContext context);

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler handler_;
    BuildOptions options_;
};

}  // namespace tolvaris::fw
