/*
 * Checks generated asset tables against the folders they were made from, and the perfect hash
 * construction by itself. One shared routine walks a table entry by entry, decompresses each value
 * and compares it with the file on disk, and also checks lookup, sharing of equal contents and
 * script hashes; it runs on both the fixture site and the embedded web build. Further tests pin
 * known fixture facts, keys that must not be found, and the slot assignment for key sets of
 * several sizes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <brotli/decode.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "perfect_hash_builder.h"
#include "test_support.h"

namespace tolvaris {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

// Room for one byte more than expected, so longer output shows as a difference too.
std::string decompress(std::span<std::uint8_t const> compressed, std::size_t expected_size)
{
    // The decoder reads size as the room available and writes back the bytes produced. With 5
    // bytes expected the buffer holds 6: an output of 6 comes back and differs, while 7 or more
    // does not fit and ends in the exception.
    std::string bytes(expected_size + 1, '\0');
    std::size_t size = bytes.size();
    if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &size, reinterpret_cast<std::uint8_t*>(bytes.data()))
        != BROTLI_DECODER_RESULT_SUCCESS)
        throw std::runtime_error("not Brotli");
    bytes.resize(size);
    return bytes;
}

// Builds the quoted form in which a content security policy names a script by its hash; the single
// quotes belong to the value.
std::string expected_hash(std::string const& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    // The 32-byte digest becomes 44 characters, and EVP_EncodeBlock adds a terminating NUL that
    // its return value leaves out. The buffer needs room for that NUL, and the resize then drops
    // it with the unused rest.
    std::string base64(64, '\0');
    base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, size)));
    return "'sha256-" + base64 + "'";
}

// Every file of `folder` by key ("/index.html", ...).
std::map<std::string, std::string> files_of(fs::path const& folder)
{
    // generic_string puts forward slashes between the parts on every platform, as the table's keys
    // have them.
    std::map<std::string, std::string> files;
    for (auto const& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file())
            files["/" + fs::relative(item.path(), folder).generic_string()] = read_bytes(item.path());
    }
    return files;
}

// What any generated table must amount to, against the folder it was made from.
void expect_table_matches_folder(AssetSet const& assets, fs::path const& folder)
{
    // A failed ASSERT returns from this function only, which is why it must return void; here it
    // also keeps the null pointer from being dereferenced.
    ASSERT_NE(assets.table, nullptr);
    AssetTable const& table = *assets.table;
    auto const files = files_of(folder);
    // Equal counts matter together with the checks below: if every entry has a file and no key
    // repeats, no file can be left out of the table.
    ASSERT_EQ(table.size(), files.size());

    std::set<std::string> keys;
    // Maps each distinct file content to the stored value first seen for it, so that later entries
    // can be compared with it by address.
    std::map<std::string, std::span<std::uint8_t const>> value_of_content;
    // A multiset, because two scripts with the same content must contribute the same hash twice.
    std::multiset<std::string> hashes;
    for (std::size_t i = 0; i < table.size(); ++i) {
        AssetEntry const entry = table.at(i);
        SCOPED_TRACE(std::string(entry.key));
        keys.insert(std::string(entry.key));
        auto const file = files.find(std::string(entry.key));
        ASSERT_NE(file, files.end());
        EXPECT_EQ(decompress(entry.brotli, file->second.size()), file->second);

        // The lookup finds the entry itself, with the very same stored value.
        auto const found = table.find(entry.key);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->key, entry.key);
        // Comparing addresses rather than bytes shows that find and at lead to the same stored
        // data, not to an equal copy.
        EXPECT_EQ(found->brotli.data(), entry.brotli.data());

        // Identical contents share one value; different contents never do.
        auto const [shared, inserted] = value_of_content.try_emplace(file->second, entry.brotli);
        EXPECT_EQ(shared->second.data(), entry.brotli.data());
        EXPECT_EQ(shared->second.size(), entry.brotli.size());
        // Comparing only newly seen contents is enough: any two different contents meet here when
        // the later of them is inserted.
        if (inserted) {
            for (auto const& [content, value] : value_of_content) {
                if (content != file->second) {
                    EXPECT_NE(value.data(), entry.brotli.data());
                }
            }
        }
        if (entry.key.ends_with(".js"))
            hashes.insert(expected_hash(file->second));
    }
    // A repeated key would collapse in the set and make it smaller than the table.
    EXPECT_EQ(keys.size(), table.size());
    EXPECT_TRUE(keys.contains("/index.html"));

    // One hash per JavaScript file, shared contents counted each time.
    EXPECT_EQ(std::multiset<std::string>(assets.script_hashes.begin(), assets.script_hashes.end()), hashes);
    for (std::string const& hash : assets.script_hashes) {
        // The prefix has 8 characters, the base64 text 44 and the closing quote 1. As 32 bytes
        // leave a remainder of 2 when divided by 3, the base64 text ends in exactly one '='.
        EXPECT_EQ(hash.size(), 53u) << hash;
        EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
    }
    EXPECT_TRUE(assets.inline_script_hashes.empty());
}

TEST(GeneratedAssetTable, FixtureTableMatchesItsFolder)
{
    expect_table_matches_folder(fixture_assets(), TOLVARIS_FIXTURE_SITE);
}

TEST(GeneratedAssetTable, EmbeddedTableMatchesTheWebBuild)
{
    expect_table_matches_folder(embedded_assets(), TOLVARIS_WEB_BUILD_DIR);
}

TEST(GeneratedAssetTable, FixtureFactsHold)
{
    AssetSet const& assets = fixture_assets();
    // Two of the five scripts are one content; four distinct JS contents, five hashes.
    EXPECT_EQ(assets.script_hashes.size(), 5u);
    // Computed with: openssl dgst -sha256 -binary PyC5es2f.js | base64
    EXPECT_EQ(std::count(assets.script_hashes.begin(), assets.script_hashes.end(),
                  "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='"),
        1);
    auto const eleven = assets.table->find("/_app/immutable/nodes/11.DPzO339H.js");
    auto const sixteen = assets.table->find("/_app/immutable/nodes/16.DPzO339H.js");
    ASSERT_TRUE(eleven && sixteen);
    // Two keys, one stored value: the same address proves that the duplicate content is kept once.
    EXPECT_EQ(eleven->brotli.data(), sixteen->brotli.data());
}

TEST(GeneratedAssetTable, NearMissesAreNotFound)
{
    AssetTable const& table = *fixture_assets().table;
    using namespace std::literals;
    // The sv suffix keeps the embedded NUL as part of the key; built from a plain C string, that
    // key would shrink to "/index.html" and be found. "/docs" belongs here too, because find
    // matches exact keys and the fallbacks are left to resolve_asset.
    std::string_view const near_misses[] { ""sv, "/"sv, "index.html"sv, "/index.htm"sv, "/index.html "sv, "/INDEX.HTML"sv,
        "/index.html\0"sv, "/docs"sv, "/docs/"sv, "//index.html"sv, "/_app/immutable/chunks/PyC5es2f.js/"sv };
    for (std::string_view key : near_misses) {
        SCOPED_TRACE(std::string(key));
        EXPECT_FALSE(table.find(key));
    }
}

TEST(PerfectHashBuilder, GivesEveryKeyASlotOfItsOwn)
{
    // The sizes run from the smallest sets to one far larger than a site's; multiplying by 7919
    // keeps the numbers in the keys distinct.
    for (std::size_t count : { 1u, 2u, 3u, 90u, 5000u }) {
        SCOPED_TRACE(count);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i)
            keys.push_back("/_app/immutable/chunks/" + std::to_string(i * 7919) + ".js");
        auto const hash = tools::build_perfect_hash(keys);
        ASSERT_EQ(hash.slots.size(), count);
        std::vector<bool> seen(count, false);
        for (std::size_t i = 0; i < count; ++i) {
            // Repeats the steps of a lookup: the seed gives the key's hashes, their bucket selects
            // a displacement, and both together give the slot, which must hold this key's index.
            auto const hashes = perfect_hash::hash(keys[i], hash.seed);
            auto const slot = perfect_hash::slot_of(
                hashes, hash.displacements[hashes.bucket % hash.displacements.size()], count);
            ASSERT_EQ(hash.slots[slot], i);
            ASSERT_FALSE(seen[slot]);
            seen[slot] = true;
        }
    }
}

TEST(PerfectHashBuilder, EmptyAndRepeatedKeys)
{
    auto const empty = tools::build_perfect_hash({});
    EXPECT_TRUE(empty.slots.empty());
    // With no displacements, the remainder taken in the lookup above would divide by zero, so an
    // empty key set must be handled before hashing.
    EXPECT_TRUE(empty.displacements.empty());
    // Equal keys hash alike under every seed, so "/a" given twice could never get two slots; the
    // builder must refuse it.
    EXPECT_THROW(tools::build_perfect_hash({ "/a", "/b", "/a" }), std::invalid_argument);
}

}  // namespace
}  // namespace tolvaris
