/*
 * Reads and writes JSON objects as files, reporting failures as text instead of throwing them.
 * Reading opens the file, checks what was opened, loads it whole, limits its nesting and only then
 * parses it. Writing fills a temporary file beside the target and renames it into place, so a
 * reader finds the old content or the new, not a mixture. An empty optional means failure from the
 * reader but success from the two writers.
 */
#include "tolvaris/fw/store_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tolvaris/fw/bridge.h"
#include "tolvaris/fw/json_bounds.h"

namespace tolvaris::fw {

namespace fs = std::filesystem;

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL would cut the name short once it is passed on as a C string: "a\0b" would open "a".
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// Takes the error number as an argument because calls made after the failure, such as close(), can
// overwrite errno.
static std::string errno_text(const std::string& what, const fs::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

static std::string link_text(const fs::path& file) {
    return "store file " + file.string() + " is a symbolic link; the store keeps its files in the data folder";
}

std::optional<nlohmann::json> read_store_file(const fs::path& file, std::string* error) {
    auto fail = [&](std::string text) -> std::optional<nlohmann::json> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    // Never through a link in the file's place, and never blocking on a FIFO.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist reads as an empty store, not as an error.
        if (errno == ENOENT) return nlohmann::json::object();
        if (errno == ELOOP) return fail(link_text(file));
        return fail(errno_text("failed to read", file, errno));
    }
    struct stat st {};
    // Checked on the open descriptor, so the answer is about the very file that will be read. A
    // folder also opens read-only and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("store file " + file.string() + " is not a regular file");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(errno_text("failed to read", file, err));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Any size is fine, but a value nested deeper than a bridge message could not be handed
    // to the page safely.
    if (measure_json(text, text.size(), max_message_depth) == JsonBounds::too_deep)
        return fail("store file " + file.string() + " is nested deeper than " + std::to_string(max_message_depth) +
                    " levels");
    auto value = nlohmann::json::parse(text, nullptr, false);
    // Parsing runs with exceptions off, so bad syntax arrives as a discarded value. An existing
    // file of zero bytes ends here too, unlike a missing one.
    if (value.is_discarded() || !value.is_object())
        return fail("store file " + file.string() + " does not hold a JSON object");
    return value;
}

// write() may take only part of the data: if it accepts 4 of 10 bytes, the loop goes on with the
// other 6. On failure errno is left for the caller.
static bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> write_store_file(const fs::path& file, const nlohmann::json& value) {
    const fs::path dir = file.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "failed to create " + dir.string() + ": " + ec.message();
    ::chmod(dir.c_str(), 0700);

    // The temporary file is in the target's folder because rename() cannot cross file systems. For
    // "a.json" the pattern is ".a.json.XXXXXX", and mkstemp() fills in the last six characters in
    // place.
    std::string temp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0) return errno_text("failed to create a temporary file in", dir, errno);
    // Invalid UTF-8 is replaced; the default handler would throw.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    int err = 0;
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fchmod(fd, 0600) != 0 || !write_all(fd, text) || ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // rename() replaces a link rather than writing through it; a link in the file's place is
    // still refused, as reading it is.
    struct stat st {};
    if (!err && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ::unlink(temp.c_str());
        return link_text(file);
    }
    if (!err && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return errno_text("failed to write", file, err);
    }
    // The rename itself lasts once the folder's entry is on disk.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // Best effort: the new content is already in place, so a failure here is not reported.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

// Writes straight into the target, without a temporary file, so a failure midway leaves the part
// written so far.
std::optional<std::string> write_bytes(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno_text("failed to open", file, errno);
    int err = 0;
    if (!write_all(fd, bytes)) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) return errno_text("failed to write", file, err);
    return std::nullopt;
}

}  // namespace tolvaris::fw
