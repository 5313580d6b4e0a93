/*
 * Gathers plugins in the order added, the command handler and the options through chainable
 * setters; `build` moves them out into the window-system backend, so a builder is spent after one
 * call.
 */
#include "tolvaris/fw/app.h"

#include "backend.h"

namespace tolvaris::fw {

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::options(BuildOptions options) {
    options_ = std::move(options);
    return *this;
}

std::unique_ptr<App> AppBuilder::build(ShellContext context) {
    return detail::build_backend_app(std::move(context), std::move(plugins_), std::move(handler_), std::move(options_));
}

}  // namespace tolvaris::fw
