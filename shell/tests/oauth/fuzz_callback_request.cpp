// Feeds arbitrary bytes to the callback request parser and the URL codecs and checks the
// properties every input must keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "oauth/callback_request.h"
#include "oauth/url_codec.h"

namespace {

bool is_valid_utf8(std::string_view text) { return tolvaris::utf8_lossy(text) == text; }

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);

    auto const request = tolvaris::parse_callback_request(bytes);
    check(is_valid_utf8(request.method) && is_valid_utf8(request.target));
    check(request.target.substr(0, request.path.size()) == request.path);
    for (auto const* value : { &request.code, &request.error, &request.state })
        check(!*value || is_valid_utf8(**value));

    std::string const decoded = tolvaris::url_decode(bytes);
    check(is_valid_utf8(decoded));
    check(decoded.size() <= size * 3); // each input byte yields at most one U+FFFD

    // Encoding then decoding gives back the text, as UTF-8 reads it.
    check(tolvaris::url_decode(tolvaris::url_encode(bytes)) == tolvaris::utf8_lossy(bytes));
    return 0;
}
