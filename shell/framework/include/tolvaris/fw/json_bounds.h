// Bounds for JSON text that comes from outside the program (bridge messages, store files).
// nlohmann::json parses and destroys values without recursion, but copying and dumping a
// value recurse once per nesting level, so a value nested deeply enough overflows the
// thread's stack. Text is measured before it is parsed, and what is over a bound is refused.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvaris::fw {

enum class JsonBounds {
    within,
    too_large,  // more bytes than allowed
    too_deep,   // more arrays and objects open at once than allowed
};

// Measures `text` without parsing it: its size, then how many arrays and objects are open
// at once (brackets inside strings do not count). For valid JSON the depth is exact; for
// anything else it is what a parser would see before failing, so an unterminated deep text
// is too deep as well.
JsonBounds measure_json(std::string_view text, std::size_t max_bytes, std::size_t max_depth);

}  // namespace tolvaris::fw
