#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "oauth/loopback_result.h"
#include "oauth/result_pages.h"

namespace tolvaris {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(HttpResponse, HasTheExactStatusLineAndHeaders)
{
    std::string_view const page = "<p>\xE2\x82\xAC</p>"; // Content-Length counts bytes, not characters
    EXPECT_EQ(http_response("200 OK", page),
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Content-Length: 10\r\n"
        "Connection: close\r\n"
        "\r\n"
        "<p>\xE2\x82\xAC</p>");
    EXPECT_EQ(http_response("400 Bad Request", ""),
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
        "Connection: close\r\n\r\n");
}

TEST(ResultPages, ShareOneSelfContainedLayout)
{
    for (auto page : { SIGNED_IN_PAGE, SIGN_IN_CANCELLED_PAGE }) {
        EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
        for (std::string_view part : { "<meta charset=\"utf-8\">", "<title>Tolvaris Sign-In</title>",
                 "body{background:#010511;color:#fafafa;font-family:-apple-system,BlinkMacSystemFont,sans-serif;"
                 "display:flex;align-items:center;justify-content:center;height:100vh;margin:0}",
                 "border-radius:20px;padding:28px 32px;text-align:center;max-width:360px}",
                 "p{color:#a1a1aa;font-size:14px;margin:0}", "<div class=\"card\"><h1>" }) {
            SCOPED_TRACE(part);
            EXPECT_TRUE(contains(page, part));
        }
        for (std::string_view outside : { "src=", "href=", "url(", "@import" }) {
            SCOPED_TRACE(outside);
            EXPECT_FALSE(contains(page, outside));
        }
    }
}

TEST(ResultPages, DifferInBorderHeadingTextsAndTheClosingScript)
{
    EXPECT_TRUE(contains(SIGNED_IN_PAGE, ".card{background:#0b1329;border:1px solid rgba(255,255,255,0.12);"));
    EXPECT_TRUE(contains(SIGNED_IN_PAGE, "h1{font-size:20px;margin:0 0 8px}"));
    EXPECT_TRUE(contains(SIGNED_IN_PAGE,
        "<h1>Signed in to Tolvaris</h1><p>You can close this tab and return to the Tolvaris app.</p></div>\n"
        "<script>window.close()</script>"));

    EXPECT_TRUE(contains(SIGN_IN_CANCELLED_PAGE, ".card{background:#0b1329;border:1px solid rgba(239,68,68,0.3);"));
    EXPECT_TRUE(contains(SIGN_IN_CANCELLED_PAGE, "h1{font-size:20px;margin:0 0 8px;color:#fca5a5}"));
    EXPECT_TRUE(
        contains(SIGN_IN_CANCELLED_PAGE, "<h1>Sign-in cancelled</h1><p>Return to the Tolvaris app to try again.</p>"));
    EXPECT_FALSE(contains(SIGN_IN_CANCELLED_PAGE, "<script"));
}

TEST(SerializeLoopbackResult, WritesCodeThenRedirectUriWithoutWhiteSpace)
{
    EXPECT_EQ(serialize_loopback_result({ "4/0AbC", "http://127.0.0.1:5000/callback" }),
        R"({"code":"4/0AbC","redirect_uri":"http://127.0.0.1:5000/callback"})");

    std::string const awkward = "a\"b\\c\nd\x01 \xE2\x82\xAC</script>";
    std::string const json = serialize_loopback_result({ awkward, "http://127.0.0.1:1/callback" });
    EXPECT_EQ(json,
        "{\"code\":\"a\\\"b\\\\c\\nd\\u0001 \xE2\x82\xAC</script>\",\"redirect_uri\":\"http://127.0.0.1:1/callback\"}");
    EXPECT_EQ(nlohmann::json::parse(json).at("code"), awkward);
}

}
}
