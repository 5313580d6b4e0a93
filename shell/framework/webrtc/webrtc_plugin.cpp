// The webrtc plugin: a peer connection for pages whose web view has none. Its page script
// defines `RTCPeerConnection` (only what audio calls use) over the commands below; each
// connection is a NativePeer that sends the microphone and plays the remote audio natively.
// What GStreamer reports reaches the page as "webrtc://peer" events, by way of the UI thread.
//
//   create {iceServers?, iceTransportPolicy?} -> id      set_sending {peer, enabled}
//   create_offer {peer} -> sdp                            stop_sending {peer}
//   set_local_description {peer, type, sdp}               close {peer}
//   set_remote_description {peer, type, sdp}
#include "tolvaris/fw/webrtc_plugin.h"

#include <map>
#include <variant>

#include "tolvaris/fw/app.h"
#include "tolvaris/fw/native_peer.h"
#include "tolvaris/fw/runtime.h"

namespace tolvaris::fw {

namespace {

constexpr std::size_t max_peers = 4;
constexpr std::size_t max_ice_servers = 8;
constexpr std::size_t max_urls = 8;
constexpr std::size_t max_text = 4096;
constexpr std::size_t max_sdp = 64 * 1024;
constexpr char const* peer_event = "webrtc://peer";

char const* page_script = R"JS((() => {
  if (typeof globalThis.RTCPeerConnection === 'function') return;
  const ipc = globalThis.__TOLVARIS_IPC__;
  if (!ipc) return;
  const invoke = (command, args) => ipc.invoke('plugin:webrtc|' + command, args);
  const peers = new Map();
  let listening = null;
  const listen = () => (listening ??= ipc.invoke('plugin:event|listen', {
    event: 'webrtc://peer',
    handler: ipc.transformCallback((event) => {
      const payload = event && event.payload;
      const peer = payload && peers.get(payload.peer);
      if (peer) peer._native(payload);
    }),
  }));
  const enabledOf = Object.getOwnPropertyDescriptor(MediaStreamTrack.prototype, 'enabled');

  class RTCPeerConnection extends EventTarget {
    #id = null;
    #ready;
    #closed = false;
    #audio = null;
    constructor(configuration = {}) {
      super();
      this.connectionState = 'new';
      this.iceGatheringState = 'new';
      this.localDescription = null;
      this.remoteDescription = null;
      this.ontrack = null;
      this.onconnectionstatechange = null;
      this.onicegatheringstatechange = null;
      const servers = Array.isArray(configuration.iceServers) ? configuration.iceServers : [];
      const iceServers = servers.map((server) => ({
        urls: typeof server.urls === 'string' ? [server.urls] : Array.from(server.urls || [], String),
        username: typeof server.username === 'string' ? server.username : '',
        credential: typeof server.credential === 'string' ? server.credential : '',
      }));
      const iceTransportPolicy = configuration.iceTransportPolicy === 'relay' ? 'relay' : 'all';
      this.#ready = listen()
        .then(() => invoke('create', { iceServers, iceTransportPolicy }))
        .then((id) => {
          this.#id = id;
          if (this.#closed) invoke('close', { peer: id }).catch(() => {});
          else peers.set(id, this);
          return id;
        });
      this.#ready.catch(() => {});
    }
    async #peer() {
      const id = await this.#ready;
      if (this.#closed) throw new DOMException('The peer connection is closed.', 'InvalidStateError');
      return id;
    }
    #fire(type, event) {
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
    addTrack(track, ...streams) {
      // The native side sends the microphone itself; the page track only says when to send.
      const follow = (command, args) => this.#peer().then((peer) => invoke(command, { peer, ...args })).catch(() => {});
      if (enabledOf && enabledOf.get && enabledOf.set) {
        Object.defineProperty(track, 'enabled', {
          configurable: true,
          get: () => enabledOf.get.call(track),
          set: (value) => {
            enabledOf.set.call(track, value);
            follow('set_sending', { enabled: !!value });
          },
        });
      }
      const stop = track.stop;
      track.stop = function () {
        follow('stop_sending', {});
        return stop.call(this);
      };
      track.addEventListener('ended', () => follow('stop_sending', {}));
      if (!track.enabled) follow('set_sending', { enabled: false });
      return { track, streams };
    }
    async createOffer() {
      const sdp = await invoke('create_offer', { peer: await this.#peer() });
      return { type: 'offer', sdp };
    }
    async setLocalDescription(description) {
      const { type, sdp } = description || {};
      await invoke('set_local_description', { peer: await this.#peer(), type, sdp });
      this.localDescription = { type, sdp };
    }
    async setRemoteDescription(description) {
      const { type, sdp } = description || {};
      await invoke('set_remote_description', { peer: await this.#peer(), type, sdp });
      this.remoteDescription = { type, sdp };
    }
    close() {
      if (this.#closed) return;
      this.#closed = true;
      this.connectionState = 'closed';
      if (this.#id !== null) {
        peers.delete(this.#id);
        invoke('close', { peer: this.#id }).catch(() => {});
      }
      if (this.#audio) this.#audio.close().catch(() => {});
      this.#audio = null;
    }
    // The remote audio plays natively. The page gets a real stream that plays (an empty one
    // would never start), carrying silence.
    #remoteStream() {
      const context = new AudioContext();
      this.#audio = context;
      const destination = context.createMediaStreamDestination();
      const quiet = context.createGain();
      quiet.gain.value = 0;
      const source = context.createConstantSource();
      source.connect(quiet).connect(destination);
      source.start();
      return destination.stream;
    }
    _native(event) {
      if (this.#closed) return;
      if (event.kind === 'gathering') {
        this.iceGatheringState = event.state;
        if (typeof event.sdp === 'string' && this.localDescription)
          this.localDescription = { type: this.localDescription.type, sdp: event.sdp };
        this.#fire('icegatheringstatechange', new Event('icegatheringstatechange'));
      } else if (event.kind === 'connection') {
        this.connectionState = event.state;
        this.#fire('connectionstatechange', new Event('connectionstatechange'));
      } else if (event.kind === 'track') {
        const stream = this.#remoteStream();
        const track = stream.getAudioTracks()[0];
        const trackEvent = new Event('track');
        Object.assign(trackEvent, { track, streams: [stream], receiver: { track } });
        this.#fire('track', trackEvent);
      }
    }
  }
  Object.defineProperty(globalThis, 'RTCPeerConnection', { value: RTCPeerConnection, configurable: true, writable: true });
})();)JS";

// A text argument of at most `limit` bytes; rejects the call otherwise.
std::optional<std::string> bounded_string(Invocation& call, std::string_view name, std::size_t limit)
{
    auto text = require_string(call, name);
    if (text && text->size() > limit) {
        call.reply->reject(std::string(name) + " is too long");
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> text_field(Json const& object, char const* name)
{
    auto it = object.find(name);
    if (it == object.end())
        return std::string();
    if (!it->is_string() || it->get_ref<std::string const&>().size() > max_text)
        return std::nullopt;
    return it->get<std::string>();
}

// The ICE servers of a create call, or an error text.
std::variant<std::vector<IceServer>, std::string> ice_servers_of(Json const& args)
{
    std::vector<IceServer> servers;
    auto it = args.find("iceServers");
    if (it == args.end())
        return servers;
    if (!it->is_array() || it->size() > max_ice_servers)
        return std::string("iceServers must be a list of at most 8 servers");
    for (Json const& entry : *it) {
        auto urls = entry.is_object() ? entry.find("urls") : Json::const_iterator();
        if (!entry.is_object() || urls == entry.end() || !urls->is_array() || urls->size() > max_urls)
            return std::string("each ICE server needs a list of urls");
        IceServer server;
        for (Json const& url : *urls) {
            if (!url.is_string() || url.get_ref<std::string const&>().size() > max_text)
                return std::string("ICE server urls must be texts");
            server.urls.push_back(url.get<std::string>());
        }
        auto username = text_field(entry, "username");
        auto credential = text_field(entry, "credential");
        if (!username || !credential)
            return std::string("ICE server credentials must be texts");
        server.username = std::move(*username);
        server.credential = std::move(*credential);
        servers.push_back(std::move(server));
    }
    return servers;
}

// Lives as long as the plugin; what GStreamer's threads post holds it weakly.
struct Peers {
    AppHandle* app = nullptr;
    std::map<std::uint64_t, std::unique_ptr<NativePeer>> open;
    std::uint64_t next_id = 1;

    void emit(std::uint64_t id, Json payload)
    {
        if (!open.contains(id))
            return;
        payload["peer"] = id;
        app->emit(peer_event, payload);
    }
};

class WebrtcPlugin final : public Plugin {
public:
    ~WebrtcPlugin() override { page_gone(); }

    std::vector<std::string> names() const override { return { "webrtc" }; }
    void initialize(AppHandle& app) override { peers_->app = &app; }
    std::vector<std::string> page_scripts() const override { return { page_script }; }

    // The page that made the connections is gone: nobody will close them any more.
    void page_gone() override
    {
        auto open = std::move(peers_->open);
        peers_->open.clear();
        for (auto& [id, peer] : open)
            peer->close();
    }

    void handle(Invocation& call) override
    {
        if (call.command == "create")
            return create(call);
        auto peer_arg = require_arg(call, "peer", Json::value_t::number_unsigned);
        if (!peer_arg)
            return;
        std::uint64_t const id = peer_arg->get<std::uint64_t>();
        auto it = peers_->open.find(id);
        if (it == peers_->open.end())
            return call.reply->reject("there is no peer connection " + std::to_string(id));
        NativePeer& peer = *it->second;
        auto const& c = call.command;
        if (c == "create_offer")
            return peer.create_offer(answer_with_sdp(call.reply));
        if (c == "set_local_description" || c == "set_remote_description") {
            auto type = bounded_string(call, "type", 16);
            if (!type)
                return;
            auto sdp = bounded_string(call, "sdp", max_sdp);
            if (!sdp)
                return;
            if (c == "set_local_description")
                return peer.set_local_description(*type, *sdp, answer_done(call.reply));
            return peer.set_remote_description(*type, *sdp, answer_done(call.reply));
        }
        if (c == "set_sending") {
            auto enabled = require_arg(call, "enabled", Json::value_t::boolean);
            if (!enabled)
                return;
            peer.set_sending(enabled->get<bool>());
            return call.reply->resolve(nullptr);
        }
        if (c == "stop_sending") {
            peer.stop_sending();
            return call.reply->resolve(nullptr);
        }
        if (c == "close") {
            auto closing = std::move(it->second);
            peers_->open.erase(it);
            closing->close();
            return call.reply->resolve(nullptr);
        }
        call.reply->reject(unsupported_text(call.plugin, c));
    }

private:
    void create(Invocation& call)
    {
        auto servers = ice_servers_of(call.args);
        if (auto* error = std::get_if<std::string>(&servers))
            return call.reply->reject(*error);
        std::string policy = "all";
        if (call.args.contains("iceTransportPolicy")) {
            auto given = bounded_string(call, "iceTransportPolicy", 16);
            if (!given)
                return;
            policy = *given;
        }
        if (policy != "all" && policy != "relay")
            return call.reply->reject("iceTransportPolicy must be \"all\" or \"relay\"");
        if (peers_->open.size() >= max_peers)
            return call.reply->reject("Failed to create the peer connection: too many are open");

        std::uint64_t const id = peers_->next_id++;
        std::weak_ptr<Peers> weak = peers_;
        auto on_ui = [weak, id](Json payload) {
            post_to_ui([weak, id, payload = std::move(payload)]() mutable {
                if (auto peers = weak.lock())
                    peers->emit(id, std::move(payload));
            });
        };
        NativePeer::Listener listener {
            [on_ui, weak, id](std::string state) {
                // A complete gathering carries the description with every candidate, read on
                // the UI thread where the peer lives.
                if (state != "complete")
                    return on_ui(Json { { "kind", "gathering" }, { "state", state } });
                post_to_ui([weak, id] {
                    auto peers = weak.lock();
                    if (!peers || !peers->open.contains(id))
                        return;
                    peers->emit(id,
                        Json { { "kind", "gathering" }, { "state", "complete" },
                            { "sdp", peers->open.at(id)->local_description() } });
                });
            },
            [on_ui](std::string state) { on_ui(Json { { "kind", "connection" }, { "state", state } }); },
            [on_ui] { on_ui(Json { { "kind", "track" } }); },
        };
        std::string error;
        auto peer = NativePeer::create({ std::move(std::get<std::vector<IceServer>>(servers)), policy == "relay",
                                           peers_->app && peers_->app->test_media() },
            std::move(listener), &error);
        if (!peer)
            return call.reply->reject("Failed to create the peer connection: " + error);
        peers_->open.emplace(id, std::move(peer));
        call.reply->resolve(id);
    }

    static NativePeer::Done answer_with_sdp(ReplyPtr reply)
    {
        return [reply](std::optional<std::string> error, std::string sdp) {
            if (error)
                reply->reject("Failed to create the offer: " + *error);
            else
                reply->resolve(sdp);
        };
    }

    static NativePeer::Done answer_done(ReplyPtr reply)
    {
        return [reply](std::optional<std::string> error, std::string) {
            if (error)
                reply->reject("Failed to set the description: " + *error);
            else
                reply->resolve(nullptr);
        };
    }

    std::shared_ptr<Peers> peers_ = std::make_shared<Peers>();
};

}  // namespace

std::unique_ptr<Plugin> webrtc_plugin() { return std::make_unique<WebrtcPlugin>(); }

}  // namespace tolvaris::fw
