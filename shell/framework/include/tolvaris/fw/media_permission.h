// What the web view may grant a page that asks for a device: the microphone alone, and only
// to the app's own pages.
#pragma once

#include <string_view>
#include <vector>

#include "tolvaris/fw/bridge.h"

namespace tolvaris::fw {

enum class PermissionKind {
    user_media,  // getUserMedia and screen capture
    other,       // geolocation, notifications, device lists, clipboard, pointer lock ...
};

struct PermissionAsk {
    PermissionKind kind = PermissionKind::other;
    bool audio = false;
    bool video = false;
    bool display = false;
};

// True for a request of the microphone alone (no camera, no screen) while the main frame
// shows a page of a local origin, the rule the bridge admits commands by. Everything else is
// refused.
bool allow_permission(const PermissionAsk& ask, std::string_view main_frame_url, const std::vector<Origin>& local_origins);

}  // namespace tolvaris::fw
