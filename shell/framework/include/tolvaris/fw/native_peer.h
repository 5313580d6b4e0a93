// One native WebRTC audio connection over GStreamer's webrtcbin: the microphone (or a test
// tone) goes out as PCMU, the remote audio plays on the speakers (or a silent sink). The
// page's peer connection in the desktop program stands on it, since the web view has none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvaris::fw {

struct IceServer {
    std::vector<std::string> urls;  // "stun:host:port", "turn:host:port?transport=udp", "turns:…"
    std::string username;
    std::string credential;
};

struct PeerSettings {
    std::vector<IceServer> ice_servers;
    bool relay_only = false;
    // Test runs: a tone in place of the microphone and a silent sink in place of the speakers.
    bool test_media = false;
};

class NativePeer {
public:
    // Called on GStreamer's threads, never after close().
    struct Listener {
        std::function<void(std::string state)> gathering;   // "new", "gathering", "complete"
        std::function<void(std::string state)> connection;  // "new", "connecting", "connected", …
        std::function<void()> track;                        // the remote audio started
    };
    // Gets an error text, or nothing and the SDP the step produced (empty when it makes none).
    // Called on one of GStreamer's threads, possibly after close().
    using Done = std::function<void(std::optional<std::string> error, std::string sdp)>;

    // Builds and starts the pipeline; null with `error` set when GStreamer cannot.
    static std::unique_ptr<NativePeer> create(PeerSettings settings, Listener listener, std::string* error);
    ~NativePeer();
    NativePeer(const NativePeer&) = delete;
    NativePeer& operator=(const NativePeer&) = delete;

    void create_offer(Done done);
    void create_answer(Done done);
    // `type` is "offer" or "answer".
    void set_local_description(const std::string& type, const std::string& sdp, Done done);
    void set_remote_description(const std::string& type, const std::string& sdp, Done done);
    // The local description with every candidate gathered so far; empty before one is set.
    std::string local_description() const;

    // Follows the page track: disabled sends silence, stopped sends nothing any more.
    void set_sending(bool enabled);
    void stop_sending();
    // Buffers of remote audio that reached the sink.
    std::uint64_t received_buffers() const;

    // Stops the pipeline and silences the listener. Blocks until GStreamer has let go;
    // call it from a thread of our own, never from a listener.
    void close();

    struct Shared;

private:
    explicit NativePeer(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

// The webrtcbin form of an ICE server address: "stun://host:port" or
// "turn(s)://user:pass@host:port" with the user and password escaped; empty for other schemes.
std::string gst_ice_url(const std::string& url, const std::string& username, const std::string& credential);

}  // namespace tolvaris::fw
