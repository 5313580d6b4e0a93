// Events between the page and native code.
#include "tolvaris/fw/app.h"
#include "tolvaris/fw/host.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw {

namespace {

// Connects page commands to the app's EventBus. The page passes a numeric handler, the bus stores
// it with the event name, and a later emit hands that number back to the window for the callback.
class EventPlugin final : public Plugin {
public:
    std::vector<std::string> names() const override { return {"event"}; }
    void initialize(AppHandle& app) override { app_ = &app; }

    void handle(Invocation& call) override {
        const auto& c = call.command;
        auto event = require_string(call, "event");
        if (!event) return;
        if (c == "listen") {
            auto handler = require_arg(call, "handler", Json::value_t::number_unsigned);
            if (!handler) return;
            // Resolves with the new listener id, which the page must keep to unlisten.
            return call.reply->resolve(app_->events().listen(*event, handler->get<std::uint64_t>()));
        }
        if (c == "unlisten") {
            auto id = require_arg(call, "eventId", Json::value_t::number_unsigned);
            if (!id) return;
            // The result is ignored, so removing a listener twice, or one that clear already
            // dropped, still resolves to null.
            app_->events().unlisten(*event, id->get<std::uint64_t>());
            return call.reply->resolve(nullptr);
        }
        if (c == "emit" || c == "emit_to") {
            // One window with one web view: every target is the page itself.
            if (call.window) app_->events().emit(*call.window, *event, call.args.value("payload", Json()));
            return call.reply->resolve(nullptr);
        }
        call.reply->reject(unsupported_text(call.plugin, c));
    }

private:
    AppHandle* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace tolvaris::fw
