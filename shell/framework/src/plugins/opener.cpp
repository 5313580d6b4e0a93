// The opener: URLs of the opener scope go to the system's default handler.
#include "tolvaris/fw/app.h"
#include "tolvaris/fw/bridge.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw {

namespace {

// Opens URLs outside the app. Requests come from the page's own calls or, with intercept_links
// set, from the script that page_scripts supplies; both arrive at handle and pass the same scope
// check.
class OpenerPlugin final : public Plugin {
public:
    explicit OpenerPlugin(OpenerOptions options) : options_(options) {}
    std::vector<std::string> names() const override { return {"opener"}; }
    void initialize(AppHandle& app) override { app_ = &app; }
    std::vector<std::string> page_scripts() const override {
        if (!options_.intercept_links) return {};
        return {link_interception_script()};
    }

    void handle(Invocation& call) override {
        if (call.command != "open_url") return call.reply->reject(unsupported_text(call.plugin, call.command));
        auto url = require_string(call, "url");
        if (!url) return;
        // An explicit null counts as absent. contains must come first, because indexing a missing
        // key would insert it.
        if (call.args.contains("with") && !call.args["with"].is_null())
            return call.reply->reject("opening with a particular application is not supported");
        // The URL must parse before the capability is consulted; either failure gives the same
        // text.
        if (!origin_of(*url) || !opener_allows(*app_->context().capability, *url))
            return call.reply->reject("Not allowed to open url " + *url);
        if (auto error = app_->open_url(*url)) return call.reply->reject(*error);
        call.reply->resolve(nullptr);
    }

private:
    OpenerOptions options_;
    AppHandle* app_ = nullptr;
};

}  // namespace

// Listens on window in the bubbling phase, so page handlers run first and one that cancels the
// click is respected. composedPath also finds anchors inside open shadow trees, and the target
// falls back to that of a base element.
const char* link_interception_script() {
    // A plain click on a link without a target is left to the page; the same link with Ctrl or
    // Shift held, or with target _blank, is cancelled and sent to open_url.
    return R"JS((() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof Element && node.tagName.toUpperCase() === 'A');
    if (!anchor) return;
    const base = document.querySelector('base[target]');
    const target = anchor.getAttribute('target') || (base ? base.getAttribute('target') : null);
    const href = anchor.getAttribute('href') !== null ? anchor.href : null;
    if (!href || !(target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(href); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    const ipc = window.__TOLVARIS_IPC__;
    if (ipc) ipc.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();)JS";
}

std::unique_ptr<Plugin> opener_plugin(OpenerOptions options) { return std::make_unique<OpenerPlugin>(options); }

}  // namespace tolvaris::fw
