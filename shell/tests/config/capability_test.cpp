/*
 * Pins the permission table of the main window and the rules by which calls are admitted. The
 * first tests compare the built-in capability with its expected counts, grants and scopes, so a
 * change to what the interface may do has to be made here as well. The next ones send calls
 * through admit, first against that table and then against a small handmade one that has denials,
 * webview patterns and repeated keys. The last two cover the pattern matchers, for labels and for
 * paths.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tolvaris/config/capability.h"

namespace tolvaris {
namespace {

// Checks the totals, the shape of each entry and the count per plugin, so an added, lost or moved
// command shows in at least one of them.
TEST(MainWindowCapability, HoldsTheAllowedTableWithOneLocalMainGrantEach)
{
    MainWindowCapability const& capability = main_window_capability();
    // Equals the sum of the per-plugin counts expected below: 28 + 4 + 8 + 4 + 22 + 12 + 5 + 8 + 1
    // + 14 + 3 + 10 + 2 + 1 + 7. A new command changes both this number and its plugin's count.
    ASSERT_EQ(capability.allowed.size(), 129u);
    std::set<std::string> keys;
    std::map<std::string, int> per_plugin;
    for (AllowedCommand const& entry : capability.allowed) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(keys.insert(entry.key).second) << "listed twice";
        // The cut below relies on this prefix, so a key without it ends the test.
        ASSERT_TRUE(entry.key.starts_with("plugin:"));
        // Takes the text between the 7-character prefix and the bar: in "plugin:store|get" the bar
        // is at 12, so 5 characters from position 7 give "store".
        per_plugin[entry.key.substr(7, entry.key.find('|') - 7)]++;
        EXPECT_TRUE(entry.grant.local_only);
        EXPECT_EQ(entry.grant.window_patterns, std::vector<std::string> { "main" });
        // No webview patterns means that the window label alone decides, as the handmade table
        // below also shows.
        EXPECT_TRUE(entry.grant.webview_patterns.empty());
    }
    std::map<std::string, int> const expected_counts { { "window", 28 }, { "webview", 4 }, { "app", 8 },
        { "event", 4 }, { "menu", 22 }, { "tray", 12 }, { "image", 5 }, { "path", 8 }, { "resources", 1 },
        { "store", 14 }, { "dialog", 3 }, { "fs", 10 }, { "opener", 2 }, { "deep-link", 1 }, { "webrtc", 7 } };
    // Comparing whole maps also catches a plugin that is not expected at all, not just a wrong
    // count.
    EXPECT_EQ(per_plugin, expected_counts);
    EXPECT_TRUE(capability.denied.empty());
    // A separate list from the keys: sixteen identifiers stand against the fifteen plugin names
    // counted above.
    EXPECT_EQ(capability.plugin_identifiers.size(), 16u);
}

TEST(MainWindowCapability, ScopesAreHeldInOrder)
{
    MainWindowCapability const& capability = main_window_capability();
    std::vector<std::string> const fs_allow { "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG",
        "$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE",
        "$APPCACHE/**", "$APPLOG", "$APPLOG/**" };
    EXPECT_EQ(capability.fs_allow, fs_allow);
    EXPECT_EQ(capability.fs_deny, std::vector<std::string> { "$APPLOCALDATA/EBWebView/**" });
    EXPECT_EQ(capability.opener_allow, (std::vector<std::string> { "mailto:*", "tel:*", "http://*", "https://*" }));
}

// The result tells which step failed: not_allowed when no entry has the key, grant_mismatch when
// the key is listed but the window or the origin does not fit. Names are compared exactly, so
// "Get" and "get " count as unlisted.
TEST(Admit, ChecksTheKeyThenTheGrant)
{
    struct Case {
        std::string_view plugin, command, window;
        bool local;
        Admission expected;
    };
    constexpr Case cases[] {
        // What the interface calls.
        { "store", "get", "main", true, Admission::admitted },
        { "store", "load", "main", true, Admission::admitted },
        { "deep-link", "get_current", "main", true, Admission::admitted },
        { "event", "listen", "main", true, Admission::admitted },
        { "opener", "open_url", "main", true, Admission::admitted },
        { "dialog", "save", "main", true, Admission::admitted },
        { "fs", "write_file", "main", true, Admission::admitted },
        { "window", "internal_toggle_maximize", "main", true, Admission::admitted },
        // Not listed: setters, removals, and names that are almost right.
        { "window", "close", "main", true, Admission::not_allowed },
        { "window", "set_size", "main", true, Admission::not_allowed },
        { "webview", "create_webview", "main", true, Admission::not_allowed },
        { "fs", "remove", "main", true, Admission::not_allowed },
        { "fs", "rename", "main", true, Admission::not_allowed },
        { "fs", "copy_file", "main", true, Admission::not_allowed },
        { "shell", "execute", "main", true, Admission::not_allowed },
        { "store", "Get", "main", true, Admission::not_allowed },
        { "store", "get ", "main", true, Admission::not_allowed },
        { "Store", "get", "main", true, Admission::not_allowed },
        { "", "", "main", true, Admission::not_allowed },
        // A bar inside a name cannot recombine into a listed key.
        { "store|get", "", "main", true, Admission::not_allowed },
        { "store", "get|x", "main", true, Admission::not_allowed },
        // Listed, but the caller does not fit the grant.
        { "store", "get", "other", true, Admission::grant_mismatch },
        { "store", "get", "main2", true, Admission::grant_mismatch },
        { "store", "get", "Main", true, Admission::grant_mismatch },
        { "store", "get", "", true, Admission::grant_mismatch },
        { "store", "get", "main", false, Admission::grant_mismatch },
        { "fs", "write_file", "main", false, Admission::grant_mismatch },
    };
    // EXPECT lets the loop go on after a failure, and the trace names the row, so one run reports
    // every wrong case.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + "|" + std::string(c.command) + " from " + std::string(c.window)
            + (c.local ? " (local)" : " (remote)"));
        // The fields are the window label, the webview label and whether the caller is local. The
        // webview label can stay fixed because the built-in grants do not restrict it.
        CallSite const site { std::string(c.window), "main", c.local };
        EXPECT_EQ(admit(main_window_capability(), c.plugin, c.command, site), c.expected);
    }
}

// Uses a handmade capability, because the built-in one has no denials and no webview patterns to
// exercise.
TEST(Admit, DeniedTableWinsAndWebviewPatternsApply)
{
    MainWindowCapability capability;
    // Each grant lists whether it is for local callers only, then the window patterns, then the
    // webview patterns.
    capability.allowed = {
        { "plugin:store|get", Grant { true, { "main" }, {} } },
        { "plugin:store|set", Grant { true, { "main" }, {} } },
        { "plugin:fs|exists", Grant { true, { "main" }, { "inner-*" } } },
        // A second grant of the same key may fit where the first does not.
        { "plugin:event|emit", Grant { true, { "main" }, {} } },
        { "plugin:event|emit", Grant { false, { "tool-?" }, {} } },
    };
    // The same key is also allowed above with a grant that fits the caller, so the denied result
    // below can only come from the denial taking precedence.
    capability.denied = { "plugin:store|set" };
    CallSite const main { "main", "main", true };
    EXPECT_EQ(admit(capability, "store", "get", main), Admission::admitted);
    EXPECT_EQ(admit(capability, "store", "set", main), Admission::denied);
    // The window fits, but the webview label "main" does not match "inner-*"; once webview
    // patterns are given, both labels must fit.
    EXPECT_EQ(admit(capability, "fs", "exists", main), Admission::grant_mismatch);
    EXPECT_EQ(admit(capability, "fs", "exists", { "main", "inner-1", true }), Admission::admitted);
    // The first grant fails on both window and origin, and the second accepts a remote caller in
    // "tool-1". The webview label "x" does not matter, as that grant has no webview patterns.
    EXPECT_EQ(admit(capability, "event", "emit", { "tool-1", "x", false }), Admission::admitted);
    // "?" stands for exactly one character, so the two digits of "tool-12" fit neither grant.
    EXPECT_EQ(admit(capability, "event", "emit", { "tool-12", "x", false }), Admission::grant_mismatch);
}

// A pattern must cover the whole label, case included. "*" takes any run of characters, even an
// empty one or one with a slash; "?" takes exactly one. In "aXXbYYc" the stars of "a*b*c" take
// "XX" and "YY", while "aXXbYY" fails for want of the final "c".
TEST(LabelMatches, WholeLabelsWithStarAndQuestionMark)
{
    struct Case {
        std::string_view pattern, label;
        bool matches;
    };
    // In the source "\\*" is the two-character pattern \*, where the backslash makes the star
    // literal.
    constexpr Case cases[] {
        { "main", "main", true },
        { "main", "main ", false },
        { "main", "mai", false },
        { "main", "MAIN", false },
        { "main", "", false },
        { "*", "", true },
        { "*", "any/label:here", true },
        { "main-*", "main-", true },
        { "main-*", "main-2", true },
        { "main-*", "main", false },
        { "*-view", "settings-view", true },
        { "a*b*c", "aXXbYYc", true },
        { "a*b*c", "aXXbYY", false },
        { "win-?", "win-1", true },
        { "win-?", "win-12", false },
        { "win-?", "win-", false },
        { "\\*", "*", true },
        { "\\*", "x", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.label));
        EXPECT_EQ(label_matches(c.pattern, c.label), c.matches);
    }
}

TEST(GlobMatches, StarsStopAtSeparatorsAndDoubleStarsDoNot)
{
    struct Case {
        std::string_view pattern, path;
        bool matches;
    };
    constexpr Case cases[] {
        { "/data", "/data", true },
        { "/data", "/data/x", false },
        { "/data/**", "/data/x", true },
        { "/data/**", "/data/x/y/z.txt", true },
        { "/data/**", "/data", false },
        { "/data/**", "/data-other/x", false },
        { "/data/**", "/dataX", false },
        { "/data/*", "/data/x", true },
        { "/data/*", "/data/x/y", false },
        { "/data/*.json", "/data/a.json", true },
        { "/data/*.json", "/data/a/b.json", false },
        { "/data/**/b", "/data/b", true },
        { "/data/**/b", "/data/x/y/b", true },
        { "/data/**/b", "/data/xb", false },
        { "/data/?", "/data/a", true },
        { "/data/?", "/data//", false },
        { "/da\\*ta/**", "/da*ta/x", true },
        { "/da\\*ta/**", "/daXta/x", false },
        { "/da\\?ta", "/daXta", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.path));
        EXPECT_EQ(glob_matches(c.pattern, c.path), c.matches);
    }
}

}  // namespace
}  // namespace tolvaris
