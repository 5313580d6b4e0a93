// The file-system facility: every path passes the scope before it is touched.
#include <fstream>
#include <iterator>

#include "tolvaris/fw/app.h"
#include "tolvaris/fw/base64.h"
#include "tolvaris/fw/plugins.h"
#include "tolvaris/fw/store_file.h"

namespace tolvaris::fw {

namespace {

namespace fs = std::filesystem;

// Reads and writes files for the page. handle first checks the command name, then gets a path from
// scoped_path and uses just that result for the file operations, never the text the page sent.
class FsPlugin final : public Plugin {
public:
    std::vector<std::string> names() const override { return {"fs"}; }
    void initialize(AppHandle& app) override { app_ = &app; }

    void handle(Invocation& call) override {
        const auto& c = call.command;
        if (c != "write_file" && c != "exists" && c != "mkdir" && c != "read_file" && c != "read_text_file" &&
            c != "read_dir")
            return call.reply->reject(unsupported_text(call.plugin, c));
        auto path = scoped_path(call);
        if (!path) return;
        std::error_code ec;
        // The error code overload keeps exists from throwing; a path whose state cannot be read is
        // reported as false.
        if (c == "exists") return call.reply->resolve(fs::exists(*path, ec));
        if (c == "write_file") {
            auto data = require_string(call, "data");
            if (!data) return;
            auto bytes = base64_decode(*data);
            if (!bytes) return call.reply->reject("write_file data must be Base64 text");
            // A returned value is the error text; no value means the bytes were written.
            if (auto error = write_bytes(*path, *bytes)) return call.reply->reject(*error);
            return call.reply->resolve(nullptr);
        }
        if (c == "mkdir") {
            bool recursive = call.args.value("options", Json::object()).value("recursive", false);
            // The recursive form creates missing parents, while the plain one needs the parent to
            // exist. A directory that is already there is not an error in either form.
            if (recursive) fs::create_directories(*path, ec);
            else fs::create_directory(*path, ec);
            if (ec) return call.reply->reject("failed to create " + path->string() + ": " + ec.message());
            return call.reply->resolve(nullptr);
        }
        if (c == "read_dir") {
            Json out = Json::array();
            // One error code serves both opening and stepping. A failure midway ends the loop and
            // rejects below, so the page does not get a partial list. The type queries follow
            // links except for isSymlink, so a link to a directory reports both isDirectory and
            // isSymlink as true.
            for (auto it = fs::directory_iterator(*path, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                out.push_back({{"name", it->path().filename().string()},
                               {"isDirectory", it->is_directory()},
                               {"isFile", it->is_regular_file()},
                               {"isSymlink", it->is_symlink()}});
            if (ec) return call.reply->reject("failed to read " + path->string() + ": " + ec.message());
            return call.reply->resolve(out);
        }
        std::ifstream in(*path, std::ios::binary);
        if (!in) return call.reply->reject("failed to open " + path->string());
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c == "read_text_file") return call.reply->resolve(bytes);  // invalid UTF-8 becomes U+FFFD
        Json array = Json::array();
        // The unsigned type matters: byte 0xFF must reach the page as 255, where a signed char
        // would give -1.
        for (unsigned char b : bytes) array.push_back(b);
        call.reply->resolve(array);
    }

private:
    // Turns the path argument into one the scope accepts, or sends the rejection itself and
    // returns nullopt, so handle must not reply again. Relative paths are refused before the scope
    // is asked, so the outcome does not depend on the current directory.
    std::optional<fs::path> scoped_path(Invocation& call) {
        auto text = require_string(call, "path");
        if (!text) return std::nullopt;
        fs::path path(*text);
        if (!path.is_absolute()) {
            call.reply->reject("path must be absolute: " + *text);
            return std::nullopt;
        }
        // Work on the checked form: normalised, every link followed.
        auto checked = app_->fs_scope().resolve(path);
        if (!checked) call.reply->reject("forbidden path: " + *text);
        return checked;
    }

    AppHandle* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace tolvaris::fw
