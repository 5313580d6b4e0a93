/*
 * Pins the values built into the shell and the grammar of its version numbers. The first test
 * generates a context from the fixture's assets and compares it field by field, so a deliberate
 * change to the configuration has to be made here too. The second feeds parse_semantic_version()
 * good and bad text.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "tolvaris/config/shell_config.h"

namespace tolvaris {
namespace {

TEST(GenerateShellContext, HoldsTheBuiltInValues)
{
    ShellContext const context = generate_shell_context(fixture_assets());
    ShellConfig const& config = context.config;
    EXPECT_EQ(config.product_name, "Tolvaris");
    EXPECT_EQ(config.version, "1.0.0");
    EXPECT_EQ(config.identifier, "com.brevanostile.client");
    EXPECT_EQ(config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(config.frontend_dist, "../build");
    EXPECT_FALSE(config.csp);
    EXPECT_FALSE(config.freeze_prototype);
    EXPECT_FALSE(config.asset_protocol);
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string> { "icons/32x32.png", "icons/128x128.png",
                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));

    // Stops the test on failure, since front() on an empty vector is undefined.
    ASSERT_EQ(config.windows.size(), 1u);
    WindowConfig const& window = config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Tolvaris");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 820);
    EXPECT_EQ(window.min_width, 360);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_EQ(window.background.r, 0x01);
    EXPECT_EQ(window.background.g, 0x05);
    EXPECT_EQ(window.background.b, 0x11);
    EXPECT_EQ(window.background.a, 0xff);
    EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
    EXPECT_TRUE(window.visible && window.focused && window.decorations && window.drag_drop);
    EXPECT_FALSE(window.transparent || window.zoom_hotkeys);

    // The desktop takes "tolvaris" links only; the rest of the list is for the phone builds.
    EXPECT_EQ(config.deep_link.desktop_schemes, std::vector<std::string> { "tolvaris" });
    // More mobile schemes may follow, so only a minimum is asked for; it also guards the two
    // indexed reads below.
    ASSERT_GE(config.deep_link.mobile_schemes.size(), 2u);
    EXPECT_EQ(config.deep_link.mobile_schemes[0], "tolvaris");
    EXPECT_EQ(config.deep_link.mobile_schemes[1], "com.brevanostile.client");

    EXPECT_EQ(context.package.name, "Tolvaris");
    EXPECT_EQ(context.package.authors, "Tolvaris");
    EXPECT_EQ(context.package.description, "Tolvaris cross-platform desktop and mobile application");
    EXPECT_EQ(context.package.package_name, "tolvaris-app");
    EXPECT_EQ(context.package.version.major, 1u);
    EXPECT_EQ(context.package.version.minor, 0u);
    EXPECT_EQ(context.package.version.patch, 0u);
    EXPECT_TRUE(context.package.version.pre.empty() && context.package.version.build.empty());

    // Compares addresses, not contents: the context must refer to the one shared capability
    // object. The asset table below is likewise the fixture's own.
    EXPECT_EQ(context.capability, &main_window_capability());
    EXPECT_EQ(context.assets.table, fixture_assets().table);
    EXPECT_EQ(context.assets.script_hashes, fixture_assets().script_hashes);
}

TEST(ParseSemanticVersion, AcceptsOnlyWellFormedVersions)
{
    // Refused rows leave the numbers at their defaults, as they are never compared.
    struct Case {
        std::string_view text;
        bool valid;
        std::uint64_t major = 0, minor = 0, patch = 0;
        std::string_view pre = {}, build = {};
    };
    // A leading zero is refused in the three numbers and in an all-digit pre-release part, so
    // "-01" fails. "0a" passes because it holds a letter, and build data may be "001". The last
    // row is 2^64, one more than a std::uint64_t can hold, so it must be refused instead of
    // wrapping to 0.
    Case const cases[] {
        { "1.0.0", true, 1, 0, 0 },
        { "10.20.30", true, 10, 20, 30 },
        { "1.2.3-alpha.1", true, 1, 2, 3, "alpha.1" },
        { "1.2.3-0a.x-y", true, 1, 2, 3, "0a.x-y" },
        { "1.2.3+build.5", true, 1, 2, 3, "", "build.5" },
        { "1.2.3-rc.1+001", true, 1, 2, 3, "rc.1", "001" },
        { "1.0", false },
        { "1.0.0.0", false },
        { "01.0.0", false },
        { "1.00.0", false },
        { "1.0.0-", false },
        { "1.0.0-01", false },
        { "1.0.0-a..b", false },
        { "1.0.0+", false },
        { "1.0.0+a_b", false },
        { "a.b.c", false },
        { "-1.0.0", false },
        { " 1.0.0", false },
        { "", false },
        { "18446744073709551616.0.0", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.valid) {
            // Overflow has to arrive as a std::runtime_error too. The std::out_of_range thrown by
            // the standard number conversions is a logic_error and would fail here.
            EXPECT_THROW(parse_semantic_version(c.text), std::runtime_error);
            continue;
        }
        SemVer const version = parse_semantic_version(c.text);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.patch, c.patch);
        EXPECT_EQ(version.pre, c.pre);
        EXPECT_EQ(version.build, c.build);
    }
}

}  // namespace
}  // namespace tolvaris
