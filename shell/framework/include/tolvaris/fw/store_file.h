// The key-value store's file: a JSON object in the app data folder, written atomically
// (temporary file, fsync, rename) and readable by its owner only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvaris::fw {

// True for a plain file name: not empty, no separator, not "." or "..", no NUL.
bool is_plain_file_name(std::string_view name);

// Reads the store file. A missing file is an empty object; a symbolic link or anything else
// that is not a regular file in its place, unreadable or malformed content, or content nested
// deeper than a bridge message may be is an error (the file is left as it is). Answers
// nothing and sets `error` on failure.
std::optional<nlohmann::json> read_store_file(const std::filesystem::path& file, std::string* error);

// Writes `value` to `file` atomically with mode 0600, creating the folder (0700) when
// missing; a symbolic link in the file's place is refused and left alone. Answers an error
// text, or nothing on success.
std::optional<std::string> write_store_file(const std::filesystem::path& file, const nlohmann::json& value);

// Writes bytes to a file (created with 0644 unless it exists). Answers an error text or nothing.
std::optional<std::string> write_bytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tolvaris::fw
