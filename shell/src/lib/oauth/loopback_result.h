// What one desktop sign-in wait ends with, and how a success is written for the page.
#pragma once

#include <string>
#include <variant>

namespace tolvaris {

struct GoogleOauthLoopbackResult {
    std::string code; // never empty
    std::string redirect_uri; // the plain form, exactly as sent in the authorization request
};

struct CallbackError {
    std::string message; // the rejection text the page shows
};

using CallbackOutcome = std::variant<GoogleOauthLoopbackResult, CallbackError>;

inline bool succeeded(CallbackOutcome const& outcome)
{
    return std::holds_alternative<GoogleOauthLoopbackResult>(outcome);
}

// {"code":…,"redirect_uri":…}: members in this order, JSON string escaping, no white space.
std::string serialize_loopback_result(GoogleOauthLoopbackResult const& result);

}
