/*
 * Puts a table of URLs to opener_allows() with the main window's capability and compares each
 * answer with the expected one. Only http, https, mailto and tel may pass, and the text must also
 * be a well-formed URL.
 */
#include <gtest/gtest.h>

#include "tolvaris/config/capability.h"

namespace tolvaris {
namespace {

TEST(OpenerAllows, OnlyTheFourSchemes)
{
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // The scheme is compared whole, up to the colon: "httpx" and "https-evil" begin with a
    // permitted name and are still refused. mailto and tel carry no "//", so the authority is
    // demanded of http and https only. Spaces and line breaks are refused, not trimmed or escaped.
    constexpr Case cases[] {
        { "https://example.com/", true },
        { "https://example.com/path?q=1#frag", true },
        { "http://localhost:1420/", true },
        { "http://127.0.0.1:8787/x", true },
        { "mailto:someone@example.com", true },
        { "mailto:someone@example.com?subject=Hello%20there", true },
        { "tel:+15551234567", true },
        // Scheme letters in any case, as URLs compare them.
        { "HTTPS://EXAMPLE.COM/", true },
        { "Mailto:someone@example.com", true },
        { "TEL:+1", true },
        // Everything else.
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "JavaScript:alert(1)", false },
        { "data:text/html,<script>alert(1)</script>", false },
        { "ftp://example.com/", false },
        { "tolvaris://auth/callback", false },
        { "smb://server/share", false },
        { "https-evil://example.com/", false },
        { "httpx://example.com/", false },
        // An http URL must have its authority.
        { "http:example.com", false },
        { "https:/example.com", false },
        // Not URLs at all.
        { "", false },
        { "example.com", false },
        { "//example.com/", false },
        { " https://example.com/", false },
        { "https://exa mple.com/", false },
        { "https://example.com/\n", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(opener_allows(main_window_capability(), c.url), c.allowed);
    }
}

}  // namespace
}  // namespace tolvaris
