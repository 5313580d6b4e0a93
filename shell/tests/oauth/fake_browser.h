// Plays the system browser for the sign-in tests: reads the authorization URL the command
// opened and talks to the loopback listener over a real socket.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvaris::testing {

struct AuthorizationRequest {
    std::string url;
    std::string endpoint; // the URL up to '?'
    std::vector<std::pair<std::string, std::string>> params; // in order, values still encoded
    std::string redirect_uri; // decoded
    std::string state; // decoded
    std::uint16_t port { 0 }; // from the redirect URI
};

AuthorizationRequest parse_authorization_url(std::string const& url);

// Connects to 127.0.0.1:port, sends the bytes, then reads until the listener closes.
std::string http_exchange(std::uint16_t port, std::string const& request);

// A socket that connected and now waits; dropping it closes it.
class IdleConnection {
public:
    explicit IdleConnection(std::uint16_t port);
    ~IdleConnection();
    // Blocks until the listener closes the connection; true when it did so without sending a byte.
    bool closed_by_listener_silently();

private:
    int m_fd { -1 };
};

bool connection_refused(std::uint16_t port);

std::string callback_request(std::string const& target);

}
