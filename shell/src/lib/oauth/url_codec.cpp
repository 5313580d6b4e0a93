/*
 * Converts text between raw bytes and the forms a URL can carry. The two encoders work byte by
 * byte and accept any input, while decoding runs in two passes: url_decode first undoes the
 * escapes, then hands the collected bytes to utf8_lossy, so what it returns is valid UTF-8. The
 * functions share only constant tables and small byte tests, and hold no state between calls.
 */
#include "oauth/url_codec.h"

#include <cstdint>

namespace tolvaris {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

// Explicit ranges keep the answer independent of the locale, and bytes from 0x80 up fail every
// test, so they get escaped.
bool is_unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
        || byte == '.' || byte == '_' || byte == '~';
}

// Returns 0 to 15, or -1 for a character that is no hex digit, which url_decode takes as the sign
// to leave the '%' alone.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// U+FFFD as its three UTF-8 bytes; replacing a single bad byte therefore makes the output longer
// than the input.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}

std::string url_encode(std::string_view text)
{
    std::string out;
    // The worst case is an escape for every byte, three characters each.
    out.reserve(text.size() * 3);
    for (char c : text) {
        // A plain char may be signed, and a negative value would index outside upper_hex below.
        auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            // The high half comes first: byte 0xC3 gives "%C3".
            out += upper_hex[byte >> 4];
            out += upper_hex[byte & 0x0F];
        }
    }
    return out;
}

std::string url_decode(std::string_view value)
{
    std::string bytes;
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '+') {
            bytes += ' ';
            continue;
        }
        // Both digits must lie inside the value, so a trailing "%4" is copied literally.
        if (c == '%' && i + 2 < value.size()) {
            int high = hex_value(value[i + 1]);
            int low = hex_value(value[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high << 4 | low);
                // Skips the two digits, and the loop's own step passes the '%'. Decoded text is
                // not looked at again: "%2541" yields "%41", not "A".
                i += 2;
                continue;
            }
        }
        bytes += c;
    }
    // UTF-8 is checked only after all escapes are undone, because one character may span several
    // of them, as in "%C3%A9".
    return utf8_lossy(bytes);
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (which rules out
        // overlong forms, surrogates and values above U+10FFFF).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            // A stray continuation byte, 0xC0, 0xC1 or anything above 0xF4 cannot start a sequence
            // and is replaced on its own.
            out += replacement_character;
            ++i;
            continue;
        }
        // Counts the bytes accepted so far, starting with the lead. A byte that does not fit is
        // not counted, so the outer loop reads it again as a possible lead: E2 82 41 becomes one
        // U+FFFD followed by "A".
        std::size_t taken = 1;
        bool valid = true;
        while (taken < length) {
            if (i + taken >= bytes.size()) {
                valid = false;
                break;
            }
            auto byte = static_cast<unsigned char>(bytes[i + taken]);
            bool in_range = taken == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
            if (!in_range) {
                valid = false;
                break;
            }
            ++taken;
        }
        if (valid)
            out.append(bytes.substr(i, length));
        else
            out += replacement_character;
        i += taken;
    }
    return out;
}

std::string base64url_encode(std::string_view bytes)
{
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Four characters per three bytes, rounded up: 1, 2 and 3 bytes need 2, 3 and 4 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8
            | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18 & 0x3F];
        out += alphabet[group >> 12 & 0x3F];
        out += alphabet[group >> 6 & 0x3F];
        out += alphabet[group & 0x3F];
    }
    std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and two give three, with the missing low bits as
    // zero: 0xFF alone becomes "_w".
    if (rest > 0) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[group >> 18 & 0x3F];
        out += alphabet[group >> 12 & 0x3F];
        if (rest == 2)
            out += alphabet[group >> 6 & 0x3F];
    }
    return out;
}

}
