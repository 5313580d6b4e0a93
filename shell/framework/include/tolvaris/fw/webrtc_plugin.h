// The webrtc plugin: native peer connections for pages whose web view has none.
#pragma once

#include <memory>

#include "tolvaris/fw/plugin.h"

namespace tolvaris::fw {

std::unique_ptr<Plugin> webrtc_plugin();

}  // namespace tolvaris::fw
