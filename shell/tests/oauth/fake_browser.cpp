/*
 * Provides the client side of a sign-in over real sockets. parse_authorization_url takes the
 * opened URL apart, and the port and state it finds let a test build a redirect with
 * callback_request and send it with http_exchange. IdleConnection and connection_refused probe the
 * listener without sending a request.
 */
#include "fake_browser.h"

#include <stdexcept>

#include <asio.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "oauth/url_codec.h"

namespace tolvaris::testing {

using asio::ip::tcp;

AuthorizationRequest parse_authorization_url(std::string const& url)
{
    AuthorizationRequest request;
    request.url = url;
    auto question = url.find('?');
    // Without a '?' the position is npos, which makes the endpoint the whole URL.
    request.endpoint = url.substr(0, question);
    std::string query = question == std::string::npos ? "" : url.substr(question + 1);
    std::size_t start = 0;
    // An empty query gives no pairs, but a trailing '&' gives a last empty one: for "a=1&" start
    // becomes 4, equal to the size, and the loop runs once more.
    while (start <= query.size() && !query.empty()) {
        auto amp = query.find('&', start);
        std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        auto equals = piece.find('=');
        request.params.emplace_back(
            piece.substr(0, equals), equals == std::string::npos ? "" : piece.substr(equals + 1));
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    for (auto const& [name, value] : request.params) {
        if (name == "redirect_uri")
            request.redirect_uri = url_decode(value);
        if (name == "state")
            request.state = url_decode(value);
    }
    std::string const prefix = "http://127.0.0.1:";
    // stoi stops at the first non-digit, so "5000/callback" gives 5000. With any other prefix the
    // port stays 0.
    if (request.redirect_uri.rfind(prefix, 0) == 0)
        request.port = static_cast<std::uint16_t>(std::stoi(request.redirect_uri.substr(prefix.size())));
    return request;
}

std::string http_exchange(std::uint16_t port, std::string const& request)
{
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    asio::write(socket, asio::buffer(request));
    std::string response;
    asio::error_code ec;
    asio::read(socket, asio::dynamic_buffer(response), ec);
    // A reset is accepted as an end of the answer too, and the bytes that arrived before it are
    // returned.
    if (ec && ec != asio::error::eof && ec != asio::error::connection_reset)
        throw std::runtime_error("reading the response failed: " + ec.message());
    return response;
}

IdleConnection::IdleConnection(std::uint16_t port)
{
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    // Takes the descriptor away from the asio socket, whose destructor would otherwise close it on
    // return.
    m_fd = socket.release();
}

IdleConnection::~IdleConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool IdleConnection::closed_by_listener_silently()
{
    char byte;
    // recv gives 0 on an orderly close and -1 on an error such as a reset, and both count as
    // silent.
    return ::recv(m_fd, &byte, 1, 0) <= 0;
}

bool connection_refused(std::uint16_t port)
{
    asio::io_context io;
    tcp::socket socket(io);
    asio::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    return ec == asio::error::connection_refused;
}

std::string callback_request(std::string const& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
}

}
