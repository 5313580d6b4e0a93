// Reading the browser's redirect to the loopback listener. Pure functions over the bytes of
// one read, so they are tested and fuzzed without sockets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "oauth/loopback_result.h"

namespace tolvaris {

struct CallbackRequest {
    std::string method; // first run of non-white-space on the request line
    std::string target; // second run; empty when there is none
    std::string path; // the target up to its first '?'
    // Query parameters, decoded; a later occurrence replaces an earlier one.
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> state;
};

// The bytes are read as UTF-8 (invalid sequences become U+FFFD); only the request line counts.
// The query is the text between the target's first '?' and the next '?' (or its end); names
// are matched byte for byte, undecoded.
CallbackRequest parse_callback_request(std::string_view bytes);

// True only for a GET of /callback that carries the state of this sign-in.
bool is_sign_in_callback(CallbackRequest const& request, std::string_view expected_state);

// The outcome of a sign-in callback: an error wins over a code, an empty code is no code.
CallbackOutcome callback_outcome(CallbackRequest const& request, std::string const& redirect_uri);

}
