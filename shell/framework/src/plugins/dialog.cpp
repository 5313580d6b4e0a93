// Native dialogs: the save dialog. A chosen path joins the file-system scope.
#include "tolvaris/fw/app.h"
#include "tolvaris/fw/host.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw {

namespace {

// A missing key and a value of another type both count as not given, so a bad title or default
// path is dropped without failing the call.
std::optional<std::string> opt_string(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

class DialogPlugin final : public Plugin {
public:
    std::vector<std::string> names() const override { return {"dialog"}; }
    void initialize(AppHandle& app) override { app_ = &app; }

    void handle(Invocation& call) override {
        if (call.command != "save") return call.reply->reject(unsupported_text(call.plugin, call.command));
        Json options = call.args.value("options", Json::object());
        // The default object is used only when the key is missing; an explicit null is returned as
        // null and rejected here.
        if (!options.is_object()) return call.reply->reject("dialog options must be an object");
        SaveDialogOptions o;
        o.title = opt_string(options, "title");
        o.default_path = opt_string(options, "defaultPath");
        if (auto filters = options.find("filters"); filters != options.end() && filters->is_array())
            for (auto& f : *filters) {
                // Entries that are not objects are skipped, and so are extensions that are not
                // strings. A filter left with no extensions is still passed on.
                if (!f.is_object()) continue;
                FileFilter filter{f.value("name", std::string()), {}};
                if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
                    for (auto& e : *exts)
                        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
                o.filters.push_back(std::move(filter));
            }
        if (!call.window) return call.reply->reject("no window to show the dialog on");
        // The callback can run after handle has returned, so it captures its own reply handle and
        // the app pointer instead of the call, which may be gone by then.
        auto reply = call.reply;
        auto* app = app_;
        call.window->show_save_dialog(o, [reply, app](std::optional<std::filesystem::path> chosen) {
            // A dialog closed without a choice is a normal outcome and resolves to null.
            if (!chosen) return reply->resolve(nullptr);
            // The scope is widened before the reply goes out, so a page that writes to the path as
            // soon as it gets it already finds it permitted. Just the chosen path is passed on.
            app->fs_scope().allow_exact(*chosen);
            reply->resolve(chosen->string());
        });
    }

private:
    AppHandle* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tolvaris::fw
