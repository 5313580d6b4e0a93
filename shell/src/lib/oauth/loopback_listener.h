// The one-shot HTTP listener on 127.0.0.1 that receives the browser's redirect.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

#include "oauth/loopback_result.h"

namespace tolvaris {

struct CallbackWait;

// A listening socket on 127.0.0.1 with a port the system chose. Closed when the last owner
// lets go of it, on every path, whether or not a wait ever ran on it.
class LoopbackListener {
public:
    // Either the listener or the rejection text ("Failed to bind port: …",
    // "Failed to read local addr: …").
    static std::variant<LoopbackListener, std::string> open();

    LoopbackListener(LoopbackListener&&) noexcept;
    LoopbackListener& operator=(LoopbackListener&&) noexcept;
    ~LoopbackListener();

    std::uint16_t port() const { return m_port; }

    struct State;

private:
    explicit LoopbackListener(std::unique_ptr<State> state, std::uint16_t port);

    std::unique_ptr<State> m_state;
    std::uint16_t m_port { 0 };

    friend CallbackOutcome wait_for_google_callback(LoopbackListener listener, CallbackWait const& wait);
};

struct CallbackWait {
    std::string redirect_uri;
    std::string state; // only a GET of /callback carrying this state ends the wait
    std::function<void()> focus_main_window;
    std::chrono::milliseconds wait_bound { std::chrono::minutes(5) };
    std::chrono::milliseconds read_timeout { std::chrono::seconds(15) };
    std::stop_token stop; // requested when the application ends: the wait gives up at once
};

// Blocks until the browser's redirect arrives, the wait bound passes or `stop` is requested. Connections are served
// side by side: anything that is not this sign-in's callback gets a 400 page (or is simply
// closed when it sends nothing within the read time-out) and the wait goes on. The callback
// gets the signed-in page when it carries a code and no error, else the cancelled page; then
// the main window is brought to the front. The listener and every connection are closed when
// this returns or throws.
CallbackOutcome wait_for_google_callback(LoopbackListener listener, CallbackWait const& wait);

}
