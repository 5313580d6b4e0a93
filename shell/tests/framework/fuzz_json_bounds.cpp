// The message bound on arbitrary input: whatever nlohmann::json parses and measure_json finds
// within a depth bound nests no deeper than that, so a message that passes the bound can be
// copied and dumped safely. Without NUL bytes (where the parser stops reading, while the
// measure goes on: it only refuses more) the two agree exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvaris/fw/json_bounds.h"

namespace {

// Nesting depth without recursion: a scalar is 0, [] and {} are 1.
std::size_t depth_of(const nlohmann::json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [value, depth] = stack.back();
        stack.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *value) stack.push_back({&child, depth + 1});
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using tolvaris::fw::JsonBounds;
    using tolvaris::fw::measure_json;
    if (measure_json(text, size, SIZE_MAX) != JsonBounds::within) std::abort();
    if (size > 0 && measure_json(text, size - 1, SIZE_MAX) != JsonBounds::too_large) std::abort();
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    const std::size_t depth = depth_of(value);
    for (std::size_t bound : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{8}, std::size_t{64}}) {
        const bool within = measure_json(text, size, bound) == JsonBounds::within;
        if (within && depth > bound) std::abort();
        if (text.find('\0') == std::string_view::npos && within != (depth <= bound)) std::abort();
    }
    return 0;
}
