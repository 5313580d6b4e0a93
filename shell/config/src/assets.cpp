/*
 * Turns a request path into the decompressed bytes and MIME type of an embedded file. The path is
 * percent-decoded, repaired to valid UTF-8 and made into a key with one leading slash, which is
 * tried in the table with a fixed series of fallbacks. The entry that is found is then unpacked by
 * Brotli, and its own key, not the request, decides the reported path and type. Nothing is cached
 * or shared between calls, so each request decodes its file again.
 */
#include "tolvaris/config/assets.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace tolvaris {

namespace {

// Returns -1 for a character that is not a hex digit, so callers must test for that before
// calculating with the value.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" becomes the byte 0xXX; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test makes sure both digits exist, so a "%4" at the end is copied unchanged.
        // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoding is a single pass: "%2541" becomes
        // "%41" and is not decoded again.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// Each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode standard and the
// WHATWG decoder recommend.
std::string replace_invalid_utf8(std::string_view bytes)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto const lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(bytes[i++]);
            continue;
        }
        int continuation = 0;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the first continuation byte
        // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
        // They end up in the last branch with stray continuation bytes and F5 to FF, and each such
        // byte is replaced by itself.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            // After E0 a second byte below A0 would encode a character that fits in two bytes. The
            // limit of 90 after F0 excludes overlong forms in the same way.
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;  // nothing above U+10FFFF
        } else {
            text.append(replacement);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        bool complete = true;
        // The narrowed bounds hold for the first continuation byte only, so the loop step resets
        // them to 80 to BF for the rest.
        for (int k = 0; k < continuation; ++k, low = 0x80, high = 0xBF) {
            if (end >= bytes.size() || static_cast<unsigned char>(bytes[end]) < low
                || static_cast<unsigned char>(bytes[end]) > high) {
                complete = false;
                break;
            }
            ++end;
        }
        if (complete)
            text.append(bytes.substr(i, end - i));
        else
            text.append(replacement);
        // After a failure, end points at the byte that broke the sequence, and that byte is
        // examined again as a possible lead. E2 82 41 therefore gives one U+FFFD followed by the
        // letter A.
        i = end;
    }
    return text;
}

// The unpacked size is not known beforehand, so the output grows by chunks of up to 64 KiB.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<std::uint8_t const> compressed)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;
    std::vector<std::uint8_t> output;
    std::size_t available_in = compressed.size();
    std::uint8_t const* next_in = compressed.data();
    std::array<std::uint8_t, 64 * 1024> chunk {};
    while (true) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        BrotliDecoderResult const result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the call that reports success can also
        // deliver the last bytes.
        output.insert(output.end(), chunk.data(), next_out);
        // Input left over after the end of the stream counts as a failure too.
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? std::optional(std::move(output)) : std::nullopt;
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return std::nullopt;  // corrupt, or cut short
    }
}

}  // namespace

std::optional<ResolvedAsset> resolve_asset(AssetTable const& table, std::string_view request_path)
{
    // Removes one slash only. "/" becomes empty and leads to index.html, while "/docs/" is looked
    // up as "/docs".
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = replace_invalid_utf8(percent_decode(request_path));
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // Any leading slash was taken off above, so "about" and "/about" share a key. For "/about" the
    // order is "/about", "/about.html", "/about/index.html" and finally "/index.html", and an
    // exact match wins.
    std::string const key = "/" + path;
    std::optional<AssetEntry> entry = table.find(key);
    if (!entry)
        entry = table.find(key + ".html");
    if (!entry)
        entry = table.find(key + "/index.html");
    if (!entry)
        entry = table.find("/index.html");
    if (!entry)
        return std::nullopt;

    // A file that cannot be unpacked gives the same empty result as one that is not found.
    auto bytes = brotli_decode(entry->brotli);
    if (!bytes)
        return std::nullopt;
    return ResolvedAsset { std::string(entry->key), std::move(*bytes), mime_type_for(entry->key) };
}

std::string mime_type_for(std::string_view path)
{
    // Only the last path segment is searched, so a dot in a folder name is not taken for an
    // extension.
    auto const slash = path.rfind('/');
    std::string_view const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto const dot = name.rfind('.');
    // A name that merely starts with a dot, such as ".profile", has no extension.
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    std::string extension;
    // Lower-cases ASCII letters only, independent of the locale, so "LOGO.PNG" is found as png.
    for (char c : name.substr(dot + 1))
        extension.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);

    struct Type {
        std::string_view extension, mime;
    };
    static constexpr Type types[] = {
        { "html", "text/html" },
        { "htm", "text/html" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        // Audio worklet modules: plain scripts the audio thread loads by address.
        { "worklet", "text/javascript" },
        { "css", "text/css" },
        { "json", "application/json" },
        { "map", "application/json" },
        { "webmanifest", "application/manifest+json" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },
        { "webp", "image/webp" },
        { "avif", "image/avif" },
        { "ico", "image/x-icon" },
        { "woff2", "font/woff2" },
        { "woff", "font/woff" },
        { "ttf", "font/ttf" },
        { "otf", "font/otf" },
        { "txt", "text/plain" },
        { "xml", "application/xml" },
        { "wasm", "application/wasm" },
        { "mp3", "audio/mpeg" },
        { "wav", "audio/wav" },
        { "ogg", "audio/ogg" },
        { "mp4", "video/mp4" },
        { "webm", "video/webm" },
        { "pdf", "application/pdf" },
    };
    for (Type const& type : types) {
        if (type.extension == extension)
            return std::string(type.mime);
    }
    return "application/octet-stream";
}

}  // namespace tolvaris
