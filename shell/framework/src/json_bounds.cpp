/*
 * Checks the size and nesting of JSON text in one pass without parsing or validating it. Brackets
 * inside strings do not count.
 */
#include "tolvaris/fw/json_bounds.h"

namespace tolvaris::fw {

JsonBounds measure_json(std::string_view text, std::size_t max_bytes, std::size_t max_depth) {
    if (text.size() > max_bytes) return JsonBounds::too_large;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
        case '"': in_string = true; break;
        case '[':
        case '{':
            // Depth equal to the limit passes: with max_depth 2, [[]] is within and [[[]]] stops
            // at its third bracket.
            if (++depth > max_depth) return JsonBounds::too_deep;
            break;
        case ']':
        case '}':
            // A stray closer must not wrap the unsigned depth.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return JsonBounds::within;
}

}  // namespace tolvaris::fw
