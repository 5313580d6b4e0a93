/*
 * Follows a link from the command line to the page, and checks where the app keeps its folders.
 * Flags are first taken out of the arguments, then start_deep_link() accepts what is left only if
 * it is the program path and one link. The plugin answers the page with that link and emits it as
 * an event. The folder test supplies its own environment, so the real one has no influence.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "tolvaris/fw/deep_link.h"
#include "tolvaris/fw/folders.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw {
namespace {

using testing::FakeApp;

const std::vector<std::string> schemes{"tolvaris"};

TEST(StartDeepLink, OnlyASingleArgumentOfADesktopSchemeCounts) {
    struct Case { std::vector<std::string> argv; std::optional<std::string> link; };
    // The link comes back exactly as given: an upper-case scheme matches, but its case is kept.
    // With anything beside the link, in front or behind, none is taken.
    const Case cases[] = {
        {{"tolvaris", "tolvaris://auth/callback?token=abc"}, "tolvaris://auth/callback?token=abc"},
        {{"tolvaris", "tolvaris:reset?token=x"}, "tolvaris:reset?token=x"},
        {{"tolvaris", "TOLVARIS://auth"}, "TOLVARIS://auth"},
        {{"tolvaris"}, std::nullopt},
        {{"tolvaris", "tolvaris://auth", "extra"}, std::nullopt},
        {{"tolvaris", "extra", "tolvaris://auth"}, std::nullopt},
        {{"tolvaris", "https://example.com/"}, std::nullopt},
        {{"tolvaris", "com.brevanostile.client://auth"}, std::nullopt},  // a mobile-only scheme
        {{"tolvaris", "tolvaris-app://localhost/"}, std::nullopt},
        {{"tolvaris", "tolvaris"}, std::nullopt},
        {{"tolvaris", "tolvaris://a b"}, std::nullopt},  // not a URL
        {{"tolvaris", ""}, std::nullopt},
    };
    // back() is valid because every row has at least the program path.
    for (const auto& c : cases) EXPECT_EQ(start_deep_link(c.argv, schemes), c.link) << c.argv.back();
}

TEST(StartDeepLink, TheAutomationFlagDoesNotCountAsAnArgument) {
    struct Case { std::vector<std::string> argv; bool automation; std::optional<std::string> link; };
    const Case cases[] = {
        {{"tolvaris", "tolvaris://x", "--automation"}, true, "tolvaris://x"},
        {{"tolvaris", "--automation", "tolvaris://x"}, true, "tolvaris://x"},
        {{"tolvaris", "tolvaris://x", "extra", "--automation"}, true, std::nullopt},
        {{"tolvaris", "--automation"}, true, std::nullopt},
        {{"tolvaris", "tolvaris://x"}, false, "tolvaris://x"},
        {{"--automation"}, false, std::nullopt},  // the program path itself is never taken out
        // only one flag is taken out; a second one is an argument of its own
        {{"tolvaris", "tolvaris://x", "--automation", "--automation"}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto start = strip_automation_flag(c.argv);
        EXPECT_EQ(start.automation, c.automation);
        EXPECT_EQ(start_deep_link(start.args, schemes), c.link);
    }
}

TEST(StartDeepLink, TheTestMediaFlagIsTakenOnlyWhereTheBuildAllowsIt) {
    struct Case { std::vector<std::string> argv; bool allowed; bool automation; bool test_media; std::optional<std::string> link; };
    // A repeated flag is taken out once, and the second stays as an ordinary argument. A flag in
    // first place stands where the program path does and is left alone.
    const Case cases[] = {
        {{"tolvaris", "--test-media", "--automation"}, true, true, true, std::nullopt},
        {{"tolvaris", "--automation", "--test-media", "tolvaris://x"}, true, true, true, "tolvaris://x"},
        {{"tolvaris", "tolvaris://x", "--test-media"}, true, false, true, "tolvaris://x"},
        // Without the build's leave it is an ordinary argument, so no link is taken either.
        {{"tolvaris", "tolvaris://x", "--test-media"}, false, false, false, std::nullopt},
        {{"tolvaris", "--test-media", "--test-media"}, true, false, true, std::nullopt},
        {{"--test-media"}, true, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto start = strip_start_flags(c.argv, c.allowed);
        EXPECT_EQ(start.automation, c.automation);
        EXPECT_EQ(start.test_media, c.test_media);
        EXPECT_EQ(start_deep_link(start.args, schemes), c.link);
    }
}

TEST(DeepLinkPlugin, GetCurrentAnswersTheStartLinkAndAnnouncesIt) {
    testing::TempDir dir;
    for (bool with_link : {true, false}) {
        FakeApp app(dir.path, with_link ? std::vector<std::string>{"tolvaris", "tolvaris://auth?token=t"}
                                        : std::vector<std::string>{"tolvaris", "tolvaris://auth?token=t", "more"});
        // The plugin is initialised with the app before it handles a call, and the event it emits
        // is recorded in that same app. Both are new on each pass, so the count of events starts
        // at zero.
        auto plugin = deep_link_plugin();
        plugin->initialize(app);
        // Shared with the reply callback, which fills it in. The test reads it straight after
        // handle() without waiting, so the plugin must answer before that call returns.
        auto answer = std::make_shared<testing::Answer>();
        Invocation call{"deep-link", "get_current", Json::object(), {}, testing::recording_reply(answer), nullptr};
        plugin->handle(call);
        ASSERT_TRUE(answer->ok);
        if (with_link) {
            EXPECT_EQ(answer->value(), Json::array({"tolvaris://auth?token=t"}));
            // Exactly one event, checked before the first entry is read.
            ASSERT_EQ(app.emitted.size(), 1u);
            EXPECT_EQ(app.emitted[0].first, "deep-link://new-url");
            EXPECT_EQ(app.emitted[0].second, Json::array({"tolvaris://auth?token=t"}));
        } else {
            // Without a start link the answer is null, not an empty array, and no event goes out.
            EXPECT_TRUE(answer->value().is_null());
            EXPECT_TRUE(app.emitted.empty());
        }
    }
}

TEST(AppFolders, FollowTheXdgBaseDirectories) {
    // Four situations at once: data is set to an absolute path, config is empty, cache is relative
    // and the state variable is missing. Only the first is used; the others fall back to folders
    // below HOME.
    std::map<std::string, std::string> env{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", ""},
                                           {"XDG_CACHE_HOME", "relative/cache"}};
    // Keeps an unset variable (no value) apart from one set to an empty string, as the real
    // environment does.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto f = app_folders("com.brevanostile.client", lookup);
    EXPECT_EQ(f.data, "/d/com.brevanostile.client");
    EXPECT_EQ(f.local_data, f.data);
    EXPECT_EQ(f.config, "/home/u/.config/com.brevanostile.client");       // empty: ignored
    EXPECT_EQ(f.cache, "/home/u/.cache/com.brevanostile.client");         // relative: ignored
    EXPECT_EQ(f.log, "/home/u/.local/state/com.brevanostile.client/logs");
    EXPECT_EQ(webview_data_dir(f), "/d/com.brevanostile.client/EBWebView");
}

}  // namespace
}  // namespace tolvaris::fw
