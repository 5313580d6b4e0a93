#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "../framework/fake_app.h"
#include "tolvaris/fw/dispatcher.h"
#include "tolvaris/fw/plugins.h"
#include "tolvaris/fw/runtime.h"
#include "tolvaris/fw/webrtc_plugin.h"

namespace tolvaris::fw {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::FakeApp;
using testing::recording_reply;

// The test thread plays the UI thread: work GStreamer's threads post waits here until drained.
class UiQueue {
public:
    UiQueue()
    {
        set_ui_poster([this](std::function<void()> work) {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        });
    }
    ~UiQueue() { set_ui_poster(nullptr); }
    void drain()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(m_mutex);
                if (m_work.empty())
                    return;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};

class WebrtcPluginTest : public ::testing::Test {
protected:
    WebrtcPluginTest()
        : app(dir.path)
        , dispatcher(*app.context().capability, local_origins(false, ""))
    {
        app.media_for_tests = true;
        plugin->initialize(app);
        dispatcher.add_plugin(plugin.get());
        dispatcher.set_app(&app);
    }

    std::shared_ptr<Answer> call(std::string const& command, Json args, std::string_view page = "tolvaris-app://localhost/",
        std::string_view window = "main")
    {
        auto answer = std::make_shared<Answer>();
        Json message { { "cmd", "plugin:webrtc|" + command }, { "args", std::move(args) } };
        dispatcher.dispatch(message.dump(), page, nullptr, window, recording_reply(answer));
        for (int i = 0; i < 400 && !answer->done; ++i) {
            ui.drain();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(answer->done) << command;
        return answer;
    }

    // The payloads of the peer events emitted so far.
    std::vector<Json> events()
    {
        ui.drain();
        std::vector<Json> out;
        for (auto const& [name, payload] : app.emitted)
            if (name == "webrtc://peer")
                out.push_back(payload);
        return out;
    }

    bool wait_for_event(std::function<bool(Json const&)> match)
    {
        for (int i = 0; i < 400; ++i) {
            for (Json const& event : events())
                if (match(event))
                    return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    UiQueue ui;
    testing::TempDir dir;
    FakeApp app;
    Dispatcher dispatcher;
    std::unique_ptr<Plugin> plugin = webrtc_plugin();
};

TEST_F(WebrtcPluginTest, IsRefusedToOtherOriginsAndWindows)
{
    struct Case {
        char const* page;
        char const* window;
        char const* text;
    };
    constexpr Case cases[] {
        { "https://evil.example/", "main", "plugin:webrtc|create is not allowed from https://evil.example" },
        { "tolvaris-app://localhost.evil/", "main", "plugin:webrtc|create is not allowed from tolvaris-app://localhost.evil" },
        { "tolvaris-app://localhost/", "other", "plugin:webrtc|create is not allowed for window other" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.page);
        auto answer = call("create", Json::object(), c.page, c.window);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->payload, c.text);
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(WebrtcPluginTest, NegotiatesForThePageAndReportsTheFullDescription)
{
    auto created = call("create", { { "iceServers", Json::array() }, { "iceTransportPolicy", "relay" } });
    ASSERT_TRUE(created->ok) << created->payload;
    auto const peer = created->value().get<std::uint64_t>();
    auto offer = call("create_offer", { { "peer", peer } });
    ASSERT_TRUE(offer->ok) << offer->payload;
    std::string const sdp = offer->value().get<std::string>();
    EXPECT_NE(sdp.find("PCMU/8000"), std::string::npos);
    ASSERT_TRUE(call("set_local_description", { { "peer", peer }, { "type", "offer" }, { "sdp", sdp } })->ok);
    // Relay only and no TURN server: the description is complete without a candidate.
    EXPECT_TRUE(wait_for_event([&](Json const& e) {
        return e.value("peer", 0u) == peer && e.value("kind", "") == "gathering" && e.value("state", "") == "complete"
            && e.value("sdp", "").find("m=audio") != std::string::npos
            && e.value("sdp", "").find("a=candidate") == std::string::npos;
    }));
    EXPECT_TRUE(call("set_sending", { { "peer", peer }, { "enabled", false } })->ok);
    EXPECT_TRUE(call("stop_sending", { { "peer", peer } })->ok);
    EXPECT_TRUE(call("close", { { "peer", peer } })->ok);
    auto gone = call("create_offer", { { "peer", peer } });
    EXPECT_FALSE(gone->ok);
    EXPECT_EQ(gone->payload, "there is no peer connection " + std::to_string(peer));
}

TEST_F(WebrtcPluginTest, RefusesBadArguments)
{
    struct Case {
        char const* command;
        Json args;
    };
    Case const cases[] {
        { "create", { { "iceServers", "stun:x" } } },
        { "create", { { "iceServers", Json::array({ { { "urls", "stun:x" } } }) } } },  // urls as the page normalises them: a list
        { "create", { { "iceServers", Json::array({ { { "urls", { "turn:x" } }, { "credential", 7 } } }) } } },
        { "create", { { "iceServers", Json::array({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }) } } },
        { "create", { { "iceTransportPolicy", "none" } } },
        { "create_offer", Json::object() },
        { "create_offer", { { "peer", "1" } } },
        { "create_offer", { { "peer", 99 } } },
        { "set_sending", { { "peer", 99 }, { "enabled", true } } },
        { "launch", { { "peer", 1 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto answer = call(c.command, c.args);
        EXPECT_FALSE(answer->ok);
        EXPECT_FALSE(answer->payload.empty());
    }
}

TEST_F(WebrtcPluginTest, KeepsFewConnectionsAndLetsThemGoWithThePage)
{
    std::vector<std::uint64_t> peers;
    for (int i = 0; i < 4; ++i) {
        auto created = call("create", Json::object());
        ASSERT_TRUE(created->ok) << created->payload;
        peers.push_back(created->value().get<std::uint64_t>());
    }
    auto fifth = call("create", Json::object());
    EXPECT_FALSE(fifth->ok);
    EXPECT_EQ(fifth->payload, "Failed to create the peer connection: too many are open");
    plugin->page_gone();
    for (auto peer : peers)
        EXPECT_FALSE(call("create_offer", { { "peer", peer } })->ok);
    EXPECT_TRUE(call("create", Json::object())->ok);
}

}  // namespace
}  // namespace tolvaris::fw
