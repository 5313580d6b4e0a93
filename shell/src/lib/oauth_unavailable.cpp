// Stands in for the desktop Google sign-in command until it is part of this build.
#include "oauth_command.h"

namespace tolvaris {

void google_oauth_loopback(fw::CommandRequest request, OAuthShellHost host, fw::ReplyPtr reply) {
    (void)request;
    (void)host;
    reply->reject("google_oauth_loopback is not available in this build");
}

}  // namespace tolvaris
