// Percent-encoding for the authorization URL and decoding of callback query values.
#pragma once

#include <string>
#include <string_view>

namespace tolvaris {

// Copies the RFC 3986 unreserved bytes (A-Z a-z 0-9 - . _ ~) and writes every other byte
// as %XX with upper-case hex digits, one escape per byte of the UTF-8 text.
std::string url_encode(std::string_view text);

// Decodes one query value: '+' is a blank, %XX (either case) is the byte XX, any other '%'
// stays literal; the bytes are then read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string url_decode(std::string_view value);

// Reads bytes as UTF-8, replacing each maximal invalid subpart by U+FFFD (as browsers do).
std::string utf8_lossy(std::string_view bytes);

// Base64url without padding (RFC 4648, section 5).
std::string base64url_encode(std::string_view bytes);

}
