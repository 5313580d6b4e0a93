/*
 * Checks, with tables of raw request bytes, how a browser's redirect to the loopback address
 * becomes a result. Three steps are covered: parse_callback_request splits the first line and
 * decodes three query values, is_sign_in_callback decides whether the parsed request belongs to
 * this sign-in, and callback_outcome turns it into a code or an error text. The second and third
 * tests feed on the parser's real output, so a change in parsing can fail them too. No socket is
 * opened here, and the tests share no state.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "oauth/callback_request.h"

namespace tolvaris {
namespace {

using std::nullopt;

// One raw request and the fields expected from it. The optionals keep absent and empty apart:
// "/callback?code=&state=s" expects an empty code, while "/callback" expects nullopt. The views
// point at string literals, so they stay valid as long as the table is used.
struct ParseCase {
    std::string_view name;
    std::string_view raw;
    std::string_view method;
    std::string_view target;
    std::string_view path;
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> state;
};

// target keeps its percent escapes, while code, error and state are decoded: "code=4%2F0AbC" stays
// as it is in target and becomes "4/0AbC" in code. Invalid UTF-8 is replaced in both, so the two
// bytes FF FE come out as two U+FFFD, six bytes in all.
TEST(ParseCallbackRequest, ReadsCodeErrorAndStateFromTheRequestLine)
{
    // Cut-off or malformed input must still give a request made of whatever was there. "GET
    // /callba" yields "/callba" as target and path, and "hello there" yields a method and a target
    // but stops at the line feed, so the code on the second line is not picked up.
    ParseCase const cases[] {
        { "code with an escaped slash, scope ignored",
            "GET /callback?code=4%2F0AbC&scope=email%20openid&state=S1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET",
            "/callback?code=4%2F0AbC&scope=email%20openid&state=S1", "/callback", "4/0AbC", nullopt, "S1" },
        { "provider error", "GET /callback?error=access_denied HTTP/1.1\r\n\r\n", "GET",
            "/callback?error=access_denied", "/callback", nullopt, "access_denied", nullopt },
        { "code twice: the later wins", "GET /callback?code=first&code=second HTTP/1.1\r\n", "GET",
            "/callback?code=first&code=second", "/callback", "second", nullopt, nullopt },
        { "code and error", "GET /callback?code=c&error=e HTTP/1.1\r\n", "GET", "/callback?code=c&error=e", "/callback",
            "c", "e", nullopt },
        { "empty code", "GET /callback?code=&state=s HTTP/1.1\r\n", "GET", "/callback?code=&state=s", "/callback", "",
            nullopt, "s" },
        { "name without '='", "GET /callback?code&x=1 HTTP/1.1\r\n", "GET", "/callback?code&x=1", "/callback", "",
            nullopt, nullopt },
        { "value holding '='", "GET /callback?code=a=b HTTP/1.1\r\n", "GET", "/callback?code=a=b", "/callback", "a=b",
            nullopt, nullopt },
        { "no query", "GET /callback HTTP/1.1\r\n\r\n", "GET", "/callback", "/callback", nullopt, nullopt, nullopt },
        { "only the text between the first two '?' is the query", "GET /callback?state=s?code=hidden HTTP/1.1\r\n",
            "GET", "/callback?state=s?code=hidden", "/callback", nullopt, nullopt, "s" },
        { "first read ends before the query", "GET /callback", "GET", "/callback", "/callback", nullopt, nullopt,
            nullopt },
        { "first read ends inside the path", "GET /callba", "GET", "/callba", "/callba", nullopt, nullopt, nullopt },
        { "not HTTP", "hello there\nGET /callback?code=later HTTP/1.1\r\n", "hello", "there", "there", nullopt, nullopt,
            nullopt },
        { "nothing read", "", "", "", "", nullopt, nullopt, nullopt },
        { "method only", "GET\r\n", "GET", "", "", nullopt, nullopt, nullopt },
        { "names are case-sensitive and not decoded", "GET /cb?Code=a&CODE=b&c%6Fde=c&state%3D=d HTTP/1.1\r\n", "GET",
            "/cb?Code=a&CODE=b&c%6Fde=c&state%3D=d", "/cb", nullopt, nullopt, nullopt },
        { "tabs and repeated blanks separate words", "GET \t /callback?code=x   HTTP/1.1\n", "GET", "/callback?code=x",
            "/callback", "x", nullopt, nullopt },
        { "line feed only, carriage return kept out", "GET /callback?code=abc\r\n", "GET", "/callback?code=abc",
            "/callback", "abc", nullopt, nullopt },
        { "invalid UTF-8 in the request becomes U+FFFD", "GET /callback?code=\xFF\xFE HTTP/1.1\r\n", "GET",
            "/callback?code=\xEF\xBF\xBD\xEF\xBF\xBD", "/callback", "\xEF\xBF\xBD\xEF\xBF\xBD", nullopt, nullopt },
        { "state decoded like any value", "GET /callback?state=a+b%2Dc HTTP/1.1\r\n", "GET", "/callback?state=a+b%2Dc",
            "/callback", nullopt, nullopt, "a b-c" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const request = parse_callback_request(c.raw);
        // These checks are non-fatal, so one run reports each field that differs and still goes on
        // to the remaining rows.
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.code, c.code);
        EXPECT_EQ(request.error, c.error);
        EXPECT_EQ(request.state, c.state);
    }
}

// Method, path and state must all match exactly, including case and a trailing slash. Whether the
// request brings a code or an error does not matter at this step: the second row has only an error
// and is still taken, because a refused sign-in has to end the wait as well.
TEST(IsSignInCallback, TakesOnlyAGetOfCallbackWithThisState)
{
    // Has 22 characters. The near misses below change the last one, drop the last two or append
    // one, so neither a prefix match nor a comparison cut to the shorter length would pass.
    constexpr std::string_view state = "Zm9vYmFyYmF6cXV4cXV1eA";
    struct Case {
        std::string_view raw;
        bool taken;
    };
    constexpr Case cases[] {
        { "GET /callback?code=x&state=Zm9vYmFyYmF6cXV4cXV1eA HTTP/1.1\r\n", true },
        { "GET /callback?state=Zm9vYmFyYmF6cXV4cXV1eA&error=access_denied HTTP/1.1\r\n", true },
        { "GET /callback?code=x HTTP/1.1\r\n", false },
        { "GET /callback?code=x&state= HTTP/1.1\r\n", false },
        { "GET /callback?code=x&state=Zm9vYmFyYmF6cXV4cXV1eB HTTP/1.1\r\n", false },
        { "GET /callback?code=x&state=Zm9vYmFyYmF6cXV4cXV1 HTTP/1.1\r\n", false },
        { "GET /callback?code=x&state=Zm9vYmFyYmF6cXV4cXV1eAA HTTP/1.1\r\n", false },
        { "POST /callback?code=x&state=Zm9vYmFyYmF6cXV4cXV1eA HTTP/1.1\r\n", false },
        { "get /callback?code=x&state=Zm9vYmFyYmF6cXV4cXV1eA HTTP/1.1\r\n", false },
        { "GET /other?code=x&state=Zm9vYmFyYmF6cXV4cXV1eA HTTP/1.1\r\n", false },
        { "GET /callback/?code=x&state=Zm9vYmFyYmF6cXV4cXV1eA HTTP/1.1\r\n", false },
        { "GET /Callback?code=x&state=Zm9vYmFyYmF6cXV4cXV1eA HTTP/1.1\r\n", false },
        { "GET /callback", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(is_sign_in_callback(parse_callback_request(c.raw), state), c.taken);
    }
    // An empty expected state must match nothing, not even a request whose state is empty too.
    // Plain equality would return true here.
    EXPECT_FALSE(is_sign_in_callback(parse_callback_request("GET /callback?state= HTTP/1.1\r\n"), ""));
}

// An error that is present but empty still counts as an error and gives the prefix with nothing
// after it, whereas an empty code is treated like a missing one. None of these requests carries a
// state, since matching it is the job of is_sign_in_callback.
TEST(CallbackOutcome, AnErrorWinsAndAnEmptyCodeIsNoCode)
{
    // Must come back unchanged in a successful result. Nothing listens on this port during the
    // test.
    std::string const redirect = "http://127.0.0.1:5000/callback";
    struct Case {
        std::string_view raw;
        std::optional<std::string> code; // success with this code, else the error text below
        std::string_view error;
    };
    Case const cases[] {
        { "GET /callback?code=4%2F0AbC HTTP/1.1\r\n", "4/0AbC", "" },
        { "GET /callback?error=access_denied HTTP/1.1\r\n", nullopt, "Google sign-in error: access_denied" },
        { "GET /callback?code=c&error=server%20error HTTP/1.1\r\n", nullopt, "Google sign-in error: server error" },
        { "GET /callback?error= HTTP/1.1\r\n", nullopt, "Google sign-in error: " },
        { "GET /callback?code= HTTP/1.1\r\n", nullopt, "No authorization code received from Google." },
        { "GET /callback?scope=email HTTP/1.1\r\n", nullopt, "No authorization code received from Google." },
        { "GET /callback HTTP/1.1\r\n", nullopt, "No authorization code received from Google." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.raw);
        auto const outcome = callback_outcome(parse_callback_request(c.raw), redirect);
        if (c.code) {
            // Fatal, because std::get throws std::bad_variant_access when the variant holds the
            // other alternative.
            ASSERT_TRUE(succeeded(outcome));
            EXPECT_EQ(std::get<GoogleOauthLoopbackResult>(outcome).code, *c.code);
            EXPECT_EQ(std::get<GoogleOauthLoopbackResult>(outcome).redirect_uri, redirect);
        } else {
            ASSERT_FALSE(succeeded(outcome));
            EXPECT_EQ(std::get<CallbackError>(outcome).message, c.error);
        }
    }
}

}
}
