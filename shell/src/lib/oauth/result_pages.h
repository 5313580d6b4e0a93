// The pages the browser shows after the redirect, and the HTTP response that carries them.
#pragma once

#include <string>
#include <string_view>

namespace tolvaris {

extern std::string_view const SIGNED_IN_PAGE;
extern std::string_view const SIGN_IN_CANCELLED_PAGE;

// "HTTP/1.1 {status}" with the page as an HTML body; the connection closes after it.
std::string http_response(std::string_view status, std::string_view page);

}
