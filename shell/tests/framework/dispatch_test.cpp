/*
 * Sends commands in and checks the answer that comes back. The first two tests call
 * dispatch_command directly; its replies and effects come later from run-time threads, so the
 * tests poll for them. The DispatcherTest tests pass JSON text, a page address and a window label
 * to Dispatcher::dispatch and expect the answer before it returns. They cover the message bounds,
 * admission by window and page, the routing to plugins or the handler, plugin scopes and argument
 * errors. The last tests exercise string_arg and Reply with no dispatcher in between.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/run.h"
#include "tolvaris/fw/dispatcher.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw {
namespace {

using testing::Answer;
using testing::FakeApp;
using testing::recording_reply;

// Polls every 5 ms and gives up after 200 rounds, about one second, so a reply that never comes
// fails the test instead of hanging it. The value returned is read after the loop, so an answer
// that arrives during the last sleep still counts.
bool wait_for(const std::shared_ptr<Answer>& answer) {
    for (int i = 0; i < 200 && !answer->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return answer->done;
}

TEST(DispatchCommand, TakesExactlyTheOneCommandName) {
    // Near misses around the one accepted spelling: other case, a space at either end, one letter
    // more or fewer, hyphens, nothing. Each name goes to both is_google_oauth_loopback and
    // dispatch_command, which must agree.
    const std::pair<const char*, bool> names[] = {
        {"google_oauth_loopback", true},
        {"Google_oauth_loopback", false},
        {"GOOGLE_OAUTH_LOOPBACK", false},
        {"google_oauth_loopback ", false},
        {" google_oauth_loopback", false},
        {"google_oauth_loopbacks", false},
        {"google_oauth_loopbac", false},
        {"google-oauth-loopback", false},
        {"", false},
    };
    testing::TempDir dir;
    FakeApp app(dir.path);
    for (auto [name, taken] : names) {
        EXPECT_EQ(tolvaris::is_google_oauth_loopback(name), taken) << name;
        auto answer = std::make_shared<Answer>();
        // The request is moved away below, so the test keeps its own share of the Answer to read
        // the outcome. dispatch_command's return value tells just whether the name was taken;
        // success or failure comes through the reply.
        CommandRequest request{name, Json::object(), {}, "tolvaris-app://localhost", recording_reply(answer), &app};
        EXPECT_EQ(tolvaris::dispatch_command(std::move(request)), taken) << name;
        if (taken) {
            // Answered later by the task on the run time (here: the stand-in's refusal).
            ASSERT_TRUE(wait_for(answer));
            EXPECT_FALSE(answer->ok);
            EXPECT_FALSE(answer->payload.empty());
        }
    }
    // A name with a NUL inside is 22 bytes, not the command.
    EXPECT_FALSE(tolvaris::is_google_oauth_loopback(std::string_view("google_oauth_loopback\0", 22)));
}

TEST(DispatchCommand, PendingSignInsHoldNoTaskThread) {
    testing::TempDir dir;
    FakeApp app(dir.path);  // two task threads
    const Json args{{"clientId", "client"}, {"codeChallenge", "challenge"}};
    // Three calls against two task threads: if a waiting sign-in kept its thread, the third could
    // not start and the count would stay at 2.
    for (int i = 0; i < 3; ++i) {
        // Nobody here reads these Answers. The reply's callback holds the last share of each,
        // which keeps it alive for as long as the reply may still be answered.
        CommandRequest request{"google_oauth_loopback", args, {}, "tolvaris-app://localhost",
                               recording_reply(std::make_shared<Answer>()), &app};
        ASSERT_TRUE(tolvaris::dispatch_command(std::move(request)));
    }
    // Each call opens its browser while the earlier ones still wait for theirs.
    for (int i = 0; i < 400 && app.opened_count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop gives up after 400 rounds of 5 ms, about two seconds, so a browser that never opens
    // shows up here as a smaller count.
    EXPECT_EQ(app.opened_count(), 3u);
    // Leaving the test shuts the run time down, which ends the waits.
}

// A dispatcher with four real plugins, a FakeApp on a temporary folder and a handler that knows
// one command. Members are built in the order they are declared, whatever the constructor lists:
// dir must come before app, and app before dispatcher, since each is used to build the next. The
// plugins exist by the time the constructor body runs.
class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() : app(dir.path), dispatcher(*app.context().capability, local_origins(false, "")) {
        // Each plugin is initialized with the app before the dispatcher gets it. The dispatcher
        // receives plain pointers; ownership stays with the fixture's unique_ptrs.
        for (auto* p : {store.get(), opener.get(), fs.get(), event.get()}) {
            p->initialize(app);
            dispatcher.add_plugin(p);
        }
        dispatcher.set_app(&app);
        // The name is recorded before anything is decided, so `handled` shows each call that got
        // this far, even an unknown one. Returning false leaves the reply to the dispatcher, which
        // answers "not found"; returning true means the handler has dealt with it.
        dispatcher.set_command_handler([this](CommandRequest&& r) {
            handled.push_back(r.command);
            if (r.command != "known") return false;
            r.reply->resolve("done");
            return true;
        });
    }

    // Dumps the message to text so that it passes through the same parsing and bounds as a page's
    // message. The defaults are a page and window that are admitted, so a test names just what it
    // changes.
    std::shared_ptr<Answer> call(const Json& message, std::string_view page = "tolvaris-app://localhost/",
                                 std::string_view window = "main") {
        return call_text(message.dump(), page, window);
    }
    // Takes the raw text, for messages that are not valid JSON or are too costly to build as a
    // value. The answer must be there when dispatch returns, so a command that replies later from
    // a run-time thread can't be tested through this helper.
    std::shared_ptr<Answer> call_text(std::string_view text, std::string_view page = "tolvaris-app://localhost/",
                                      std::string_view window = "main") {
        auto answer = std::make_shared<Answer>();
        dispatcher.dispatch(text, page, nullptr, window, recording_reply(answer));
        EXPECT_TRUE(answer->done);
        return answer;
    }

    testing::TempDir dir;
    FakeApp app;
    Dispatcher dispatcher;
    std::unique_ptr<Plugin> store = store_plugin(), opener = opener_plugin(), fs = fs_plugin(), event = event_plugin();
    std::vector<std::string> handled;
};

TEST_F(DispatcherTest, RefusesWhatTheWindowMayNotCall) {
    struct Case { Json message; const char* page; const char* window; const char* text; };
    // The rows change the command, the window or the page, while the rest would be admitted. The
    // host `localhost.evil` begins with the app's own host, so it would slip through a comparison
    // by prefix. The last row shows that commands without a plugin are held to the page's origin
    // too.
    const Case cases[] = {
        {{{"cmd", "plugin:fs|remove"}, {"args", {{"path", "/tmp/x"}}}}, "tolvaris-app://localhost/", "main",
         "plugin:fs|remove is not allowed for window main"},
        {{{"cmd", "plugin:window|close"}}, "tolvaris-app://localhost/", "main",
         "plugin:window|close is not allowed for window main"},
        {{{"cmd", "plugin:store|get"}, {"args", {{"rid", 1}, {"key", "k"}}}}, "tolvaris-app://localhost/", "other",
         "plugin:store|get is not allowed for window other"},
        {{{"cmd", "plugin:store|get"}, {"args", {{"rid", 1}, {"key", "k"}}}}, "https://evil.example/", "main",
         "plugin:store|get is not allowed from https://evil.example"},
        {{{"cmd", "plugin:store|load"}, {"args", {{"path", "auth.json"}}}}, "tolvaris-app://localhost.evil/", "main",
         "plugin:store|load is not allowed from tolvaris-app://localhost.evil"},
        {{{"cmd", "google_oauth_loopback"}}, "https://evil.example/", "main",
         "google_oauth_loopback is not allowed from https://evil.example"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.message, c.page, c.window);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->payload, c.text);
    }
    EXPECT_TRUE(handled.empty());  // refused calls never reach the handler
}

TEST_F(DispatcherTest, ApplicationCommandsGoToTheHandler) {
    auto known = call({{"cmd", "known"}});
    EXPECT_TRUE(known->ok);
    EXPECT_EQ(known->value(), "done");
    auto unknown = call({{"cmd", "foo"}});
    EXPECT_FALSE(unknown->ok);
    EXPECT_EQ(unknown->payload, "command foo not found");
    // The plugin prefix without a `|` and a command name is answered as not found by the
    // dispatcher itself. It does not fall through to the handler, as the list below shows: just
    // `known` and `foo`.
    auto malformed = call({{"cmd", "plugin:store"}});
    EXPECT_EQ(malformed->payload, "command plugin:store not found");
    EXPECT_EQ(handled, (std::vector<std::string>{"known", "foo"}));
}

TEST_F(DispatcherTest, PluginScopesApplyAfterAdmission) {
    std::filesystem::create_directories(app.folders().data);
    auto inside = (app.folders().data / "export.json").string();
    // fs|write_file is admitted for this window and page, so from here on the path and the data
    // decide the outcome.
    auto write = call({{"cmd", "plugin:fs|write_file"}, {"args", {{"path", inside}, {"data", "e30="}}}});
    EXPECT_TRUE(write->ok) << write->payload;
    // folders_under gives data and local_data the same folder, so this path lies beneath the one
    // where export.json was just written, and is still refused. The folder is created first so
    // that a missing parent can't be the cause.
    auto ebwebview = (app.folders().local_data / "EBWebView" / "x").string();
    std::filesystem::create_directories(app.folders().local_data / "EBWebView");
    auto denied = call({{"cmd", "plugin:fs|write_file"}, {"args", {{"path", ebwebview}, {"data", "e30="}}}});
    EXPECT_EQ(denied->payload, "forbidden path: " + ebwebview);
    auto outside = call({{"cmd", "plugin:fs|write_file"}, {"args", {{"path", "/etc/tolvaris"}, {"data", "e30="}}}});
    EXPECT_EQ(outside->payload, "forbidden path: /etc/tolvaris");
    // The text starts with the data folder, which is two levels below the test root, so the two
    // `..` lead to `x` in the root itself. The scope has to judge where a path leads, not how it
    // begins.
    auto escape = (app.folders().data / ".." / ".." / "x").string();
    EXPECT_FALSE(call({{"cmd", "plugin:fs|write_file"}, {"args", {{"path", escape}, {"data", "e30="}}}})->ok);
    // A path the save dialog answered is writable from then on.
    auto chosen = (dir.path / "chosen.txt").string();
    // Called directly in place of the dialog. chosen.txt lies in the test root, outside the data
    // folder, so this call is what makes the write below succeed.
    app.fs_scope().allow_exact(chosen);
    EXPECT_TRUE(call({{"cmd", "plugin:fs|write_file"}, {"args", {{"path", chosen}, {"data", "aGk="}}}})->ok);
    // Four Base64 characters with one `=` carry two bytes, so a size of 2 shows that the data was
    // decoded and not stored as text.
    EXPECT_EQ(std::filesystem::file_size(chosen), 2u);
    auto bad = call({{"cmd", "plugin:fs|write_file"}, {"args", {{"path", chosen}, {"data", "not base64"}}}});
    EXPECT_EQ(bad->payload, "write_file data must be Base64 text");
    EXPECT_EQ(std::filesystem::file_size(chosen), 2u);  // nothing lost

    EXPECT_TRUE(call({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "mailto:a@b.c"}}}})->ok);
    auto file_url = call({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "file:///etc/passwd"}}}});
    EXPECT_EQ(file_url->payload, "Not allowed to open url file:///etc/passwd");
    // The whole list is compared, so this also proves that the refused file URL never reached the
    // app's open_url.
    EXPECT_EQ(app.opened, std::vector<std::string>{"mailto:a@b.c"});
}

// `value` nested `levels` deep in the arguments of a store write: the message's own object
// and its arguments add two levels.
std::string nested_message(std::size_t levels, bool objects, bool terminated = true) {
    // Ends inside `args`, ready for the value; the "}}" at the end closes `args` and the message.
    // nested_message(2, false) puts `[[]]` there, which makes four levels in all.
    std::string text = R"({"cmd":"plugin:store|set","args":{"rid":1,"key":"k","value":)";
    for (std::size_t i = 0; i < levels; ++i) text += objects ? R"({"a":)" : "[";
    // An empty pair of brackets is valid JSON, but `{"a":}` is not, so the innermost object needs
    // a value.
    text += objects ? "1" : "";
    // Stops with all brackets open. The test expects the depth refusal for this text rather than a
    // syntax error, so the depth has to be noticed before the end of the message is reached.
    if (!terminated) return text;
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text + "}}";
}

// A message of exactly `bytes` bytes, its size made up by a string argument.
std::string message_of_size(std::size_t bytes) {
    const std::string head = R"({"cmd":"plugin:store|set","args":{"rid":1,"key":"k","value":")", tail = "\"}}";
    // `bytes` must be at least the length of head and tail together, since the subtraction is
    // unsigned and would wrap to a huge count.
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

TEST_F(DispatcherTest, MessagesOverTheBoundsAreRefusedOnTheirCallAndTheNextIsAnswered) {
    const std::string too_deep = "invalid IPC message: nested deeper than 128 levels";
    const std::string too_large = "invalid IPC message: larger than 67108864 bytes";
    struct Case { const char* what; std::string text; std::string refusal; };  // refusal empty: admitted
    // Sits on both sides of each bound. With a depth bound of 128, 126 levels plus the two of the
    // message make 128 and pass, while 127 make 129 and are refused. The 100,000-level rows would
    // exhaust the stack of code that recurses once per level before checking.
    const Case cases[] = {
        {"array at the depth bound", nested_message(max_message_depth - 2, false), ""},
        {"object at the depth bound", nested_message(max_message_depth - 2, true), ""},
        {"array one level over", nested_message(max_message_depth - 1, false), too_deep},
        {"object one level over", nested_message(max_message_depth - 1, true), too_deep},
        {"array 100,000 levels deep", nested_message(100'000, false), too_deep},
        {"object 100,000 levels deep", nested_message(100'000, true), too_deep},
        {"unterminated, 100,000 levels", nested_message(100'000, false, false), too_deep},
        {"at the size bound", message_of_size(max_message_bytes), ""},
        {"one byte over the size bound", message_of_size(max_message_bytes + 1), too_large},
    };
    auto rid = call({{"cmd", "plugin:store|load"}, {"args", {{"path", "auth.json"}}}})->value();
    // The generated messages carry a fixed `"rid":1`. With another id the admitted ones would fail
    // for a reason that has nothing to do with the bounds.
    ASSERT_EQ(rid, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = call_text(c.text);
        if (c.refusal.empty()) {
            EXPECT_TRUE(answer->ok) << answer->payload;
            // What was admitted can be handed back to the page.
            auto got = call({{"cmd", "plugin:store|get"}, {"args", {{"rid", 1}, {"key", "k"}}}});
            EXPECT_TRUE(got->ok);
        } else {
            EXPECT_FALSE(answer->ok);
            EXPECT_EQ(answer->payload, c.refusal);
        }
        EXPECT_TRUE(call({{"cmd", "plugin:store|length"}, {"args", {{"rid", 1}}}})->ok);  // the next call
    }
}

TEST_F(DispatcherTest, ArgumentErrorsComeBeforeTheCommandRuns) {
    // A message without any `args` must still give an error that names the missing argument.
    auto missing = call({{"cmd", "plugin:store|load"}});
    EXPECT_FALSE(missing->ok);
    EXPECT_NE(missing->payload.find("`path`"), std::string::npos) << missing->payload;
    auto wrong = call({{"cmd", "plugin:store|load"}, {"args", {{"path", 7}}}});
    EXPECT_NE(wrong->payload.find("expected string"), std::string::npos) << wrong->payload;
}

TEST(CommandArguments, StringArgRejectsMissingAndNonStrings) {
    for (const Json& args : {Json::object(), Json{{"clientId", 5}}, Json{{"clientId", nullptr}}}) {
        auto answer = std::make_shared<Answer>();
        CommandRequest request{"google_oauth_loopback", args, {}, "", recording_reply(answer), nullptr};
        // string_arg rejects the reply itself before it returns nothing, so a command that gets no
        // value just has to return.
        EXPECT_FALSE(string_arg(request, "clientId"));
        EXPECT_FALSE(answer->ok);
        EXPECT_NE(answer->payload.find("invalid args `clientId` for command `google_oauth_loopback`"), std::string::npos);
    }
    auto answer = std::make_shared<Answer>();
    CommandRequest request{"c", {{"clientId", "abc"}}, {}, "", recording_reply(answer), nullptr};
    EXPECT_EQ(string_arg(request, "clientId"), "abc");
}

TEST(Reply, AnswersOnceAndRejectsWhenDroppedUnanswered) {
    auto answer = std::make_shared<Answer>();
    {
        auto reply = recording_reply(answer);
        reply->resolve(1);
        reply->reject("late");
    }
    EXPECT_TRUE(answer->ok);
    // A resolved value is recorded as JSON text, so the number 1 arrives as "1". The later reject
    // changed neither this nor `ok`.
    EXPECT_EQ(answer->payload, "1");
    auto dropped = std::make_shared<Answer>();
    // This drops the last reference, and the Reply answers with a failure as it is destroyed, so a
    // command that forgets its reply does not leave the caller waiting.
    recording_reply(dropped).reset();
    EXPECT_TRUE(dropped->done);
    EXPECT_FALSE(dropped->ok);
}

}  // namespace
}  // namespace tolvaris::fw
