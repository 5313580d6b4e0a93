// The core queries the window's permission set allows: window, web view, app and path.
#include <cstdlib>

#include "tolvaris/fw/app.h"
#include "tolvaris/fw/host.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw {

namespace {

namespace fs = std::filesystem;

Json size_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }
Json position_json(Position p) { return {{"x", p.x}, {"y", p.y}}; }

// Builds the text in semantic version order, pre-release before build: 1, 2, 3 with pre "rc.1" and
// build "5" gives "1.2.3-rc.1+5". Empty parts leave out their separator too.
std::string version_text(const SemVer& v) {
    std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre.empty()) out += "-" + v.pre;
    if (!v.build.empty()) out += "+" + v.build;
    return out;
}

// Answers for several plugin names with one object; handle picks the group by name. The names
// menu, tray and image are registered without any commands, so calls to them end in the
// unsupported text rather than in the dispatcher's lookup failure. initialize must run before
// handle, because the groups reach windows, context and folders through app_.
class CorePlugin final : public Plugin {
public:
    std::vector<std::string> names() const override { return {"window", "webview", "app", "path", "menu", "tray", "image"}; }
    void initialize(AppHandle& app) override { app_ = &app; }

    void handle(Invocation& call) override {
        if (call.plugin == "window") return window(call);
        if (call.plugin == "webview") return webview(call);
        if (call.plugin == "app") return application(call);
        if (call.plugin == "path") return path(call);
        call.reply->reject(unsupported_text(call.plugin, call.command));
    }

private:
    // Finds the window a call is about: the one named by the label argument, or the caller's own
    // when there is no label. On a null result the rejection has already been sent, so callers
    // just return and must not reply again.
    WindowHost* target(Invocation& call) {
        std::string label = call.args.value("label", call.access.window_label);
        if (auto* w = app_->window(label)) return w;
        call.reply->reject("window " + label + " not found");
        return nullptr;
    }

    void window(Invocation& call) {
        const auto& c = call.command;
        // Answered before target runs, so it ignores any label argument and lists just the calling
        // window.
        if (c == "get_all_windows") return call.reply->resolve(Json::array({call.access.window_label}));
        auto* w = target(call);
        if (!w) return;
        if (c == "title") return call.reply->resolve(w->title());
        if (c == "inner_size") return call.reply->resolve(size_json(w->inner_size()));
        if (c == "outer_size") return call.reply->resolve(size_json(w->outer_size()));
        if (c == "inner_position") return call.reply->resolve(position_json(w->inner_position()));
        if (c == "outer_position") return call.reply->resolve(position_json(w->outer_position()));
        if (c == "scale_factor") return call.reply->resolve(w->scale_factor());
        if (c == "theme") return call.reply->resolve(w->theme());
        if (c == "internal_toggle_maximize") {
            w->toggle_maximize();
            return call.reply->resolve(nullptr);
        }
        // A prefix test: the whole command name, prefix included, goes to flag, so new state
        // queries starting with is_ need no branch here.
        if (c.rfind("is_", 0) == 0) return call.reply->resolve(w->flag(c));
        call.reply->reject(unsupported_text(call.plugin, c));
    }

    void webview(Invocation& call) {
        const auto& c = call.command;
        const auto& label = call.access.window_label;
        if (c == "get_all_webviews")
            return call.reply->resolve(Json::array({{{"label", label}, {"windowLabel", label}}}));
        auto* w = target(call);
        if (!w) return;
        // The web view is reported as filling the window's inner area: its size is the inner size
        // and its position is 0, 0.
        if (c == "webview_size") return call.reply->resolve(size_json(w->inner_size()));
        if (c == "webview_position") return call.reply->resolve(position_json({0, 0}));
        if (c == "internal_toggle_devtools") {
            w->toggle_devtools();
            return call.reply->resolve(nullptr);
        }
        call.reply->reject(unsupported_text(call.plugin, c));
    }

    // These values belong to the app and not to a window, so no target lookup is made and a label
    // argument has no effect.
    void application(Invocation& call) {
        const auto& c = call.command;
        const auto& ctx = app_->context();
        if (c == "name") return call.reply->resolve(ctx.package.name);
        if (c == "version") return call.reply->resolve(version_text(ctx.package.version));
        if (c == "identifier") return call.reply->resolve(ctx.config.identifier);
        if (c == "supports_multiple_windows") return call.reply->resolve(false);
        call.reply->reject(unsupported_text(call.plugin, c));
    }

    // Accepts a folder as a name or as a number and brings both to one code, so "AppCache" and 16
    // both give the cache folder. Names are compared exactly, including case. A missing, unknown
    // or differently typed value ends in the default case and gives nullopt.
    std::optional<fs::path> directory(const Json& value) {
        const auto& f = app_->folders();
        // Named folders, and the numbers the page binding uses for the app's own ones.
        static const std::pair<const char*, int> names[] = {{"AppConfig", 13}, {"AppData", 14}, {"AppLocalData", 15},
                                                            {"AppCache", 16}, {"AppLog", 17}, {"Temp", 12},
                                                            {"Home", 21}};
        // Zero matches no case below, so it serves as the code for not found.
        int code = value.is_number_integer() ? value.get<int>() : 0;
        if (value.is_string())
            for (auto& [n, v] : names)
                if (value.get<std::string>() == n) code = v;
        switch (code) {
            case 13: return f.config;
            case 14: return f.data;
            case 15: return f.local_data;
            case 16: return f.cache;
            case 17: return f.log;
            case 12: return fs::temp_directory_path();
            case 21: return fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/");
            default: return std::nullopt;
        }
    }

    // Path helpers for the page. Apart from the base folders and the current directory, results
    // come from the text alone: links are not followed and the path need not exist.
    void path(Invocation& call) {
        const auto& c = call.command;
        if (c == "resolve_directory") {
            auto dir = directory(call.args.value("directory", Json()));
            if (!dir) return call.reply->reject("unknown or unsupported directory");
            std::string rest = call.args.value("path", std::string());
            // Normalising folds dot segments: folder /a/b with path "../c" gives /a/c. An empty
            // path is not appended, since that would add a trailing separator.
            return call.reply->resolve((rest.empty() ? *dir : *dir / rest).lexically_normal().string());
        }
        if (c == "join" || c == "resolve") {
            auto* paths = require_arg(call, "paths", Json::value_t::array);
            if (!paths) return;
            // resolve starts from the current directory and join from an empty path. An absolute
            // element replaces what came before, so resolving "a", "/b", "c" gives /b/c. Elements
            // that are not strings are skipped.
            fs::path out = c == "resolve" ? fs::current_path() : fs::path();
            for (auto& p : *paths)
                if (p.is_string()) out /= p.get<std::string>();
            return call.reply->resolve(out.lexically_normal().string());
        }
        auto text = require_string(call, "path");
        if (!text) return;
        fs::path p(*text);
        if (c == "normalize") return call.reply->resolve(p.lexically_normal().string());
        if (c == "is_absolute") return call.reply->resolve(p.is_absolute());
        if (c == "dirname") {
            // The root is its own parent, so "/" is rejected like a bare "a", which has none; "/a"
            // gives "/".
            if (!p.has_parent_path() || p.parent_path() == p) return call.reply->reject("path has no parent: " + *text);
            return call.reply->resolve(p.parent_path().string());
        }
        if (c == "extname") {
            auto ext = p.extension().string();
            if (ext.empty()) return call.reply->reject("path has no extension: " + *text);
            // The extension includes its dot and is not empty here, so substr(1) is valid:
            // "a.tar.gz" gives "gz". A name like ".profile" has no extension and was rejected
            // above.
            return call.reply->resolve(ext.substr(1));
        }
        if (c == "basename") {
            std::string name = p.filename().string();
            std::string ext = call.args.value("ext", std::string());
            // The name must be longer than the suffix, so stripping cannot leave it empty: "a.txt"
            // with ".txt" gives "a", but ".txt" with ".txt" stays whole.
            if (!ext.empty() && name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
                name.resize(name.size() - ext.size());
            return call.reply->resolve(name);
        }
        call.reply->reject(unsupported_text(call.plugin, c));
    }

    AppHandle* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> core_plugin() { return std::make_unique<CorePlugin>(); }

}  // namespace tolvaris::fw
