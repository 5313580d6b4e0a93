// The seam between the portable builder and the window-system backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tolvaris/fw/app.h"

namespace tolvaris::fw::detail {

std::unique_ptr<App> build_backend_app(ShellContext context, std::vector<std::unique_ptr<Plugin>> plugins,
                                       CommandHandler handler, BuildOptions options);

// The two scripts of the bridge: the page-facing global (default world) and the relay that
// alone reaches the native handler (isolated world).
const char* page_bridge_script();
std::string isolated_bridge_script();
inline constexpr const char* bridge_world = "tolvaris-bridge";
inline constexpr const char* bridge_handler = "tolvarisIpc";
inline constexpr const char* document_handler = "tolvarisDocument";  // a new main-frame document started

}  // namespace tolvaris::fw::detail
