// The scope matcher and the path normaliser on arbitrary input.
//   first byte even: the rest is a path; whatever the scope admits is absolute, has no
//                    "." or ".." component and no doubled separator, and lies in the data
//                    folder (the only one that exists here) or is that folder.
//   first byte odd:  the rest is "pattern\ntext" for the glob matcher; a text always
//                    matches itself written as an escaped pattern.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tolvaris/config/capability.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    Fixture()
    {
        root = fs::temp_directory_path() / ("tolvaris-fuzz-" + std::to_string(getpid()));
        folders.data = folders.local_data = root / "data";
        fs::create_directories(folders.data / "EBWebView");
        fs::create_directories(root / "outside");
        std::error_code ignored;
        fs::create_directory_symlink(root / "outside", folders.data / "out", ignored);
        fs::create_directory_symlink("..", folders.data / "up", ignored);
    }
    fs::path root;
    tolvaris::AppFolders folders;
};

std::string escaped(std::string_view text)
{
    std::string pattern;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '\\')
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Fixture const fixture;
    static tolvaris::FsScope const scope(tolvaris::main_window_capability(), fixture.folders);
    if (size == 0)
        return 0;
    std::string_view const input(reinterpret_cast<char const*>(data + 1), size - 1);

    if ((data[0] & 1) == 0) {
        auto const resolved = scope.resolve(fs::path(std::string(input)));
        if (!resolved)
            return 0;
        std::string const text = resolved->string();
        std::string const folder = fs::canonical(fixture.folders.data).string();
        bool const inside = text == folder || text.starts_with(folder + "/");
        if (!resolved->is_absolute() || text.find("//") != std::string::npos || text.find("/./") != std::string::npos
            || text.find("/../") != std::string::npos || text.ends_with("/..") || text.ends_with("/.") || !inside
            || text.starts_with(folder + "/EBWebView/"))
            std::abort();
        return 0;
    }

    auto const newline = input.find('\n');
    std::string_view const pattern = input.substr(0, newline);
    std::string_view const text = newline == std::string_view::npos ? std::string_view {} : input.substr(newline + 1);
    tolvaris::glob_matches(pattern, text);
    tolvaris::label_matches(pattern, text);
    if (!tolvaris::glob_matches(escaped(text), text) || !tolvaris::label_matches(escaped(text), text))
        std::abort();
    return 0;
}
