#include "oauth/loopback_result.h"

#include <nlohmann/json.hpp>

namespace tolvaris {

namespace {

std::string json_string(std::string const& text)
{
    // Both members come from url_decode or our own formatting and are valid UTF-8; replacing
    // keeps a stray byte from turning into an exception here all the same.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}

std::string serialize_loopback_result(GoogleOauthLoopbackResult const& result)
{
    return "{\"code\":" + json_string(result.code) + ",\"redirect_uri\":" + json_string(result.redirect_uri) + "}";
}

}
