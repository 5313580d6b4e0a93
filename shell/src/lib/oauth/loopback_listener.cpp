#include "oauth/loopback_listener.h"

#include <array>
#include <list>

#include <asio.hpp>

#include "oauth/callback_request.h"
#include "oauth/result_pages.h"

namespace tolvaris {

using asio::ip::tcp;

// The acceptor is declared after its context so it is closed first. The pair moves as one
// allocation: a moved-from acceptor would still refer to the context.
struct LoopbackListener::State {
    asio::io_context io;
    tcp::acceptor acceptor { io };
};

LoopbackListener::LoopbackListener(std::unique_ptr<State> state, std::uint16_t port)
    : m_state(std::move(state))
    , m_port(port)
{
}

LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;

std::variant<LoopbackListener, std::string> LoopbackListener::open()
{
    auto state = std::make_unique<State>();
    asio::error_code ec;
    tcp::endpoint const loopback(asio::ip::address_v4::loopback(), 0);
    state->acceptor.open(loopback.protocol(), ec);
    if (!ec)
        state->acceptor.bind(loopback, ec);
    if (!ec)
        state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return "Failed to bind port: " + ec.message();
    auto local = state->acceptor.local_endpoint(ec);
    if (ec)
        return "Failed to read local addr: " + ec.message();
    return LoopbackListener(std::move(state), local.port());
}

namespace {

struct Connection {
    explicit Connection(tcp::socket s, asio::io_context& io)
        : socket(std::move(s))
        , read_timer(io)
    {
    }
    tcp::socket socket;
    asio::steady_timer read_timer;
    std::array<char, 4096> buffer {}; // zero-filled; only the bytes read are parsed
};

void close_quietly(tcp::socket& socket)
{
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// Writes the whole response in one go and ignores failures: the browser may already be gone.
void answer(tcp::socket& socket, std::string_view status, std::string_view page)
{
    std::string const response = http_response(status, page);
    asio::error_code ignored;
    asio::write(socket, asio::buffer(response), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

class CallbackWaiter {
public:
    CallbackWaiter(LoopbackListener::State& listener, CallbackWait const& wait)
        : m_listener(listener)
        , m_wait(wait)
        , m_deadline(listener.io)
    {
    }

    CallbackOutcome run()
    {
        m_deadline.expires_after(m_wait.wait_bound);
        m_deadline.async_wait([this](asio::error_code ec) {
            if (!ec && !m_outcome)
                finish(CallbackError { "Did not receive Google callback: timed out" });
        });
        accept_next();
        {
            // Runs at once when the stop was requested before the wait began.
            std::stop_callback const on_stop(m_wait.stop, [this] { m_listener.io.stop(); });
            m_listener.io.run();
        }
        if (!m_outcome)
            finish(CallbackError { "Did not receive Google callback: the application is closing" });
        return std::move(*m_outcome);
    }

private:
    void accept_next()
    {
        m_listener.acceptor.async_accept([this](asio::error_code ec, tcp::socket socket) {
            if (m_outcome)
                return;
            if (ec) {
                finish(CallbackError { "Did not receive Google callback: " + ec.message() });
                return;
            }
            serve(std::make_shared<Connection>(std::move(socket), m_listener.io));
            accept_next();
        });
    }

    void serve(std::shared_ptr<Connection> connection)
    {
        auto entry = m_connections.insert(m_connections.end(), connection);
        connection->read_timer.expires_after(m_wait.read_timeout);
        connection->read_timer.async_wait([connection](asio::error_code ec) {
            if (!ec)
                close_quietly(connection->socket); // ends the pending read
        });
        connection->socket.async_read_some(
            asio::buffer(connection->buffer), [this, connection, entry](asio::error_code ec, std::size_t length) {
                connection->read_timer.cancel();
                if (m_outcome)
                    return;
                m_connections.erase(entry);
                if (ec || length == 0) {
                    // Silent, timed out or gone: nothing to answer; keep waiting.
                    close_quietly(connection->socket);
                    return;
                }
                respond(*connection, std::string_view(connection->buffer.data(), length));
            });
    }

    void respond(Connection& connection, std::string_view bytes)
    {
        CallbackRequest const request = parse_callback_request(bytes);
        if (!is_sign_in_callback(request, m_wait.state)) {
            // Another path, another or no state, not HTTP: not ours to end the sign-in with.
            answer(connection.socket, "400 Bad Request", SIGN_IN_CANCELLED_PAGE);
            close_quietly(connection.socket);
            return;
        }
        CallbackOutcome outcome = callback_outcome(request, m_wait.redirect_uri);
        bool const success = succeeded(outcome);
        finish(std::move(outcome));
        answer(connection.socket, "200 OK", success ? SIGNED_IN_PAGE : SIGN_IN_CANCELLED_PAGE);
        if (m_wait.focus_main_window)
            m_wait.focus_main_window();
        close_quietly(connection.socket);
    }

    // Records the outcome and releases the listener, the timer and every other connection, so
    // the context runs out of work and run() returns.
    void finish(CallbackOutcome outcome)
    {
        m_outcome = std::move(outcome);
        asio::error_code ignored;
        m_listener.acceptor.close(ignored);
        m_deadline.cancel();
        for (auto& other : m_connections) {
            other->read_timer.cancel();
            close_quietly(other->socket);
        }
        m_connections.clear();
    }

    LoopbackListener::State& m_listener;
    CallbackWait const& m_wait;
    asio::steady_timer m_deadline;
    std::list<std::shared_ptr<Connection>> m_connections;
    std::optional<CallbackOutcome> m_outcome;
};

}

CallbackOutcome wait_for_google_callback(LoopbackListener listener, CallbackWait const& wait)
{
    // Owned here: whatever happens below, the listener's destructor closes the socket, and
    // the context's destructor releases every connection still held by a pending handler.
    CallbackWaiter waiter(*listener.m_state, wait);
    return waiter.run();
}

}
