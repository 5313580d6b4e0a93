#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "tolvaris/fw/native_peer.h"

namespace tolvaris::fw {
namespace {

using namespace std::chrono_literals;

// What one peer reported, with waits for it.
class Observed {
public:
    NativePeer::Listener listener()
    {
        return {
            [this](std::string state) { record(m_gathering, std::move(state)); },
            [this](std::string state) { record(m_connection, std::move(state)); },
            [this] { record(m_tracks, "track"); },
        };
    }
    bool wait_gathering(std::string const& state) { return wait(m_gathering, state); }
    bool wait_connection(std::string const& state) { return wait(m_connection, state); }
    bool wait_track() { return wait(m_tracks, "track"); }
    std::set<std::string> connection_states()
    {
        std::lock_guard lock(m_mutex);
        return m_connection;
    }

private:
    void record(std::set<std::string>& into, std::string state)
    {
        std::lock_guard lock(m_mutex);
        into.insert(std::move(state));
        m_changed.notify_all();
    }
    bool wait(std::set<std::string>& in, std::string const& state)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return in.contains(state); });
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_gathering, m_connection, m_tracks;
};

// Runs one asynchronous step and waits for its answer.
struct Step {
    std::optional<std::string> error;
    std::string sdp;
};
template<class Start>
Step run(Start start)
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Step> step;
    start([&](std::optional<std::string> error, std::string sdp) {
        std::lock_guard lock(mutex);
        step = Step { std::move(error), std::move(sdp) };
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, 20s, [&] { return step.has_value(); }))
        return { "no answer", {} };
    return *step;
}

std::unique_ptr<NativePeer> test_peer(Observed& observed, bool relay_only = false)
{
    std::string error;
    auto peer = NativePeer::create({ .ice_servers = {}, .relay_only = relay_only, .test_media = true }, observed.listener(), &error);
    EXPECT_TRUE(peer) << error;
    return peer;
}

bool wait_for(auto check)
{
    for (int i = 0; i < 400 && !check(); ++i)
        std::this_thread::sleep_for(50ms);
    return check();
}

TEST(NativePeer, TwoPeersNegotiateWithFullGatheringConnectAndCarryAudio)
{
    Observed a_seen, b_seen;
    auto a = test_peer(a_seen);
    auto b = test_peer(b_seen);
    ASSERT_TRUE(a && b);

    Step offer = run([&](auto done) { a->create_offer(done); });
    ASSERT_FALSE(offer.error) << *offer.error;
    EXPECT_NE(offer.sdp.find("PCMU/8000"), std::string::npos) << offer.sdp;
    // The sender is named, for peers that route RTP by signalled SSRC only.
    EXPECT_TRUE(std::regex_search(offer.sdp, std::regex("a=ssrc:[0-9]+ cname:"))) << offer.sdp;
    ASSERT_FALSE(run([&](auto done) { a->set_local_description("offer", offer.sdp, done); }).error);
    ASSERT_TRUE(a_seen.wait_gathering("complete"));
    std::string const full_offer = a->local_description();
    EXPECT_TRUE(std::regex_search(full_offer, std::regex("a=candidate:.* typ host"))) << full_offer;

    ASSERT_FALSE(run([&](auto done) { b->set_remote_description("offer", full_offer, done); }).error);
    Step answer = run([&](auto done) { b->create_answer(done); });
    ASSERT_FALSE(answer.error) << *answer.error;
    ASSERT_FALSE(run([&](auto done) { b->set_local_description("answer", answer.sdp, done); }).error);
    ASSERT_TRUE(b_seen.wait_gathering("complete"));
    ASSERT_FALSE(run([&](auto done) { a->set_remote_description("answer", b->local_description(), done); }).error);

    EXPECT_TRUE(a_seen.wait_connection("connected"));
    EXPECT_TRUE(b_seen.wait_connection("connected"));
    EXPECT_TRUE(a_seen.wait_track());
    EXPECT_TRUE(b_seen.wait_track());
    EXPECT_TRUE(wait_for([&] { return a->received_buffers() > 10 && b->received_buffers() > 10; }))
        << a->received_buffers() << " " << b->received_buffers();

    // Muted or stopped, the sender still answers; closing silences the listener at once.
    a->set_sending(false);
    a->stop_sending();
    a->close();
    a->close();
    EXPECT_EQ(a->local_description(), "");
    EXPECT_TRUE(run([&](auto done) { a->create_offer(done); }).error);
}

TEST(NativePeer, RelayOnlyWithoutTurnGathersNoCandidate)
{
    Observed seen;
    auto peer = test_peer(seen, true);
    ASSERT_TRUE(peer);
    Step offer = run([&](auto done) { peer->create_offer(done); });
    ASSERT_FALSE(offer.error);
    ASSERT_FALSE(run([&](auto done) { peer->set_local_description("offer", offer.sdp, done); }).error);
    ASSERT_TRUE(seen.wait_gathering("complete"));
    std::string const sdp = peer->local_description();
    EXPECT_FALSE(sdp.empty());
    EXPECT_EQ(sdp.find("a=candidate:"), std::string::npos) << sdp;
}

TEST(NativePeer, RefusesAnAnswerWithoutAnOfferAndUnknownTypes)
{
    Observed seen;
    auto peer = test_peer(seen);
    ASSERT_TRUE(peer);
    EXPECT_TRUE(run([&](auto done) { peer->set_remote_description("rollback", "v=0\r\n", done); }).error);
    EXPECT_TRUE(run([&](auto done) { peer->set_remote_description("answer", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n", done); }).error);
}

TEST(GstIceUrl, SpellsServersAsWebrtcbinTakesThem)
{
    struct Case {
        char const* url;
        char const* username;
        char const* credential;
        char const* expected;
    };
    constexpr Case cases[] {
        { "stun:stun.example.com:3478", "", "", "stun://stun.example.com:3478" },
        { "turn:turn.example.com:3478?transport=udp", "user", "pa:ss@/", "turn://user:pa%3Ass%40%2F@turn.example.com:3478" },
        { "turns:turn.example.com:5349", "u", "p", "turns://u:p@turn.example.com:5349" },
        { "http://example.com", "", "", "" },
        { "stun://already.example.com", "", "", "" },
        { "stun:", "", "", "" },
        { "nothing", "", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(gst_ice_url(c.url, c.username, c.credential), c.expected);
    }
}

}  // namespace
}  // namespace tolvaris::fw
