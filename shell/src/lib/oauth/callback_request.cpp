/*
 * Turns the first bytes of a browser connection into a method, a path and decoded parameters, then
 * judges them. Parsing does not reject: malformed input just leaves fields empty or unset.
 * is_sign_in_callback has to pass before callback_outcome is used, because the latter looks at
 * neither method, path nor state.
 */
#include "oauth/callback_request.h"

#include <openssl/crypto.h>

#include "oauth/url_codec.h"

namespace tolvaris {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next run of non-white-space characters at or after `from`; `from` moves past it.
std::string_view next_word(std::string_view text, std::size_t& from)
{
    while (from < text.size() && is_space(text[from]))
        ++from;
    std::size_t start = from;
    while (from < text.size() && !is_space(text[from]))
        ++from;
    return text.substr(start, from - start);
}

}

CallbackRequest parse_callback_request(std::string_view bytes)
{
    // Owns the characters that line, target and query point into; the request copies what it
    // keeps.
    std::string const text = utf8_lossy(bytes);
    std::string_view line = text;
    if (auto feed = line.find('\n'); feed != std::string_view::npos) {
        line = line.substr(0, feed);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
    }

    CallbackRequest request;
    std::size_t position = 0;
    request.method = next_word(line, position);
    std::string_view target = next_word(line, position);
    request.target = target;

    auto question = target.find('?');
    request.path = target.substr(0, question);
    if (question == std::string_view::npos)
        return request;

    std::string_view query = target.substr(question + 1);
    // For /callback?code=a?b&state=s this leaves code=a, so the state stays unset and
    // is_sign_in_callback refuses the request.
    query = query.substr(0, query.find('?'));
    while (true) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        auto equals = piece.find('=');
        std::string_view name = piece.substr(0, equals);
        // Splits at the first '=', so state=a== passes on a==, while a bare code passes on an
        // empty value.
        std::string_view value = equals == std::string_view::npos ? std::string_view {} : piece.substr(equals + 1);
        if (name == "code")
            request.code = url_decode(value);
        else if (name == "error")
            request.error = url_decode(value);
        else if (name == "state")
            request.state = url_decode(value);
        // Must come before the advance: npos + 1 wraps to 0, so the last piece would be read
        // forever.
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return request;
}

bool is_sign_in_callback(CallbackRequest const& request, std::string_view expected_state)
{
    // An empty expected state is refused, since a request with an empty state would otherwise
    // match it.
    if (request.method != "GET" || request.path != "/callback" || !request.state || expected_state.empty())
        return false;
    // The state is the secret that ties the redirect to this sign-in: compare it in constant time.
    std::string const& state = *request.state;
    // Sizes must agree first, as CRYPTO_memcmp reads the same length from both sides.
    return state.size() == expected_state.size()
        && CRYPTO_memcmp(state.data(), expected_state.data(), state.size()) == 0;
}

CallbackOutcome callback_outcome(CallbackRequest const& request, std::string const& redirect_uri)
{
    // Presence decides: an error parameter with no text still beats a code.
    if (request.error)
        return CallbackError { "Google sign-in error: " + *request.error };
    if (request.code && !request.code->empty())
        return GoogleOauthLoopbackResult { *request.code, redirect_uri };
    return CallbackError { "No authorization code received from Google." };
}

}
