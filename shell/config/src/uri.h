// A thin wrapper over uriparser for the few URL questions the built-in data asks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvaris::detail {

struct ParsedUri {
    std::string scheme;          // lower-cased
    std::string host;            // as written; empty without an authority
    std::string port;            // as written
    bool has_authority = false;  // "scheme://…"
    std::string_view after_scheme;  // the text following "scheme:", a view into the parsed text
};

// An absolute URI (with a scheme) per RFC 3986, or empty.
std::optional<ParsedUri> parse_absolute_uri(std::string_view text);

}  // namespace tolvaris::detail
