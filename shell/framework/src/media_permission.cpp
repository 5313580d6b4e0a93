/*
 * Grants a permission request only for audio-only user media, and only when the main frame's URL
 * has a local origin.
 */
#include "tolvaris/fw/media_permission.h"

namespace tolvaris::fw {

bool allow_permission(const PermissionAsk& ask, std::string_view main_frame_url, const std::vector<Origin>& local_origins) {
    if (ask.kind != PermissionKind::user_media || !ask.audio || ask.video || ask.display) return false;
    return is_local_origin(main_frame_url, local_origins);
}

}  // namespace tolvaris::fw
