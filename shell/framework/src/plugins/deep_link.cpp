// The deep-link facility: the link the program was started with.
#include "tolvaris/fw/deep_link.h"

#include "tolvaris/fw/app.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw {

namespace {

class DeepLinkPlugin final : public Plugin {
public:
    std::vector<std::string> names() const override { return {"deep-link"}; }

    void initialize(AppHandle& app) override {
        current_ = start_deep_link(app.args(), app.context().config.deep_link.desktop_schemes);
        // Announced to whoever listens at this point; the page, which is not loaded yet,
        // asks with get_current instead.
        if (current_) app.emit("deep-link://new-url", Json::array({*current_}));
    }

    void handle(Invocation& call) override {
        if (call.command != "get_current") return call.reply->reject(unsupported_text(call.plugin, call.command));
        call.reply->resolve(current_ ? Json::array({*current_}) : Json());
    }

private:
    std::optional<std::string> current_;
};

}  // namespace

std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace tolvaris::fw
