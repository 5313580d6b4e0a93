/*
 * Runs allow_permission over a table of requests, each pairing what is asked for with the page
 * that asks and the list of local origins in force. A request passes when it is for user media,
 * wants the microphone and nothing else, and comes from a page whose origin is in that list. The
 * remaining rows break one of these conditions and must be refused.
 */
#include <gtest/gtest.h>

#include "tolvaris/fw/media_permission.h"

namespace tolvaris::fw {
namespace {

TEST(AllowPermission, OnlyTheMicrophoneAloneForTheAppsOwnPages) {
    const auto release = local_origins(false, "http://localhost:1420");
    const auto development = local_origins(true, "http://localhost:1420");
    // As the rows below show, the three flags stand for microphone, camera and screen, in that
    // order.
    const PermissionAsk microphone{PermissionKind::user_media, true, false, false};
    struct Case {
        const char* name;
        PermissionAsk ask;
        const char* page;
        const std::vector<Origin>* local;
        bool allowed;
    };
    // The flags must match exactly: a microphone combined with camera or screen is refused, and so
    // is a request with no flag set. Pages are compared by origin, so path, query and fragment
    // don't matter, but user information, a longer host name or port 1421 instead of 1420 does.
    const Case cases[] = {
        {"microphone, app page", microphone, "tolvaris-app://localhost/app/assistants", &release, true},
        {"microphone, app page with a query", microphone, "tolvaris-app://localhost/app/assistants?debug=true#x", &release, true},
        {"camera alone", {PermissionKind::user_media, false, true, false}, "tolvaris-app://localhost/", &release, false},
        {"microphone and camera", {PermissionKind::user_media, true, true, false}, "tolvaris-app://localhost/", &release, false},
        {"screen capture", {PermissionKind::user_media, false, false, true}, "tolvaris-app://localhost/", &release, false},
        {"screen capture with its sound", {PermissionKind::user_media, true, false, true}, "tolvaris-app://localhost/", &release, false},
        {"a user-media request for nothing", {PermissionKind::user_media, false, false, false}, "tolvaris-app://localhost/", &release, false},
        {"another kind of request", {PermissionKind::other, true, false, false}, "tolvaris-app://localhost/", &release, false},
        {"microphone, remote page", microphone, "https://example.com/", &release, false},
        {"microphone, look-alike host", microphone, "tolvaris-app://localhost.example.com/", &release, false},
        {"microphone, user information", microphone, "tolvaris-app://me@localhost/", &release, false},
        {"microphone, no page yet", microphone, "", &release, false},
        {"microphone, about:blank", microphone, "about:blank", &release, false},
        {"microphone, dev server in a release build", microphone, "http://localhost:1420/app", &release, false},
        {"microphone, dev server in a development build", microphone, "http://localhost:1420/app", &development, true},
        {"microphone, another port of the dev host", microphone, "http://localhost:1421/app", &development, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allow_permission(c.ask, c.page, *c.local), c.allowed);
    }
}

}  // namespace
}  // namespace tolvaris::fw
