#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvaris::fw {

// Standard Base64 with padding; white space is not accepted. Empty on malformed input.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace tolvaris::fw
