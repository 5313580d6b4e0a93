// Stands in for the desktop Google sign-in command in a build without lib/oauth/.
#include "oauth_command.h"

namespace tolvaris {

void run_google_oauth_loopback(fw::CommandRequest request, OAuthShellHost host, fw::ReplyPtr reply) {
    (void)request;
    (void)host;
    reply->reject("google_oauth_loopback is not available in this build");
}

}  // namespace tolvaris
