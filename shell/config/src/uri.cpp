/*
 * Turns uriparser's pointer ranges into a ParsedUri with its own strings, apart from after_scheme,
 * which still points into the caller's text.
 */
#include "uri.h"

#include <uriparser/Uri.h>

namespace tolvaris::detail {

namespace {

// An absent component has null pointers and becomes an empty view.
std::string_view range_text(UriTextRangeA const& range)
{
    if (!range.first || !range.afterLast)
        return {};
    return { range.first, static_cast<std::size_t>(range.afterLast - range.first) };
}

// Changes only A to Z, whatever the locale.
char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<ParsedUri> parse_absolute_uri(std::string_view text)
{
    UriUriA uri {};
    char const* error_position = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_position) != URI_SUCCESS)
        return std::nullopt;

    std::optional<ParsedUri> result;
    std::string_view const scheme = range_text(uri.scheme);
    // A relative reference such as "a/b" parses without error but has no scheme, so the result
    // stays empty.
    if (!scheme.empty()) {
        ParsedUri parsed;
        for (char c : scheme)
            parsed.scheme.push_back(ascii_lower(c));
        parsed.host = std::string(range_text(uri.hostText));
        parsed.port = std::string(range_text(uri.portText));
        // The scheme is the URI's first component, so what follows its colon starts right after it.
        parsed.after_scheme = text.substr(scheme.size() + 1);
        parsed.has_authority = parsed.after_scheme.starts_with("//");
        result = std::move(parsed);
    }
    // Runs for both outcomes of the scheme test; the component strings have been copied by then.
    uriFreeUriMembersA(&uri);
    return result;
}

}  // namespace tolvaris::detail
