// The command end to end over real loopback sockets: the test's opener reads the
// authorization URL and plays the browser against the listener.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_browser.h"
#include "oauth/google_oauth_loopback.h"
#include "oauth/result_pages.h"

namespace tolvaris {
namespace {

using namespace std::chrono_literals;
using testing::AuthorizationRequest;
using testing::callback_request;
using testing::connection_refused;
using testing::http_exchange;
using testing::IdleConnection;
using testing::parse_authorization_url;

// Builds the whole answer byte for byte, so a comparison also catches a changed header, a
// different header order or a wrong length. Content-Length is the page's size in bytes, not in
// characters.
std::string response_bytes(std::string_view status, std::string_view page)
{
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + std::string(page);
}

std::string const signed_in_response = response_bytes("200 OK", SIGNED_IN_PAGE);
std::string const cancelled_response = response_bytes("200 OK", SIGN_IN_CANCELLED_PAGE);
// Shares its page with cancelled_response. Only the status line tells a stray request from a
// failed callback that belongs to the call.
std::string const refused_response = response_bytes("400 Bad Request", SIGN_IN_CANCELLED_PAGE);

// Inputs and injected failures for one PendingCall. With the defaults the call opens its URL,
// waits, and succeeds once a valid callback arrives.
struct CallOptions {
    nlohmann::json args = { { "clientId", "client-1" }, { "codeChallenge", "challenge-1" } };
    // The bound only keeps a broken test from hanging; tests that need it shorter say so.
    OauthSettings settings = [] {
        OauthSettings s;
        s.wait_bound = 60s;
        return s;
    }();
    // Returned by the opener. Empty means that the URL was opened.
    std::string open_error;
    // When set, replaces the inline run in PendingCall. It receives the closure with the wait and
    // a done callback that takes an error text, empty on success.
    std::function<void(std::function<void()>, std::function<void(std::string)>)> run_blocking;
    std::function<void()> focus;
    // A default token has no stop source behind it, so no stop can be requested through it.
    std::stop_token stop;
};

// One call of the command on its own thread, as the run time would run it.
class PendingCall {
public:
    // The hooks and the thread capture this, so the object must stay at its address until the
    // thread is joined. Its mutex member already rules out copying and moving.
    explicit PendingCall(CallOptions options = {})
        : m_options(std::move(options))
    {
        LoopbackHost host;
        host.open_url = [this](std::string const& url) {
            ++m_opened;
            // A promise takes one value, so a second open within the same call would throw
            // std::future_error here.
            m_url.set_value(url);
            return m_options.open_error;
        };
        host.focus_main_window = [this] {
            // Counted before the hook runs, so a hook that throws has still been counted.
            ++m_focused;
            if (m_options.focus)
                m_options.focus();
        };
        host.run_blocking = [this](std::function<void()> closure, std::function<void(std::string)> done) {
            ++m_blocking_runs;
            if (m_options.run_blocking)
                return m_options.run_blocking(std::move(closure), std::move(done));
            // By default the wait runs right here on the command's thread. An exception's text
            // goes to done, just as a run time would report a failed task, and an empty text means
            // that the closure finished.
            std::string error;
            try {
                closure();
            } catch (std::exception const& e) {
                error = e.what();
            }
            done(error);
        };
        host.stop = m_options.stop;
        // host is captured by copy because the local one is gone once the constructor returns.
        m_thread = std::thread([this, host] {
            google_oauth_loopback(
                m_options.args, host, m_options.settings,
                [this](std::string json) { answer(&m_resolved, std::move(json)); },
                [this](std::string error) { answer(&m_rejected, std::move(error)); });
            // A call refused before it opens anything would leave browser() blocked on the
            // promise. The empty URL releases it and parses to no parameters and port 0.
            if (m_opened == 0)
                m_url.set_value("");
        });
    }

    // Destroying a joinable std::thread ends the process, and the thread still uses the members. A
    // test that returns early from a failed ASSERT may therefore wait here until the wait bound
    // ends the command.
    ~PendingCall()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Waits until the command opened its authorization URL.
    AuthorizationRequest const& browser()
    {
        // The future can be taken from a promise just once, so the parsed URL is kept and later
        // calls return the same object. This cache has no lock and is meant for the test's thread
        // alone.
        if (!m_browser)
            m_browser = parse_authorization_url(m_url.get_future().get());
        return *m_browser;
    }
    std::uint16_t port() { return browser().port; }

    // Joining first means that the answer is complete before it is read, so the getters need no
    // lock. A repeated call skips the join and checks the count again. If no callback was sent,
    // this blocks until something else ends the wait.
    void end()
    {
        if (m_thread.joinable())
            m_thread.join();
        EXPECT_EQ(m_answers, 1) << "resolve or reject must be called exactly once";
    }
    // Gives nullopt when the command rejected, so comparing it with an expected text also fails on
    // the wrong kind of answer.
    std::optional<std::string> resolved()
    {
        end();
        return m_resolved;
    }
    std::optional<std::string> rejected()
    {
        end();
        return m_rejected;
    }

    int opened() const { return m_opened; }
    int focused() const { return m_focused; }
    int blocking_runs() const { return m_blocking_runs; }

private:
    // Counting every answer lets end() notice a command that answers twice, or that both resolves
    // and rejects. The lock covers answers that come from different threads.
    void answer(std::optional<std::string>* slot, std::string text)
    {
        std::lock_guard lock(m_mutex);
        ++m_answers;
        *slot = std::move(text);
    }

    CallOptions m_options;
    std::promise<std::string> m_url;
    std::optional<AuthorizationRequest> m_browser;
    // Atomic because a test may read a count while the command's thread is still running, as the
    // stray connection test does with focused().
    std::atomic<int> m_opened { 0 }, m_focused { 0 }, m_blocking_runs { 0 };
    std::mutex m_mutex;
    int m_answers { 0 };
    std::optional<std::string> m_resolved, m_rejected;
    std::thread m_thread;
};

// The text is put together by hand, so key order and the absence of blanks are checked too. code
// goes in as it is and must not contain characters that JSON escapes.
std::string expected_result(std::string const& code, std::uint16_t port)
{
    return R"({"code":")" + code + R"(","redirect_uri":"http://127.0.0.1:)" + std::to_string(port) + R"(/callback"})";
}

// clientId is checked first: the empty object lacks both keys, yet the error names clientId. An
// array counts as having no keys, while a null value is present with the wrong type and is
// reported as "found null" rather than as missing.
TEST(GoogleOauthLoopback, RefusesMissingOrNonStringArgumentsBeforeBinding)
{
    struct Case {
        nlohmann::json args;
        std::string_view error;
    };
    Case const cases[] {
        { nlohmann::json::object(),
            "invalid args `clientId` for command `google_oauth_loopback`: missing required key `clientId`" },
        { { { "clientId", 42 }, { "codeChallenge", "c" } },
            "invalid args `clientId` for command `google_oauth_loopback`: expected a string, found number" },
        { { { "clientId", "id" } },
            "invalid args `codeChallenge` for command `google_oauth_loopback`: missing required key `codeChallenge`" },
        { { { "clientId", "id" }, { "codeChallenge", nullptr } },
            "invalid args `codeChallenge` for command `google_oauth_loopback`: expected a string, found null" },
        { nlohmann::json::array({ "id", "c" }),
            "invalid args `clientId` for command `google_oauth_loopback`: missing required key `clientId`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        CallOptions options;
        options.args = c.args;
        PendingCall call(options);
        EXPECT_EQ(call.rejected(), c.error);
        // rejected() has joined the thread, so these counts are final: neither the opener nor the
        // wait was reached.
        EXPECT_EQ(call.opened(), 0);
        EXPECT_EQ(call.blocking_runs(), 0);
    }
}

// Blanks must become %20, and ':' and '/' inside values must be escaped, so that the redirect URI
// travels as a single value.
TEST(AuthorizationUrl, CarriesTheEightParametersInOrderThenState)
{
    EXPECT_EQ(authorization_url("https://accounts.example", "my client/1", "http://127.0.0.1:4321/callback",
                  "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "c3RhdGU"),
        "https://accounts.example/o/oauth2/v2/auth?client_id=my%20client%2F1"
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Fcallback&response_type=code"
        "&scope=openid%20email%20profile&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
        "&code_challenge_method=S256&access_type=offline&prompt=select_account&state=c3RhdGU");
}

// CallOptions replaces the wait bound in the tests that run the command, so its default is checked
// here.
TEST(OauthSettings, DefaultsToTheBuildSettingAndTheDocumentedBounds)
{
    OauthSettings const settings;
    EXPECT_EQ(settings.authorization_origin, CONFIGURED_GOOGLE_AUTH_ORIGIN);
    EXPECT_EQ(settings.wait_bound, std::chrono::minutes(5));
    EXPECT_EQ(settings.read_timeout, std::chrono::seconds(15));
}

TEST(GoogleOauthLoopback, OpensTheProviderWithThisCallsRedirectUriAndAFreshState)
{
    // The opener records the URL and then reports a failure, which ends each call without a
    // browser. The call is returned through a pointer because a PendingCall cannot be moved.
    auto open = [](std::string client_id) {
        CallOptions options;
        options.args = { { "clientId", client_id }, { "codeChallenge", "ch/al+lenge" } };
        options.settings.authorization_origin = "http://127.0.0.1:8787";
        options.open_error = "stop here";
        auto call = std::make_unique<PendingCall>(options);
        call->browser();
        call->end();
        return call;
    };
    auto first = open("");
    auto second = open("id");
    auto const& url = first->browser();

    EXPECT_EQ(url.endpoint, "http://127.0.0.1:8787/o/oauth2/v2/auth");
    std::vector<std::string> names;
    for (auto const& [name, value] : url.params)
        names.push_back(name);
    EXPECT_EQ(names,
        (std::vector<std::string> { "client_id", "redirect_uri", "response_type", "scope", "code_challenge",
            "code_challenge_method", "access_type", "prompt", "state" }));
    EXPECT_EQ(url.params[0].second, ""); // an empty client id still sends the parameter
    EXPECT_EQ(url.params[1].second, "http%3A%2F%2F127.0.0.1%3A" + std::to_string(url.port) + "%2Fcallback");
    // '/' and '+' both have to be escaped, since a bare '+' in a query value is read back as a
    // blank.
    EXPECT_EQ(url.params[4].second, "ch%2Fal%2Blenge");

    // At least 128 random bits, Base64url, different on every call.
    EXPECT_GE(url.state.size(), 22u);
    EXPECT_EQ(url.state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_NE(url.state, second->browser().state);
    EXPECT_NE(url.port, second->browser().port);
}

TEST(GoogleOauthLoopback, AnswersOneValidCallbackAndThenReleasesThePort)
{
    PendingCall call;
    auto const& browser = call.browser();
    EXPECT_EQ(browser.redirect_uri, "http://127.0.0.1:" + std::to_string(browser.port) + "/callback");

    auto response = http_exchange(
        browser.port, callback_request("/callback?code=4%2F0AbC&scope=email%20openid&state=" + browser.state));
    EXPECT_EQ(response, signed_in_response);
    EXPECT_EQ(call.resolved(), expected_result("4/0AbC", browser.port));
    EXPECT_EQ(call.focused(), 1);
    // Only meaningful after resolved() has joined the thread. Before that the listener could still
    // be open.
    EXPECT_TRUE(connection_refused(browser.port));
}

TEST(GoogleOauthLoopback, ARequestLongerThanOneReadStillGetsItsPage)
{
    PendingCall call;
    auto const& browser = call.browser();
    // Headers past the 4096 bytes of the one read (a big cookie jar for 127.0.0.1) are never
    // parsed, but they must not turn the answer into a reset connection.
    std::string request = "GET /callback?code=c&state=" + browser.state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Closing a TCP socket that still has unread input can send a reset, and the client may then
    // lose the page. The 12000 bytes of cookie leave plenty unread after one read, so the listener
    // has to deal with the rest before it closes.
    request += "Cookie: " + std::string(12000, 'x') + "\r\n\r\n";
    EXPECT_EQ(http_exchange(browser.port, request), signed_in_response);
    EXPECT_EQ(call.resolved(), expected_result("c", browser.port));
}

// The state is right in each row, so the call takes the request as its own and ends with a
// rejection. The browser still gets status 200 and the window is still focused once.
TEST(GoogleOauthLoopback, ShowsTheCancelledPageForEveryFailedCallback)
{
    struct Case {
        std::string query; // the state is added
        std::string_view error;
    };
    Case const cases[] {
        { "error=access_denied", "Google sign-in error: access_denied" },
        { "code=4%2F0AbC&error=server_error", "Google sign-in error: server_error" },
        { "code=", "No authorization code received from Google." },
        { "scope=email", "No authorization code received from Google." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query);
        // Each row needs a new call, because a failed callback ends the one that received it.
        PendingCall call;
        auto const& browser = call.browser();
        auto response
            = http_exchange(browser.port, callback_request("/callback?" + c.query + "&state=" + browser.state));
        EXPECT_EQ(response, cancelled_response);
        EXPECT_EQ(call.rejected(), c.error);
        EXPECT_EQ(call.focused(), 1);
        EXPECT_TRUE(connection_refused(browser.port));
    }
}

// A stray request must neither end the call nor use up its listener. The real callback at the end
// goes to the same port and has to succeed after all the others.
TEST(GoogleOauthLoopback, StrayConnectionsGetRefusedAndTheWaitGoesOn)
{
    CallOptions options;
    // Shortened so that the silent connection is dropped after 200 ms instead of the default 15 s.
    options.settings.read_timeout = 200ms;
    PendingCall call(options);
    auto const& browser = call.browser();
    std::string const state = browser.state;

    {
        IdleConnection silent(browser.port);
        EXPECT_TRUE(silent.closed_by_listener_silently()); // after the read time-out, no page
    }
    {
        IdleConnection gone(browser.port);
    } // closes without sending anything

    // Each row breaks a condition for a valid callback: wrong state, no state, state out of reach,
    // wrong path, wrong method, cut-off request, not HTTP. In the third the query ends at the
    // second '?', so code is "stolen" and state is absent.
    std::string const strays[] {
        callback_request("/callback?code=stolen&state=" + state + "x"),
        callback_request("/callback?code=stolen"),
        callback_request("/callback?code=stolen?state=" + state), // the state is past the query
        callback_request("/elsewhere?code=stolen&state=" + state),
        "POST /callback?code=stolen&state=" + state + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "GET /callback",
        "hello\r\n",
    };
    for (auto const& stray : strays) {
        SCOPED_TRACE(stray);
        EXPECT_EQ(http_exchange(browser.port, stray), refused_response);
    }
    // Read while the call is still waiting: a stray request must not bring the window to the
    // front.
    EXPECT_EQ(call.focused(), 0);

    EXPECT_EQ(http_exchange(browser.port, callback_request("/callback?code=real&state=" + state)), signed_in_response);
    EXPECT_EQ(call.resolved(), expected_result("real", browser.port));
    EXPECT_EQ(call.focused(), 1);
}

TEST(GoogleOauthLoopback, AnIdleConnectionDoesNotHoldUpTheCallback)
{
    PendingCall call; // the read time-out stays at 15 s
    auto const& browser = call.browser();
    // Connected before the callback is sent and kept open throughout, so the listener has both
    // connections at the same time.
    IdleConnection preconnect(browser.port); // as browsers open a spare connection

    EXPECT_EQ(
        http_exchange(browser.port, callback_request("/callback?code=c&state=" + browser.state)), signed_in_response);
    EXPECT_EQ(call.resolved(), expected_result("c", browser.port));
    EXPECT_TRUE(preconnect.closed_by_listener_silently()); // released with the listener
}

// Both listeners are up before the first exchange, because browser() returns only after its call
// has opened a URL. The second call then has to refuse a foreign redirect, outlast the end of the
// first call and still accept its own callback.
TEST(GoogleOauthLoopback, OverlappingCallsEachAnswerOnlyTheirOwnCallback)
{
    PendingCall first;
    PendingCall second;
    auto const& a = first.browser();
    auto const& b = second.browser();
    // Fatal, because with equal ports or states the exchanges below could not tell the two calls
    // apart.
    ASSERT_NE(a.port, b.port);
    ASSERT_NE(a.state, b.state);

    // The first call's redirect sent to the second call's port is not the second's callback.
    EXPECT_EQ(http_exchange(b.port, callback_request("/callback?code=for-a&state=" + a.state)), refused_response);

    EXPECT_EQ(http_exchange(a.port, callback_request("/callback?code=for-a&state=" + a.state)), signed_in_response);
    EXPECT_EQ(first.resolved(), expected_result("for-a", a.port));
    EXPECT_EQ(http_exchange(b.port, callback_request("/callback?code=for-b&state=" + b.state)), signed_in_response);
    EXPECT_EQ(second.resolved(), expected_result("for-b", b.port));
}

// The URL is recorded before the opener reports its error, so the port is known although no
// browser connects. The wait must never start, which the zero count of blocking runs shows.
TEST(GoogleOauthLoopback, OpenerFailureReleasesThePortAtOnce)
{
    CallOptions options;
    options.open_error = "no handler for https";
    PendingCall call(options);
    auto port = call.port();
    EXPECT_EQ(call.rejected(), "Failed to open browser: no handler for https");
    EXPECT_TRUE(connection_refused(port));
    EXPECT_EQ(call.blocking_runs(), 0);
}

// No client connects, so the 100 ms bound alone ends the call. The listener has to be closed on
// this path as well.
TEST(GoogleOauthLoopback, TheWaitIsBounded)
{
    CallOptions options;
    options.settings.wait_bound = 100ms;
    PendingCall call(options);
    auto port = call.port();
    EXPECT_EQ(call.rejected(), "Did not receive Google callback: timed out");
    EXPECT_TRUE(connection_refused(port));
}

// Covers a stop requested before the thread starts and one requested after the URL was opened. The
// error text tells a stop from a time-out, and the window must stay where it is.
TEST(GoogleOauthLoopback, TheApplicationEndingEndsTheWait)
{
    for (bool before_the_call : { false, true }) {
        SCOPED_TRACE(before_the_call ? "stop requested before the call" : "stop requested while waiting");
        std::stop_source application;
        if (before_the_call)
            application.request_stop();
        CallOptions options; // the wait bound stays at a minute
        options.stop = application.get_token();
        PendingCall call(options);
        auto port = call.port();
        // In the second round the stop was already requested, and asking again changes nothing.
        application.request_stop();
        EXPECT_EQ(call.rejected(), "Did not receive Google callback: the application is closing");
        EXPECT_TRUE(connection_refused(port));
        EXPECT_EQ(call.focused(), 0);
    }
}

TEST(GoogleOauthLoopback, AWaitDroppedBeforeItRunsClosesTheListener)
{
    CallOptions options;
    options.run_blocking = [](std::function<void()> closure, std::function<void(std::string)> done) {
        // Destroys the closure without calling it, as a run time does with a task it drops. That
        // alone must release the listener, because the code inside the wait never runs.
        closure = nullptr;
        done("the run time is shutting down");
    };
    PendingCall call(options);
    auto port = call.port();
    EXPECT_EQ(call.rejected(), "Task join error: the run time is shutting down");
    EXPECT_TRUE(connection_refused(port));
}

TEST(GoogleOauthLoopback, AFailureUnwindingThroughTheWaitClosesTheListener)
{
    CallOptions options;
    // Thrown on the thread that runs the wait. The default run_blocking catches it and hands its
    // text to done.
    options.focus = [] { throw std::runtime_error("window lookup failed"); };
    PendingCall call(options);
    auto const& browser = call.browser();
    // The page goes out before the window is focused.
    EXPECT_EQ(
        http_exchange(browser.port, callback_request("/callback?code=c&state=" + browser.state)), signed_in_response);
    // The call is rejected even though the browser has already received the success page.
    EXPECT_EQ(call.rejected(), "Task join error: window lookup failed");
    EXPECT_TRUE(connection_refused(browser.port));
}

}
}
