// Build-time generator of the embedded asset table.
//
//   tolvaris_asset_generator [--require-index] INPUT_DIR OUTPUT_CPP FUNCTION
//
// Reads every file below INPUT_DIR, compresses each distinct content once with Brotli
// (quality 11), hashes every JavaScript file for the script-hash list, and writes a C++
// source defining `const tolvaris::AssetSet& tolvaris::FUNCTION()` over a perfect-hash table.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "perfect_hash_builder.h"

namespace fs = std::filesystem;
using tolvaris::tools::build_perfect_hash;

namespace {

struct Asset {
    std::string key;     // "/index.html"
    std::size_t blob;    // index of its compressed content
};

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    return std::move(bytes).str();
}

std::string brotli_compress(std::string const& bytes)
{
    std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
    std::string compressed(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
            reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(compressed.data())))
        throw std::runtime_error("Brotli compression failed");
    compressed.resize(size);
    return compressed;
}

// "'sha256-" + padded Base64 of the digest + "'": a content-security-policy source.
std::string script_hash(std::string const& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
    int const written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digest_size));
    base64.resize(static_cast<std::size_t>(written));
    return "'sha256-" + base64 + "'";
}

// Bytes as adjacent C++ string literals. Octal escapes always take three digits, so a
// digit that follows one can never be read as part of it.
void write_literal(std::ostream& out, std::string_view bytes, std::string_view indent)
{
    constexpr std::size_t line_width = 110;
    std::string line;
    auto flush = [&] {
        out << indent << '"' << line << "\"\n";
        line.clear();
    };
    for (char c : bytes) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            line.push_back(c);
        } else {
            char escape[5] = { '\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                static_cast<char>('0' + (byte & 7)), 0 };
            line.append(escape);
        }
        if (line.size() >= line_width)
            flush();
    }
    if (!line.empty() || bytes.empty())
        flush();
}

std::string cpp_literal(std::string_view text)
{
    std::ostringstream out;
    write_literal(out, text, "");
    std::string literal = std::move(out).str();
    // A key is short: join its pieces onto one line.
    std::string joined;
    for (char c : literal) {
        if (c != '\n')
            joined.push_back(c);
    }
    return joined;
}

bool is_identifier(std::string_view name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

void write_if_changed(fs::path const& path, std::string const& text)
{
    std::error_code error;
    if (fs::exists(path, error) && read_file(path) == text)
        return;
    fs::create_directories(path.parent_path());
    fs::path const temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

int generate(fs::path const& input, fs::path const& output, std::string const& function, bool require_index)
{
    if (!fs::is_directory(input))
        throw std::runtime_error(input.string() + " is not a folder (has the web build run?)");
    if (!is_identifier(function))
        throw std::runtime_error("not a C++ name: " + function);

    std::vector<fs::path> files;
    for (auto const& item : fs::recursive_directory_iterator(input)) {
        if (item.is_regular_file())
            files.push_back(item.path());
    }
    std::vector<Asset> assets;
    std::vector<std::string> blobs;           // compressed
    std::vector<std::string> hashes;
    std::map<std::string, std::size_t> blob_of_content;
    std::size_t total_bytes = 0;
    std::vector<std::pair<std::string, fs::path>> keyed;
    for (fs::path const& file : files)
        keyed.emplace_back("/" + fs::relative(file, input).generic_string(), file);
    std::sort(keyed.begin(), keyed.end());
    for (auto const& [key, file] : keyed) {
        std::string bytes = read_file(file);
        total_bytes += bytes.size();
        if (file.extension() == ".js")
            hashes.push_back(script_hash(bytes));
        auto [found, inserted] = blob_of_content.try_emplace(std::move(bytes), blobs.size());
        if (inserted)
            blobs.push_back(brotli_compress(found->first));
        assets.push_back({ key, found->second });
    }
    bool const has_index = std::any_of(assets.begin(), assets.end(), [](Asset const& a) { return a.key == "/index.html"; });
    if (require_index && !has_index)
        throw std::runtime_error(input.string() + " has no index.html");

    std::vector<std::string> keys;
    for (Asset const& asset : assets)
        keys.push_back(asset.key);
    auto const hash = build_perfect_hash(keys);

    std::ostringstream out;
    out << "// Generated by tolvaris_asset_generator from " << input.generic_string() << "; do not edit.\n"
        << "#include \"tolvaris/config/assets.h\"\n"
        << "#include \"tolvaris/config/perfect_hash.h\"\n\n"
        << "#include <array>\n\n"
        << "namespace tolvaris {\n\nnamespace {\n\n";
    std::size_t stored_bytes = 0;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        stored_bytes += blobs[i].size();
        out << "constexpr char blob_" << i << "[] =\n";
        write_literal(out, blobs[i], "    ");
        out << "    ;\n";
    }
    out << "\nstruct Slot {\n    std::string_view key;\n    char const* data;\n    std::size_t size;\n};\n\n"
        << "constexpr std::size_t entry_count = " << assets.size() << ";\n"
        << "[[maybe_unused]] constexpr std::uint64_t seed = " << hash.seed << "ULL;\n"
        << "[[maybe_unused]] constexpr std::array<perfect_hash::Displacement, " << hash.displacements.size()
        << "> displacements { {\n";
    for (auto const& d : hash.displacements)
        out << "    { " << d.d1 << ", " << d.d2 << " },\n";
    out << "} };\n\n// In slot order: the slot a key hashes to holds that key.\n"
        << "constexpr std::array<Slot, entry_count> slots { {\n";
    for (std::size_t key_index : hash.slots) {
        Asset const& asset = assets[key_index];
        out << "    { " << cpp_literal(asset.key) << ", blob_" << asset.blob << ", " << blobs[asset.blob].size() << " },\n";
    }
    out << "} };\n\n"
        << "constexpr std::array<std::string_view, " << hashes.size() << "> script_hashes { {\n";
    for (std::string const& h : hashes)
        out << "    " << cpp_literal(h) << ",\n";
    out << "} };\n\n"
        << "AssetEntry entry_of(Slot const& slot)\n{\n"
        << "    return { slot.key, { reinterpret_cast<std::uint8_t const*>(slot.data), slot.size } };\n}\n\n"
        << "class GeneratedAssetTable final : public AssetTable {\npublic:\n"
        << "    std::optional<AssetEntry> find([[maybe_unused]] std::string_view key) const override\n    {\n";
    if (assets.empty()) {
        out << "        return std::nullopt;\n";
    } else {
        out << "        auto const hashes = perfect_hash::hash(key, seed);\n"
            << "        auto const& displacement = displacements[hashes.bucket % displacements.size()];\n"
            << "        Slot const& slot = slots[perfect_hash::slot_of(hashes, displacement, entry_count)];\n"
            << "        if (slot.key != key)\n            return std::nullopt;\n"
            << "        return entry_of(slot);\n";
    }
    out << "    }\n"
        << "    std::size_t size() const override { return entry_count; }\n"
        << "    AssetEntry at(std::size_t index) const override { return entry_of(slots.at(index)); }\n"
        << "};\n\n"
        << "GeneratedAssetTable const table;\n\n"
        << "}  // namespace\n\n"
        << "const AssetSet& " << function << "()\n{\n"
        << "    static AssetSet const set = [] {\n"
        << "        AssetSet assets;\n"
        << "        assets.table = &table;\n"
        << "        assets.script_hashes.assign(script_hashes.begin(), script_hashes.end());\n"
        << "        return assets;\n"
        << "    }();\n"
        << "    return set;\n}\n\n"
        << "}  // namespace tolvaris\n";
    write_if_changed(output, std::move(out).str());

    std::cout << "assets: " << assets.size() << " files (" << blobs.size() << " distinct), " << total_bytes
              << " bytes stored as " << stored_bytes << " compressed, " << hashes.size() << " script hashes\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool require_index = false;
    if (!args.empty() && args.front() == "--require-index") {
        require_index = true;
        args.erase(args.begin());
    }
    if (args.size() != 3) {
        std::cerr << "usage: tolvaris_asset_generator [--require-index] INPUT_DIR OUTPUT_CPP FUNCTION\n";
        return 2;
    }
    try {
        return generate(args[0], args[1], args[2], require_index);
    } catch (std::exception const& error) {
        std::cerr << "tolvaris_asset_generator: " << error.what() << '\n';
        return 1;
    }
}
