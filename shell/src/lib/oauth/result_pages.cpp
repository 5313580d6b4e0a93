/*
 * Builds the two fixed HTML pages at compile time and wraps a page in a complete HTTP/1.1 response
 * at run time. Adjacent string literals are joined in the order head, card style, heading rule,
 * body start, texts, so each page is one literal that its string_view can point to for the whole
 * run. The response function copies what it is given into a new string and keeps no state.
 */
#include "oauth/result_pages.h"

namespace tolvaris {

// Both pages share one layout and load nothing from outside; they differ in the card's border
// colour, the heading's colour, the texts, and the signed-in page's attempt to close its tab.
// The shared pieces are literals so each page stays one constant.
#define TOLVARIS_PAGE_HEAD                                                                                              \
    "<!doctype html>\n"                                                                                                \
    "<html>\n"                                                                                                         \
    "<head>\n"                                                                                                         \
    "<meta charset=\"utf-8\">\n"                                                                                       \
    "<title>Tolvaris Sign-In</title>\n"                                                                                \
    "<style>"                                                                                                          \
    "body{background:#010511;color:#fafafa;font-family:-apple-system,BlinkMacSystemFont,sans-serif;"                   \
    "display:flex;align-items:center;justify-content:center;height:100vh;margin:0}"
// The border must be a string literal, since the preprocessor only sets it between its neighbours
// and the compiler joins them. The style element is still open here, which is why each page can
// put its own h1 rule after this macro.
#define TOLVARIS_CARD_STYLE(border) \
    ".card{background:#0b1329;border:1px solid " border ";border-radius:20px;padding:28px 32px;text-align:center;max-width:360px}"
// Closes the style element opened by the head, so CSS must come before this macro and markup after
// it.
#define TOLVARIS_PAGE_BODY                                                                                              \
    "p{color:#a1a1aa;font-size:14px;margin:0}"                                                                         \
    "</style>\n"                                                                                                       \
    "</head>\n"                                                                                                        \
    "<body>\n"

// A const at namespace scope is internal to its file by default; the extern declaration in the
// header is what lets other files link to it.
std::string_view const SIGNED_IN_PAGE = TOLVARIS_PAGE_HEAD TOLVARIS_CARD_STYLE("rgba(255,255,255,0.12)")
    "h1{font-size:20px;margin:0 0 8px}" TOLVARIS_PAGE_BODY
    "<div class=\"card\"><h1>Signed in to Tolvaris</h1>"
    "<p>You can close this tab and return to the Tolvaris app.</p></div>\n"
    "<script>window.close()</script>\n"
    "</body>\n"
    "</html>\n";

std::string_view const SIGN_IN_CANCELLED_PAGE = TOLVARIS_PAGE_HEAD TOLVARIS_CARD_STYLE("rgba(239,68,68,0.3)")
    "h1{font-size:20px;margin:0 0 8px;color:#fca5a5}" TOLVARIS_PAGE_BODY
    "<div class=\"card\"><h1>Sign-in cancelled</h1>"
    "<p>Return to the Tolvaris app to try again.</p></div>\n"
    "</body>\n"
    "</html>\n";

#undef TOLVARIS_PAGE_HEAD
#undef TOLVARIS_CARD_STYLE
#undef TOLVARIS_PAGE_BODY

// The status goes in as it stands, so it must be a code with its reason, such as "200 OK", and
// hold no line break.
std::string http_response(std::string_view status, std::string_view page)
{
    std::string response;
    // The fixed header text takes 90 bytes, which leaves 38 for the status and the length digits;
    // a longer status merely costs a reallocation.
    response.reserve(page.size() + 128);
    response += "HTTP/1.1 ";
    response += status;
    response += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    // size() counts bytes, not characters, and bytes are what Content-Length must state.
    response += std::to_string(page.size());
    // The empty line ends the headers; without it the page would be read as more of them.
    response += "\r\nConnection: close\r\n\r\n";
    response += page;
    return response;
}

}
