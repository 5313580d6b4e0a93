#include <gtest/gtest.h>

#include <map>

#include "test_support.h"

namespace tolvaris {
namespace {

using test::as_string;
using test::read_bytes;

struct ResolutionCase {
    std::string_view request;
    std::string_view key;   // the entry it resolves to
    std::string_view mime;
};

constexpr ResolutionCase resolution_cases[] {
    // The page itself, however the root is asked for.
    { "/", "/index.html", "text/html" },
    { "", "/index.html", "text/html" },
    { "/index.html", "/index.html", "text/html" },
    { "/index.html/", "/index.html", "text/html" },
    // Exact entries, with their MIME types.
    { "/_app/immutable/chunks/PyC5es2f.js", "/_app/immutable/chunks/PyC5es2f.js", "text/javascript" },
    { "/_app/version.json", "/_app/version.json", "application/json" },
    { "/_app/immutable/assets/0.BrOoAo6C.css", "/_app/immutable/assets/0.BrOoAo6C.css", "text/css" },
    { "/_app/immutable/assets/logo.Ab1.svg", "/_app/immutable/assets/logo.Ab1.svg", "image/svg+xml" },
    { "/_app/immutable/assets/touch.Cd2.png", "/_app/immutable/assets/touch.Cd2.png", "image/png" },
    { "/_app/immutable/assets/every-byte.Ef3.woff2", "/_app/immutable/assets/every-byte.Ef3.woff2", "font/woff2" },
    { "/_app/immutable/assets/font.Gh4.woff", "/_app/immutable/assets/font.Gh4.woff", "font/woff" },
    { "/_app/immutable/assets/worklet.Ij5.js", "/_app/immutable/assets/worklet.Ij5.js", "text/javascript" },
    { "/data.bin", "/data.bin", "application/octet-stream" },
    // A path without its own leading slash is looked up the same way.
    { "about.html", "/about.html", "text/html" },
    // The ".html" and "/index.html" fallbacks, with and without a trailing slash.
    { "/about", "/about.html", "text/html" },
    { "/about/", "/about.html", "text/html" },
    { "/docs", "/docs/index.html", "text/html" },
    { "/docs/", "/docs/index.html", "text/html" },
    // Only one trailing slash goes: "/about//" is looked up as "/about/", which has no entry.
    { "/about//", "/index.html", "text/html" },
    // Client routes get the page.
    { "/app/assistants", "/index.html", "text/html" },
    { "/login", "/index.html", "text/html" },
    { "/app/settings/", "/index.html", "text/html" },
    { "/_app/immutable/chunks/missing.js", "/index.html", "text/html" },
    // Percent-decoding comes before the lookup.
    { "/index%2Ehtml", "/index.html", "text/html" },
    { "/index%2ehtml", "/index.html", "text/html" },
    { "/docs%2Findex.html", "/docs/index.html", "text/html" },
    { "/with%20space.txt", "/with space.txt", "text/plain" },
    { "/caf%C3%A9.txt", "/café.txt", "text/plain" },
    { "/café.txt", "/café.txt", "text/plain" },
    { "/100%25.txt", "/100%.txt", "text/plain" },
    // A "%" without two hex digits stays as it is.
    { "/100%.txt", "/100%.txt", "text/plain" },
    { "/index.html%", "/index.html", "text/html" },
    { "/index.htm%l", "/index.html", "text/html" },
    // Bytes that are not UTF-8 become U+FFFD: one per maximal ill-formed sequence.
    { "/%FF.txt", "/\xEF\xBF\xBD.txt", "text/plain" },
    { "/%C3.txt", "/\xEF\xBF\xBD.txt", "text/plain" },
    { "/%E2%82.txt", "/\xEF\xBF\xBD.txt", "text/plain" },
    { "/%ED%A0%80.txt", "/index.html", "text/html" },  // a surrogate: three replacements, no entry
    { "/%FF%FF.txt", "/index.html", "text/html" },
    // Dots are only text here: nothing outside the table is reachable.
    { "/../index.html", "/index.html", "text/html" },
    { "/docs/../about.html", "/index.html", "text/html" },
    { "/%00", "/index.html", "text/html" },
};

TEST(ResolveAsset, FollowsTheLookupAndFallbackOrder)
{
    AssetTable const& table = *fixture_assets().table;
    for (auto const& c : resolution_cases) {
        SCOPED_TRACE(std::string("request: ") + std::string(c.request));
        auto const resolved = resolve_asset(table, c.request);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->path, c.key);
        EXPECT_EQ(resolved->mime_type, c.mime);
        EXPECT_EQ(as_string(resolved->bytes), read_bytes(std::string(TOLVARIS_FIXTURE_SITE) + std::string(c.key)));
    }
}

TEST(ResolveAsset, IdenticalModulesYieldTheSameBytes)
{
    AssetTable const& table = *fixture_assets().table;
    auto const eleven = resolve_asset(table, "/_app/immutable/nodes/11.DPzO339H.js");
    auto const sixteen = resolve_asset(table, "/_app/immutable/nodes/16.DPzO339H.js");
    ASSERT_TRUE(eleven && sixteen);
    EXPECT_EQ(eleven->path, "/_app/immutable/nodes/11.DPzO339H.js");
    EXPECT_EQ(sixteen->path, "/_app/immutable/nodes/16.DPzO339H.js");
    EXPECT_EQ(eleven->bytes, sixteen->bytes);
}

// A table that is a plain map, for the cases the generator refuses to build.
class MapTable final : public AssetTable {
public:
    explicit MapTable(std::map<std::string, std::vector<std::uint8_t>> entries)
        : m_entries(std::move(entries))
    {
    }
    std::optional<AssetEntry> find(std::string_view key) const override
    {
        auto const it = m_entries.find(std::string(key));
        if (it == m_entries.end())
            return std::nullopt;
        return AssetEntry { it->first, it->second };
    }
    std::size_t size() const override { return m_entries.size(); }
    AssetEntry at(std::size_t index) const override
    {
        auto it = std::next(m_entries.begin(), static_cast<std::ptrdiff_t>(index));
        return { it->first, it->second };
    }

private:
    std::map<std::string, std::vector<std::uint8_t>> m_entries;
};

TEST(ResolveAsset, WithoutIndexHtmlOnlyExactEntriesResolve)
{
    // 8b 00 80 "hi" 03 is Brotli for "hi".
    MapTable const table({ { "/app.js", { 0x8b, 0x00, 0x80, 'h', 'i', 0x03 } } });
    auto const script = resolve_asset(table, "/app.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(as_string(script->bytes), "hi");
    EXPECT_FALSE(resolve_asset(table, "/"));
    EXPECT_FALSE(resolve_asset(table, "/app"));
}

TEST(ResolveAsset, CorruptCompressedDataIsNotServed)
{
    MapTable const table({
        { "/index.html", { 0x8b, 0x00, 0x80, 'h', 'i', 0x03 } },
        { "/broken.js", { 0xff, 0xff, 0xff, 0xff } },
        { "/truncated.js", { 0x8b, 0x00, 0x80, 'h' } },
        { "/trailing.js", { 0x8b, 0x00, 0x80, 'h', 'i', 0x03, 0x00 } },
    });
    EXPECT_TRUE(resolve_asset(table, "/index.html"));
    EXPECT_FALSE(resolve_asset(table, "/broken.js"));
    EXPECT_FALSE(resolve_asset(table, "/truncated.js"));
    EXPECT_FALSE(resolve_asset(table, "/trailing.js"));
}

TEST(MimeTypeFor, GoesByTheLastExtensionOfTheFileName)
{
    struct Case {
        std::string_view path, mime;
    };
    constexpr Case cases[] {
        { "/index.html", "text/html" },
        { "/A.JS", "text/javascript" },
        { "/x.Css", "text/css" },
        { "/_app/immutable/assets/phone-microphone.Bx1.worklet", "text/javascript" },
        { "/archive.tar.json", "application/json" },
        { "/folder.html/file", "application/octet-stream" },
        { "/no-extension", "application/octet-stream" },
        { "/.html", "application/octet-stream" },
        { "/trailing.", "application/octet-stream" },
        { "", "application/octet-stream" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mime_type_for(c.path), c.mime);
    }
}

}  // namespace
}  // namespace tolvaris
