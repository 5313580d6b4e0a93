// The embedded web interface: a build-time table from request path to the
// Brotli-compressed bytes of the file, plus the script hashes of the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaris {

struct AssetEntry {
    std::string_view key;                  // "/index.html", "/_app/immutable/..."
    std::span<const std::uint8_t> brotli;  // compressed bytes; identical files share one span
};

// A perfect-hash map generated at build time: one hash, one comparison per lookup,
// nothing to set up at start. The generated table lives in a translation unit of its own.
class AssetTable {
public:
    virtual ~AssetTable() = default;
    virtual std::optional<AssetEntry> find(std::string_view key) const = 0;
    virtual std::size_t size() const = 0;
    virtual AssetEntry at(std::size_t index) const = 0;  // iteration, for tests and tools
};

struct AssetSet {
    const AssetTable* table = nullptr;
    std::vector<std::string> script_hashes;  // "'sha256-…'", 53 characters each
    // page -> hashes of its inline scripts (empty for this build)
    std::vector<std::pair<std::string, std::vector<std::string>>> inline_script_hashes;
};

// The table compiled into this executable from web/build.
const AssetSet& embedded_assets();

struct ResolvedAsset {
    std::string path;                   // the key that matched, e.g. "/index.html"
    std::vector<std::uint8_t> bytes;    // decompressed
    std::string mime_type;              // "text/html", "text/javascript", ...
};

// Resolves a request path of the app origin to a file of the table: trailing slash,
// percent-decoding, the .html, /index.html and index.html fallbacks, Brotli decoding.
// Empty when even index.html is missing (the not-found answer).
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

// MIME type by the file name's extension.
std::string mime_type_for(std::string_view path);

}  // namespace tolvaris
