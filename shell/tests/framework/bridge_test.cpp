/*
 * Covers the path of a message from the page to a command and back. The sender's URL is compared
 * with the local origins, the raw text is measured before any parser sees it, the message is split
 * into command and arguments, and a plugin command is split again into its two names. Replies
 * travel back in JSON envelopes, and base64 is tested in both directions. Each step is a free
 * function, so the tests need no application or web view.
 */
#include <gtest/gtest.h>

#include "tolvaris/fw/base64.h"
#include "tolvaris/fw/bridge.h"

namespace tolvaris::fw {
namespace {

TEST(OriginComparison, OnlyTheExactSchemeAndHostAreLocal) {
    // Both sets get the same development URL, but only the development one may accept it. In a
    // release, a page served from that port is foreign.
    const auto release = local_origins(false, "http://localhost:1420/");
    const auto development = local_origins(true, "http://localhost:1420/");
    struct Case { const char* url; bool release, development; };
    const Case cases[] = {
        {"tolvaris-app://localhost/", true, true},
        {"tolvaris-app://localhost/app/assistants?x=1#y", true, true},
        {"TOLVARIS-APP://LOCALHOST/", true, true},                 // schemes and hosts have no case
        {"tolvaris-app://localhost.evil/", false, false},         // a host that begins with ours
        {"tolvaris-app://localhost.x/", false, false},
        {"tolvaris-app://evil.localhost/", false, false},
        {"tolvaris-app://localhost:8080/", false, false},         // another port is another origin
        {"tolvaris-app://user@localhost/", false, false},
        {"tolvaris-app-x://localhost/", false, false},
        {"tolvaris-ap://localhost/", false, false},
        {"https://localhost/", false, false},
        {"http://localhost:1420/", false, true},
        {"http://localhost:14200/", false, false},
        {"http://localhost/", false, false},
        {"http://127.0.0.1:1420/", false, false},
        {"about:blank", false, false},
        {"", false, false},
        {"not a url", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_local_origin(c.url, release), c.release) << c.url;
        EXPECT_EQ(is_local_origin(c.url, development), c.development) << c.url;
    }
}

TEST(BridgeMessage, ParsesCommandAndArguments) {
    std::string error;
    auto m = parse_bridge_message(R"({"call":3,"cmd":"plugin:store|get","args":{"rid":1,"key":"k"}})", &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->command, "plugin:store|get");
    EXPECT_EQ(m->args["key"], "k");

    auto bare = parse_bridge_message(R"({"cmd":"google_oauth_loopback"})", &error);
    ASSERT_TRUE(bare);
    // Missing arguments become an empty object, not null, so handlers can look up keys without
    // checking first.
    EXPECT_TRUE(bare->args.is_object() && bare->args.empty());
}

TEST(BridgeMessage, RefusesMalformedMessages) {
    // The command must be a non-empty string, and arguments, where given, must be an object.
    const char* bad[] = {"", "null", "[]", "\"cmd\"", "{", R"({"args":{}})", R"({"cmd":""})", R"({"cmd":5})",
                         R"({"cmd":"x","args":[1]})", R"({"cmd":"x","args":"a"})"};
    for (const char* text : bad) {
        // Declared inside the loop so that text left by an earlier message cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(parse_bridge_message(text, &error)) << text;
        EXPECT_NE(error.find("invalid IPC message"), std::string::npos) << text;
    }
}

TEST(JsonBounds, MeasuresSizeAndDepthOnTheRawText) {
    struct Case { std::string text; JsonBounds expected; };
    // The limits are 64 bytes and 3 levels, both inclusive. In the escaped backslash row, the
    // quote after the two backslashes closes the string, so the brackets behind it count: one
    // outer and three inner make 4, which is too deep.
    const Case cases[] = {
        {"[[[]]]", JsonBounds::within},
        {"[[[[]]]]", JsonBounds::too_deep},
        {R"({"a":{"b":{"c":1}}})", JsonBounds::within},
        {R"({"a":{"b":{"c":{}}}})", JsonBounds::too_deep},
        {R"([{"a":[{}]}])", JsonBounds::too_deep},         // arrays and objects count alike
        {"[[],[],[],[[]],[]]", JsonBounds::within},        // siblings do not add up
        {R"(["[[[[{{{{"])", JsonBounds::within},           // brackets inside strings do not count
        {R"(["\"[[[[{{"])", JsonBounds::within},           // nor after an escaped quote
        {R"(["\\",[[[]]]])", JsonBounds::too_deep},        // an escaped backslash ends the escape
        {"[[[[", JsonBounds::too_deep},                    // unterminated
        {"]]]][[[", JsonBounds::within},                   // unbalanced: left to the parser
        {std::string(64, ' '), JsonBounds::within},
        {std::string(65, ' '), JsonBounds::too_large},
        {"", JsonBounds::within},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(measure_json(c.text, 64, 3), c.expected);
    }
}

TEST(BridgeMessage, SplitsPluginCommands) {
    struct Case { const char* name; bool plugin, malformed; const char* p; const char* c; };
    const Case cases[] = {
        {"plugin:store|load", true, false, "store", "load"},
        {"plugin:deep-link|get_current", true, false, "deep-link", "get_current"},
        {"google_oauth_loopback", false, false, "", ""},
        {"plugin:store", false, true, "", ""},
        {"plugin:|load", false, true, "", ""},
        {"plugin:store|", false, true, "", ""},
        {"plugin:a|b|c", false, true, "", ""},
        {"Plugin:store|load", false, false, "", ""},  // an application command name
    };
    for (const auto& c : cases) {
        // An empty result alone is ambiguous: the name may be an ordinary application command or a
        // broken plugin one. The flag separates them, and starts false each time so that it shows
        // this call's answer.
        bool malformed = false;
        auto split = split_plugin_command(c.name, &malformed);
        EXPECT_EQ(split.has_value(), c.plugin) << c.name;
        EXPECT_EQ(malformed, c.malformed) << c.name;
        if (split) {
            EXPECT_EQ(split->plugin, c.p);
            EXPECT_EQ(split->command, c.c);
        }
    }
}

TEST(BridgeMessage, EnvelopesAreJson) {
    // On success the second argument is already JSON text and goes in as a value: "[1,true]" comes
    // back as an array, not a string.
    EXPECT_EQ(Json::parse(reply_envelope(true, "[1,true]")), Json({{"ok", true}, {"value", {1, true}}}));
    // An error is plain text, so its quotes and line break must be escaped for the envelope to
    // parse.
    auto rejected = Json::parse(reply_envelope(false, "say \"no\"\n"));
    EXPECT_EQ(rejected["error"], "say \"no\"\n");
    EXPECT_EQ(rejected["ok"], false);
}

TEST(Base64, DecodesStandardTextAndRefusesTheRest) {
    const std::pair<const char*, const char*> good[] = {{"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"},
                                                        {"AP8=", "\x00\xff"}};
    for (auto [in, out] : good) {
        auto decoded = base64_decode(in);
        ASSERT_TRUE(decoded) << in;
        // The "AP8=" row decodes to a zero byte and 0xff. strlen would stop at the zero and give
        // 0, so its length of 2 is set by hand.
        EXPECT_EQ(*decoded, std::string(out, std::string_view(in) == "AP8=" ? 2 : std::strlen(out)));
        EXPECT_EQ(base64_encode(*decoded), in);
    }
    // Wrong length is only one reason to refuse. "YQ=a", "=YQa" and "YW\n=" have four characters
    // and fail on misplaced padding or a line break, and "YQ==YQ==" has data after its padding.
    for (const char* bad : {"Y", "YQ=", "Y===", "YQ=a", "=YQa", "YW J", "YQ==YQ==", "YW\n="})
        EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace tolvaris::fw
