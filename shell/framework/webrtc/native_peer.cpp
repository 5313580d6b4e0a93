// The GStreamer side of a native peer connection. One pipeline per connection:
//
//   source ! audioconvert ! audioresample ! volume ! valve ! mulawenc ! rtppcmupay ! webrtcbin
//   webrtcbin (each remote pad) ! rtppcmudepay ! mulawdec ! audioconvert ! audioresample ! sink
//
// webrtcbin answers its signals and promises on threads of its own; what they report goes to
// the listener through the shared state, which outlives the peer for as long as a signal
// handler or promise still holds it.
#include "tolvaris/fw/native_peer.h"

#include <atomic>
#include <mutex>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace tolvaris::fw {

// What the peer and its GLib callbacks have in common. Each callback owns a reference of its own,
// so this can outlive the NativePeer. create() fills in the element pointers before it connects
// any callback, and close() sets them to null, which is how the other methods recognise a closed
// peer.
struct NativePeer::Shared {
    std::mutex mutex;
    Listener listener;  // emptied by close()
    bool closed = false;
    bool test_media = false;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* volume = nullptr;
    GstElement* valve = nullptr;
    // Atomic because streaming threads count while received_buffers() reads without the mutex.
    std::atomic<std::uint64_t> received { 0 };

    // Runs f with the mutex held, so close() cannot empty the listener during a call, and no call
    // begins once closed is set. The mutex is not recursive: a listener that called close() from
    // inside its callback would lock it twice.
    template <class F>
    void notify(F&& f)
    {
        std::lock_guard lock(mutex);
        if (!closed)
            f(listener);
    }
};

namespace {

using Shared = NativePeer::Shared;

// Starts GStreamer once per process and remembers the outcome. A failure is final: later calls
// return the same text without trying again. An empty failure text means success.
bool ensure_gstreamer(std::string* error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* e = nullptr;
        if (!gst_init_check(nullptr, nullptr, &e)) {
            failure = e ? e->message : "GStreamer could not start";
            g_clear_error(&e);
            return;
        }
        // Looked up in advance so that the error can name the missing element. The check stops at
        // the first one not found.
        for (char const* element : { "webrtcbin", "mulawenc", "rtppcmupay", "rtppcmudepay", "mulawdec" }) {
            if (GstElementFactory* factory = gst_element_factory_find(element)) {
                gst_object_unref(factory);
                continue;
            }
            failure = std::string("GStreamer has no ") + element + " element";
            return;
        }
    });
    if (!failure.empty() && error)
        *error = failure;
    return failure.empty();
}

// A heap copy of the shared pointer for GLib to hold as signal or promise data.
using Held = std::shared_ptr<Shared>;
// Each call makes a separate copy that must be freed exactly once, by release() or
// release_closure(), when GLib drops the callback it was given to. Two callbacks must not share
// one copy.
Held* hold(Held const& shared) { return new Held(shared); }
void release(gpointer data) { delete static_cast<Held*>(data); }
void release_closure(gpointer data, GClosure*) { release(data); }
Shared& shared_of(gpointer data) { return **static_cast<Held*>(data); }

char const* gathering_name(GstWebRTCICEGatheringState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING:
        return "gathering";
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE:
        return "complete";
    // Covers the real "new" state and any value not listed above.
    default:
        return "new";
    }
}

char const* connection_name(GstWebRTCPeerConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return "closed";
    default:
        return "new";
    }
}

void on_gathering(GstElement* webrtc, GParamSpec*, gpointer data)
{
    // A notify signal says only that the property changed, so its value is read back here.
    GstWebRTCICEGatheringState state;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    shared_of(data).notify([&](NativePeer::Listener& l) {
        if (l.gathering)
            l.gathering(gathering_name(state));
    });
}

void on_connection(GstElement* webrtc, GParamSpec*, gpointer data)
{
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    shared_of(data).notify([&](NativePeer::Listener& l) {
        if (l.connection)
            l.connection(connection_name(state));
    });
}

GstPadProbeReturn count_buffer(GstPad*, GstPadProbeInfo*, gpointer data)
{
    shared_of(data).received.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// A remote audio pad: decode it and play it.
void on_pad_added(GstElement*, GstPad* pad, gpointer data)
{
    // webrtcbin's sink pads take the outgoing audio; only its source pads carry what the remote
    // side sends.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    Shared& shared = shared_of(data);
    {
        // Held while the playback branch is built, so close() cannot clear the pipeline pointer
        // halfway through. The block ends before notify() below, which takes the same mutex.
        std::lock_guard lock(shared.mutex);
        if (shared.closed)
            return;
        // Both variants name their last element "speaker", which the lookup below relies on. The
        // test variant discards the audio without waiting for the clock, so it needs no sound
        // device.
        char const* description = shared.test_media
            ? "rtppcmudepay ! mulawdec ! audioconvert ! audioresample ! fakesink name=speaker sync=false"
            : "rtppcmudepay ! mulawdec ! audioconvert ! audioresample ! queue ! autoaudiosink name=speaker";
        GError* error = nullptr;
        // TRUE exposes the unlinked input of the first element as the bin's own "sink" pad, which
        // is linked to the remote pad below.
        GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
        if (!bin) {
            g_clear_error(&error);
            return;
        }
        gst_bin_add(GST_BIN(shared.pipeline), bin);
        // A bin added to a running pipeline does not start by itself; it has to be brought to its
        // parent's state.
        gst_element_sync_state_with_parent(bin);
        GstPad* sink = gst_element_get_static_pad(bin, "sink");
        bool const linked = sink && gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
        if (sink)
            gst_object_unref(sink);
        // Without a link nothing would play, so the listener is not told of a track.
        if (!linked)
            return;
        if (GstElement* speaker = gst_bin_get_by_name(GST_BIN(bin), "speaker")) {
            if (GstPad* in = gst_element_get_static_pad(speaker, "sink")) {
                // The probe sits at the end of the branch, so it counts buffers that have already
                // been decoded. It owns its held copy, which release() frees along with the probe.
                gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &count_buffer, hold(*static_cast<Held*>(data)), &release);
                gst_object_unref(in);
            }
            gst_object_unref(speaker);
        }
    }
    shared.notify([](NativePeer::Listener& l) {
        if (l.track)
            l.track();
    });
}

// A failure on the bus (a microphone that goes away, a sink that cannot play) ends the
// connection as a lost one.
GstBusSyncReply on_bus(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        shared_of(data).notify([](NativePeer::Listener& l) {
            if (l.connection)
                l.connection("failed");
        });
    }
    return GST_BUS_DROP;
}

// What one promise needs to report its outcome. The promise owns it and deletes it through the
// destroy function given in promise_for().
struct PromiseJob {
    NativePeer::Done done;
    char const* field;  // the reply's field holding a description, or null
};

// Turns a settled promise into one call of done, with either an error text or the description
// asked for. It runs as the promise's change function, so the wait below returns at once; a
// promise that was interrupted or expired also comes here and counts as an error.
void on_promise(GstPromise* promise, gpointer data)
{
    auto* job = static_cast<PromiseJob*>(data);
    std::optional<std::string> error;
    std::string sdp;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        error = "the peer connection did not answer";
    } else if (GstStructure const* reply = gst_promise_get_reply(promise)) {
        GError* failure = nullptr;
        // gst_structure_get() hands out a copy of the error, which is freed after its message has
        // been taken.
        if (gst_structure_has_field(reply, "error") && gst_structure_get(reply, "error", G_TYPE_ERROR, &failure, nullptr)) {
            error = failure && failure->message ? failure->message : "the peer connection refused the step";
            g_clear_error(&failure);
        } else if (job->field) {
            GstWebRTCSessionDescription* description = nullptr;
            gst_structure_get(reply, job->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
            if (description) {
                gchar* text = gst_sdp_message_as_text(description->sdp);
                sdp = text ? text : "";
                g_free(text);
                gst_webrtc_session_description_free(description);
            } else {
                error = "the peer connection made no description";
            }
        }
    } else if (job->field) {
        error = "the peer connection made no description";
    }
    gst_promise_unref(promise);
    job->done(std::move(error), std::move(sdp));
}

GstPromise* promise_for(NativePeer::Done done, char const* field)
{
    return gst_promise_new_with_change_func(&on_promise, new PromiseJob { std::move(done), field },
        [](gpointer data) { delete static_cast<PromiseJob*>(data); });
}

// Returns null for a type other than "offer" or "answer" and for text that does not parse; the
// callers report both as an invalid description. The caller frees the result.
GstWebRTCSessionDescription* description_of(std::string const& type, std::string const& sdp)
{
    GstWebRTCSDPType kind;
    if (type == "offer")
        kind = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (type == "answer")
        kind = GST_WEBRTC_SDP_TYPE_ANSWER;
    else
        return nullptr;
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK)
        return nullptr;
    return gst_webrtc_session_description_new(kind, message);  // takes the message
}

// True when some interface that is up has an address beyond loopback and link-local ones.
bool has_routable_address()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return true;  // cannot tell: leave the choice to the ICE agent
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // An interface may be listed without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            auto const address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            found = (address >> 16) != 0xa9fe;  // not 169.254/16
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            auto const* bytes = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr.s6_addr;
            // A /10 prefix is the first byte and the top two bits of the second: febf:: is
            // link-local since 0xbf & 0xc0 is 0x80, but fec0:: gives 0xc0 and counts as routable.
            found = !(bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80);  // not fe80::/10
        }
    }
    freeifaddrs(list);
    return found;
}

// The ICE agent gathers on every interface but loopback, and without any other it would
// gather nothing at all. A machine that is only connected to itself (offline, or a test's
// own network) then offers loopback, which reaches services on the same machine.
void offer_loopback_when_alone(GstElement* webrtc)
{
    if (has_routable_address())
        return;
    GstWebRTCICE* ice = nullptr;
    // Reading an object property yields a new reference, released below.
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    gboolean added = FALSE;
    g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
    gst_object_unref(ice);
}

// Cuts the query off, so "host:3478?transport=udp" becomes "host:3478". Without a '?' find() gives
// npos and substr() keeps the whole text.
std::string host_port_of(std::string_view rest)
{
    auto const query = rest.find('?');
    return std::string(rest.substr(0, query));
}

}  // namespace

std::string gst_ice_url(std::string const& url, std::string const& username, std::string const& credential)
{
    auto const colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    std::string const scheme = url.substr(0, colon);
    std::string const address = host_port_of(std::string_view(url).substr(colon + 1));
    if (address.empty() || address.starts_with("//"))
        return {};
    if (scheme == "stun")
        return "stun://" + address;
    if (scheme != "turn" && scheme != "turns")
        return {};
    // Escaped because a ':', '@' or '/' in either part would otherwise be read as a separator of
    // the URL.
    gchar* user = g_uri_escape_string(username.c_str(), nullptr, FALSE);
    gchar* pass = g_uri_escape_string(credential.c_str(), nullptr, FALSE);
    std::string text = scheme + "://" + user + ":" + pass + "@" + address;
    g_free(user);
    g_free(pass);
    return text;
}

NativePeer::NativePeer(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared))
{
}

NativePeer::~NativePeer() { close(); }

// Builds the pipeline, configures webrtcbin, connects the callbacks and only then starts it, so
// that no early state change or pad is missed. On failure it returns null and sets error if one
// was given.
std::unique_ptr<NativePeer> NativePeer::create(PeerSettings settings, Listener listener, std::string* error)
{
    if (!ensure_gstreamer(error))
        return nullptr;
    std::string const source = settings.test_media ? "audiotestsrc is-live=true wave=sine freq=440 volume=0.5" : "pulsesrc";
    // The sender's SSRC is fixed and named in the offer (a=ssrc): peers that route incoming
    // RTP by signalled SSRC alone would otherwise drop all of it.
    std::uint32_t const ssrc = g_random_int_range(1, G_MAXINT32);
    std::string const caps = "application/x-rtp,media=audio,encoding-name=PCMU,payload=0,clock-rate=8000,ssrc=(uint)"
        + std::to_string(ssrc);
    // The names "peer", "mute" and "stop" are looked up below and must match. The payloader and
    // the caps after it carry the same SSRC, since differing values could not be negotiated. The
    // closing "peer." links the audio to webrtcbin, which makes the transceiver configured further
    // down.
    std::string const description = "webrtcbin name=peer bundle-policy=max-bundle " + source
        + " ! audioconvert ! audioresample ! volume name=mute ! valve name=stop drop=false ! mulawenc ! rtppcmupay pt=0 ssrc="
        + std::to_string(ssrc) + " ! " + caps + " ! peer.";
    GError* failure = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &failure);
    // gst_parse_launch() can return a pipeline and an error together for a fault it could work
    // around; that is refused as well.
    if (!pipeline || failure) {
        if (error)
            *error = failure && failure->message ? failure->message : "the audio pipeline could not be made";
        g_clear_error(&failure);
        if (pipeline)
            gst_object_unref(pipeline);
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->listener = std::move(listener);
    shared->test_media = settings.test_media;
    shared->pipeline = pipeline;
    // Each lookup returns a reference of its own, which close() gives back.
    shared->webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "peer");
    shared->volume = gst_bin_get_by_name(GST_BIN(pipeline), "mute");
    shared->valve = gst_bin_get_by_name(GST_BIN(pipeline), "stop");

    GstElement* webrtc = shared->webrtc;
    offer_loopback_when_alone(webrtc);
    // The offer takes its media from these preferences, so it is complete before the first
    // buffer has come through.
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // Index 0 is the transceiver made by the pipeline's link to webrtcbin. Send-and-receive lets
    // that one audio section carry both directions.
    g_signal_emit_by_name(webrtc, "get-transceiver", 0, &transceiver);
    if (transceiver) {
        GstCaps* preferences = gst_caps_from_string(caps.c_str());
        g_object_set(transceiver, "codec-preferences", preferences, "direction",
            GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
        gst_caps_unref(preferences);
        gst_object_unref(transceiver);
    }
    g_object_set(webrtc, "ice-transport-policy",
        settings.relay_only ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL, nullptr);
    // webrtcbin has a single stun-server property, so the first usable STUN URL wins, while TURN
    // servers add up. Given stun:a, stun:b and turn:c, it uses a and c.
    bool stun_set = false;
    for (IceServer const& server : settings.ice_servers) {
        for (std::string const& url : server.urls) {
            std::string const address = gst_ice_url(url, server.username, server.credential);
            if (address.starts_with("stun://")) {
                if (!stun_set)
                    g_object_set(webrtc, "stun-server", address.c_str(), nullptr);
                stun_set = true;
            } else if (!address.empty()) {
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc, "add-turn-server", address.c_str(), &added);
            }
        }
    }
    // Every connection gets its own held copy, freed when the handler is disconnected.
    g_signal_connect_data(webrtc, "notify::ice-gathering-state", G_CALLBACK(&on_gathering), hold(shared), &release_closure,
        GConnectFlags(0));
    g_signal_connect_data(webrtc, "notify::connection-state", G_CALLBACK(&on_connection), hold(shared), &release_closure,
        GConnectFlags(0));
    g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(&on_pad_added), hold(shared), &release_closure, GConnectFlags(0));
    GstBus* bus = gst_element_get_bus(pipeline);
    // A sync handler runs on the thread that posts the message, so errors are noticed without a
    // main loop watching the bus.
    gst_bus_set_sync_handler(bus, &on_bus, hold(shared), &release);
    gst_object_unref(bus);

    std::unique_ptr<NativePeer> peer(new NativePeer(shared));
    // Only an immediate failure shows here. One that comes later, while the pipeline runs, reaches
    // the listener through on_bus() as "failed".
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (error)
            *error = settings.test_media ? "the test audio could not start" : "the microphone could not start";
        return nullptr;  // the destructor closes what was made
    }
    return peer;
}

// On a closed peer done runs at once on the calling thread; otherwise it runs from on_promise(),
// usually on a webrtcbin thread, so it must cope with both. Like the methods below, this reads the
// element pointers without the mutex and so belongs on the thread that calls close().
void NativePeer::create_offer(Done done)
{
    if (!shared_->webrtc)
        return done("the peer connection is closed", {});
    g_signal_emit_by_name(shared_->webrtc, "create-offer", nullptr, promise_for(std::move(done), "offer"));
}

void NativePeer::create_answer(Done done)
{
    if (!shared_->webrtc)
        return done("the peer connection is closed", {});
    g_signal_emit_by_name(shared_->webrtc, "create-answer", nullptr, promise_for(std::move(done), "answer"));
}

void NativePeer::set_local_description(std::string const& type, std::string const& sdp, Done done)
{
    if (!shared_->webrtc)
        return done("the peer connection is closed", {});
    GstWebRTCSessionDescription* description = description_of(type, sdp);
    if (!description)
        return done("the description is not a valid " + (type == "answer" ? type : std::string("offer")), {});
    // The null field tells on_promise() to expect no description in the reply. The description
    // still belongs to this function after the signal and is freed here.
    g_signal_emit_by_name(shared_->webrtc, "set-local-description", description, promise_for(std::move(done), nullptr));
    gst_webrtc_session_description_free(description);
}

void NativePeer::set_remote_description(std::string const& type, std::string const& sdp, Done done)
{
    if (!shared_->webrtc)
        return done("the peer connection is closed", {});
    GstWebRTCSessionDescription* description = description_of(type, sdp);
    if (!description)
        return done("the description is not a valid " + (type == "answer" ? type : std::string("offer")), {});
    g_signal_emit_by_name(shared_->webrtc, "set-remote-description", description, promise_for(std::move(done), nullptr));
    gst_webrtc_session_description_free(description);
}

// Returns the current text, which includes the candidates gathered so far, or an empty string if
// the peer is closed or no local description is set. The property read gives a copy, freed here.
std::string NativePeer::local_description() const
{
    if (!shared_->webrtc)
        return {};
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(shared_->webrtc, "local-description", &description, nullptr);
    if (!description)
        return {};
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string sdp = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(description);
    return sdp;
}

// Muting replaces the samples with silence but keeps buffers flowing, so packets still go out and
// sending can resume at any time.
void NativePeer::set_sending(bool enabled)
{
    if (!shared_->volume)
        return;
    g_object_set(shared_->volume, "mute", enabled ? FALSE : TRUE, nullptr);
}

// The valve drops the buffers themselves, so nothing more is encoded or sent. No method opens it
// again, which makes this final, unlike set_sending(false).
void NativePeer::stop_sending()
{
    if (!shared_->valve)
        return;
    g_object_set(shared_->valve, "drop", TRUE, nullptr);
}

// Adds up all remote pads and can still be read after close(), which leaves the counter alone.
std::uint64_t NativePeer::received_buffers() const { return shared_->received.load(); }

// Ends the connection and frees the pipeline. A repeated call does nothing, which matters because
// the destructor calls this even after an explicit close.
void NativePeer::close()
{
    if (!shared_)
        return;
    {
        // The mutex is released before the pipeline stops. Stopping waits for the streaming
        // threads, and one of them may itself be waiting for this mutex in notify() or
        // on_pad_added().
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed)
            return;
        shared_->closed = true;
        shared_->listener = {};
    }
    gst_element_set_state(shared_->pipeline, GST_STATE_NULL);
    // Disconnecting by function also destroys the closures, and with them the held copies that
    // would keep the shared state alive.
    g_signal_handlers_disconnect_matched(shared_->webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
        reinterpret_cast<gpointer>(&on_gathering), nullptr);
    g_signal_handlers_disconnect_matched(shared_->webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
        reinterpret_cast<gpointer>(&on_connection), nullptr);
    g_signal_handlers_disconnect_matched(shared_->webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
        reinterpret_cast<gpointer>(&on_pad_added), nullptr);
    GstBus* bus = gst_element_get_bus(shared_->pipeline);
    // Replacing the handler frees the held copy given to it in create().
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    // Gives back the references from create(), the pipeline last.
    for (GstElement* element : { shared_->valve, shared_->volume, shared_->webrtc, shared_->pipeline })
        gst_object_unref(element);
    shared_->valve = shared_->volume = shared_->webrtc = shared_->pipeline = nullptr;
}

}  // namespace tolvaris::fw
