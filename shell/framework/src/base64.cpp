/*
 * Converts between bytes and padded base64 text, both ways through a 24-bit number that holds
 * three bytes or four 6-bit digits. The decoder is strict: text whose length is not a multiple of
 * four, a foreign character (line breaks included) or misplaced padding gives nothing, while empty
 * text gives an empty string.
 */
#include "tolvaris/fw/base64.h"

#include <array>

namespace tolvaris::fw {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::array<int, 256> decode_table() {
    std::array<int, 256> t{};
    // 0 is the value of 'A', so characters outside the alphabet need -1 to be told apart.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}
constexpr auto table = decode_table();
}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only in the last group, only at its end.
                if (i + 4 != text.size() || j < 2) return std::nullopt;
                ++pad;
                v[j] = 0;
            } else {
                // A digit after padding is refused, so "TQ=A" fails.
                if (pad) return std::nullopt;
                v[j] = table[static_cast<unsigned char>(c)];
                if (v[j] < 0) return std::nullopt;
            }
        }
        // "TQ==" has the digits 19, 16, 0, 0, so n is 0x4D0000 and the two pads leave one byte,
        // "M".
        unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Through unsigned char, since a negative char would set the upper bits of n.
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[n & 63] : '=');
    }
    return out;
}

}  // namespace tolvaris::fw
