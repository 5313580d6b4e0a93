// The GTK 3 + WebKitGTK 4.1 backend: the window, its web view, the app-origin scheme, the
// bridge's native end, navigation policy and WebDriver automation.
#include <future>
#include <map>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../src/backend.h"
#include "tolvaris/fw/bridge.h"
#include "tolvaris/fw/deep_link.h"
#include "tolvaris/fw/dispatcher.h"
#include "tolvaris/fw/folders.h"
#include "tolvaris/fw/host.h"
#include "tolvaris/fw/media_permission.h"
#include "tolvaris/fw/plugins.h"

namespace tolvaris::fw::detail {

namespace {

namespace fs = std::filesystem;

// True on the thread that owns GLib's default main context, as the one inside gtk_main does.
// focus_window relies on it so as not to wait for itself.
bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

// The interface is a single document served from memory: WebKit's resource caches would only
// keep second copies of embedded assets (in memory and on disk), and with no page to go back
// to, the page cache would only keep a page that has been left (when something replaces the
// app page, the main-frame guard below starts the app afresh instead).
void apply_single_page_settings(WebKitWebContext* context, WebKitSettings* settings) {
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

// GLib runs the work at once if the caller already owns the main context and queues it otherwise.
// Work posted from the UI thread can therefore finish before the posting call returns.
void install_ui_poster() {
    set_ui_poster([](std::function<void()> work) {
        // GLib carries a single pointer, so the function object is moved to the heap. The destroy
        // callback deletes it after its one run.
        auto* boxed = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    });
}

// Answers queries about the window and carries out requests on it. Both pointers are borrowed:
// GtkApp resets this object when the window is destroyed, so a WindowHost pointer must not be kept
// beyond that.
class GtkWindowHost final : public WindowHost {
public:
    GtkWindowHost(std::string label, GtkWindow* window, WebKitWebView* view)
        : label_(std::move(label)), window_(window), view_(view) {}

    std::string label() const override { return label_; }
    std::string title() const override {
        const char* t = gtk_window_get_title(window_);
        return t ? t : "";
    }
    double scale_factor() const override { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
    Size inner_size() const override {
        int w = 0, h = 0;
        gtk_window_get_size(window_, &w, &h);
        // GTK counts in logical pixels, callers get physical ones: 1280 by 820 at scale 2 is
        // reported as 2560 by 1640. The other size and position methods convert in the same way.
        return {w * scale_factor(), h * scale_factor()};
    }
    Size outer_size() const override {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        // The GdkWindow exists only once the widget is realised. Before that the frame is unknown
        // and the inner size is the nearest answer.
        if (!gdk) return inner_size();
        GdkRectangle r;
        gdk_window_get_frame_extents(gdk, &r);
        return {r.width * scale_factor(), r.height * scale_factor()};
    }
    Position inner_position() const override {
        int x = 0, y = 0;
        // Before the window is realised the position stays at 0, 0.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_get_origin(gdk, &x, &y);
        return {x * scale_factor(), y * scale_factor()};
    }
    Position outer_position() const override {
        int x = 0, y = 0;
        gtk_window_get_position(window_, &x, &y);
        return {x * scale_factor(), y * scale_factor()};
    }
    std::string theme() const override {
        gboolean dark = FALSE;
        gchar* name = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
                     nullptr);
        std::string theme = name ? name : "";
        g_free(name);
        // Dark if the application asks for it or if the theme's name ends in "-dark" in any case,
        // as in "Adwaita-dark". The length test keeps the pointer arithmetic inside the string.
        bool is_dark = dark || (theme.size() >= 5 && g_ascii_strcasecmp(theme.c_str() + theme.size() - 5, "-dark") == 0);
        return is_dark ? "dark" : "light";
    }
    bool flag(std::string_view name) const override {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        // Without a GdkWindow the state has no bits set, so the flags read from it are false
        // before the window is realised.
        GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
        if (name == "is_maximized") return gtk_window_is_maximized(window_);
        if (name == "is_minimized") return state & GDK_WINDOW_STATE_ICONIFIED;
        if (name == "is_fullscreen") return state & GDK_WINDOW_STATE_FULLSCREEN;
        if (name == "is_always_on_top") return state & GDK_WINDOW_STATE_ABOVE;
        if (name == "is_focused") return gtk_window_is_active(window_);
        if (name == "is_visible") return gtk_widget_get_visible(GTK_WIDGET(window_));
        // Maximizing is tied to resizing, matching toggle_maximize, which does nothing on a window
        // of fixed size.
        if (name == "is_resizable" || name == "is_maximizable") return gtk_window_get_resizable(window_);
        if (name == "is_decorated") return gtk_window_get_decorated(window_);
        if (name == "is_closable") return gtk_window_get_deletable(window_);
        if (name == "is_minimizable") return true;
        if (name == "is_enabled") return gtk_widget_is_sensitive(GTK_WIDGET(window_));
        // An unknown name reads as false and is not reported as an error.
        return false;
    }
    void toggle_maximize() override {
        if (!gtk_window_get_resizable(window_)) return;
        if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
        else gtk_window_maximize(window_);
    }
    void toggle_devtools() override {
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        // Does nothing when the developer tools are switched off in the settings.
        if (!webkit_settings_get_enable_developer_extras(settings)) return;
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
        // Closes only an inspector docked in the window. When there is none, or it has a window of
        // its own, show is called.
        if (webkit_web_inspector_get_attached_height(inspector) > 0 || webkit_web_inspector_is_attached(inspector))
            webkit_web_inspector_close(inspector);
        else
            webkit_web_inspector_show(inspector);
    }
    // True means the request was made; whether the window manager really raises the window is not
    // known here.
    bool present() override {
        gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
        return true;
    }
    void deliver_callback(std::uint64_t handler, const Json& payload) override {
        // Encoded twice: first to JSON text, then to a quoted JavaScript string holding that text.
        // {"a":1} is sent as "{\"a\":1}", so the page's side gets a string. Invalid UTF-8 is
        // replaced, as dump would otherwise throw, and the second pass escapes everything outside
        // ASCII.
        const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
        const std::string script = "globalThis.__tolvarisBridge && globalThis.__tolvarisBridge.callback(" +
                                   std::to_string(handler) + ", " +
                                   Json(text).dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
        // Runs in the bridge's own script world, where create_window installs the isolated script.
        // The guard in front of the call makes it a no-op in a document without the bridge, and no
        // result is awaited.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, bridge_world, nullptr, nullptr, nullptr, nullptr);
    }
    // Returns as soon as the dialog is shown. done is called later from the response handler, with
    // an empty value if the user cancels.
    void show_save_dialog(const SaveDialogOptions& options,
                          std::function<void(std::optional<fs::path>)> done) override {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            options.title ? options.title->c_str() : "Save File", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
            "_Cancel");
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        if (options.default_path && !options.default_path->empty()) {
            fs::path p(*options.default_path);
            // An existing absolute folder is simply opened. Otherwise the last component becomes
            // the suggested name: "/home/u/a.txt" opens /home/u and proposes "a.txt", while a
            // relative path contributes only its name.
            if (p.is_absolute() && fs::is_directory(p)) {
                gtk_file_chooser_set_current_folder(fc, p.c_str());
            } else {
                if (p.is_absolute() && p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
                gtk_file_chooser_set_current_name(fc, p.filename().c_str());
            }
        }
        for (const auto& f : options.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
        }
        // Has to outlive this method, so it sits on the heap until the response handler has called
        // and deleted it.
        auto* state = new std::function<void(std::optional<fs::path>)>(std::move(done));
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             auto* cb = static_cast<std::function<void(std::optional<fs::path>)>*>(data);
                             std::optional<fs::path> chosen;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 // Null when the choice has no local path; chosen then stays
                                 // empty, just as on cancel. The returned string belongs to the
                                 // caller.
                                 if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                                     chosen = fs::path(name);
                                     g_free(name);
                                 }
                             }
                             (*cb)(chosen);
                             delete cb;
                             // Releases the reference from gtk_file_chooser_native_new, which has
                             // kept the dialog alive until this response.
                             g_object_unref(dialog);
                         }),
                         state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

private:
    std::string label_;
    GtkWindow* window_;
    WebKitWebView* view_;
};

// Ties the window, the web view, the plugins and the dispatcher together. The constructor only
// stores settings; build creates the GTK objects and starts the first load, run enters the main
// loop, and destroying the window leaves it. GTK and WebKit callbacks get this object as a raw
// pointer, so it must outlive the window and stay at its address.
class GtkApp final : public App, public AppHandle {
public:
    GtkApp(ShellContext context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
           BuildOptions options)
        : context_(std::move(context)),
          plugins_(std::move(plugins)),
          folders_(app_folders(context_.config.identifier)),
          scope_(*context_.capability, folders_),
          dispatcher_(*context_.capability, local_origins(options.development, context_.config.dev_url)),
          development_(options.development) {
        // An argument list in the options replaces the process's own. args() reports what
        // strip_start_flags leaves of it.
        auto start = strip_start_flags(options.argv ? *options.argv : process_arguments(), options.test_media_flag);
        args_ = std::move(start.args);
        automation_ = start.automation;
        test_media_ = start.test_media;
        dispatcher_.set_command_handler(std::move(handler));
        dispatcher_.set_app(this);
    }

    // The UI poster is cleared only after the runtime has shut down, so anything that answers
    // during the shutdown still finds it. Destroying the window then runs the destroy handler,
    // which calls page_gone once more.
    ~GtkApp() override {
        page_gone();
        runtime_.shutdown();
        set_ui_poster(nullptr);
        // Null if the user has already closed the window, in which case it must not be destroyed a
        // second time.
        if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
        if (web_context_) g_object_unref(web_context_);
    }

    void build() {
        // Checked first because front() on an empty list is undefined.
        if (context_.config.windows.empty()) throw BuildError("the configuration has no window");
        window_config_ = context_.config.windows.front();
        // Has to precede the plugins and the first load, as replies and events travel through
        // post_to_ui.
        install_ui_poster();
        create_web_context();
        create_window();
        // The framework's own plugins come first, then the application's, in the order added.
        plugins_.insert(plugins_.begin(), core_plugin());
        // Also inserted at the front, which puts it before the core plugin: the order is event,
        // core, then the application's.
        plugins_.insert(plugins_.begin(), event_plugin());
        for (auto& plugin : plugins_) {
            // host_ exists by now, so a plugin can already ask for the window while it
            // initializes.
            plugin->initialize(*this);
            dispatcher_.add_plugin(plugin.get());
            for (const auto& script : plugin->page_scripts()) add_page_script(script.c_str(), nullptr);
        }
        // Comes after the loop because user scripts run at the start of a document. One added
        // after the load could miss the first page.
        webkit_web_view_load_uri(view_, start_url().c_str());
        gtk_widget_show_all(GTK_WIDGET(window_));
        if (window_config_.focused) gtk_window_present(window_);
    }

    // App
    AppHandle& handle() override { return *this; }
    // Blocks until the window's destroy handler calls gtk_main_quit.
    int run() override {
        gtk_main();
        return 0;
    }

    // AppHandle
    const ShellContext& context() const override { return context_; }
    const AppFolders& folders() const override { return folders_; }
    FsScope& fs_scope() override { return scope_; }
    Runtime& runtime() override { return runtime_; }
    EventBus& events() override { return events_; }
    const std::vector<std::string>& args() const override { return args_; }
    bool test_media() const override { return test_media_; }
    // There is one window, so any other label gives null, and so does its own label once it has
    // been destroyed.
    WindowHost* window(std::string_view label) override {
        return host_ && host_->label() == label ? host_.get() : nullptr;
    }
    bool focus_window(std::string_view label) override {
        std::string name(label);
        // Posting and then waiting would block the very thread that has to do the work, so the UI
        // thread acts directly.
        if (on_ui_thread()) {
            auto* w = window(name);
            return w && w->present();
        }
        // Shared with the posted work, which may still run after this call has given up waiting. A
        // promise on the stack would be gone by then. The label is copied for the same reason.
        auto done = std::make_shared<std::promise<bool>>();
        auto answer = done->get_future();
        post_to_ui([this, name, done] {
            auto* w = window(name);
            done->set_value(w && w->present());
        });
        // After five seconds the answer is false, though the window may still come to the front
        // later.
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
        return answer.get();
    }
    // Returns the error text, or an empty value on success.
    std::optional<std::string> open_url(const std::string& url) override {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
        std::string text = error ? error->message : "the URL could not be opened";
        g_clear_error(&error);
        return text;
    }
    void emit(const std::string& event, const Json& payload) override {
        post_to_ui([this, event, payload] {
            // Checked on the UI thread when the work runs, because the window may have closed
            // since the event was posted.
            if (host_) events_.emit(*host_, event, payload);
        });
    }

private:
    std::string start_url() const {
        if (development_) return context_.config.dev_url;
        // "index.html" is loaded as the bare root, so the start address is the app origin followed
        // by "/". Other pages are appended after that slash.
        std::string page = window_config_.url == "index.html" ? "" : window_config_.url;
        return std::string(app_origin) + "/" + page;
    }

    void create_web_context() {
        const fs::path data = webview_data_dir(folders_);
        std::error_code ec;
        fs::create_directories(data, ec);
        // Site data and caches both go below the application's own folder, the caches in its
        // "cache" subfolder.
        WebKitWebsiteDataManager* manager =
            webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                            (data / "cache").c_str(), nullptr);
        web_context_ = webkit_web_context_new_with_website_data_manager(manager);
        // The context keeps its own reference to the manager.
        g_object_unref(manager);

        // Registered before a view exists, so the first load already finds its handler. The string
        // copy supplies the terminating NUL and lives until the call returns.
        webkit_web_context_register_uri_scheme(web_context_, std::string(app_scheme).c_str(), &GtkApp::on_asset_request,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
        const std::string scheme(app_scheme);
        // Marked secure, pages of this scheme count as a secure context, which browser features
        // such as microphone capture require. CORS must be enabled for cross-origin requests to
        // the scheme.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        // Not registered as local: WebKit treats local schemes like file: URLs and refuses
        // fetch() between them, which the interface relies on.

        if (automation_) {
            webkit_web_context_set_automation_allowed(web_context_, TRUE);
            g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
        }
    }

    // A null world puts the script among the page's own. A named world shares the document but has
    // separate globals, which page scripts cannot reach. Only the top frame gets scripts, so
    // embedded frames have no bridge.
    void add_page_script(const char* source, const char* world) {
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                     nullptr)
                  : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_manager_, script);
        webkit_user_script_unref(script);
    }

    // Scripts and message handlers are put on the content manager before the view exists. The view
    // then takes the context, manager, policies and automation flag as construction properties,
    // since they cannot be set afterwards.
    void create_window() {
        content_manager_ = webkit_user_content_manager_new();
        add_page_script(page_bridge_script(), nullptr);
        add_page_script(isolated_bridge_script().c_str(), bridge_world);
        // Registered in the bridge's world only, so page scripts do not see this handler and have
        // to go through the relay.
        webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, bridge_handler,
                                                                               bridge_world);
        // The detail after "::" limits the callback to messages for this one handler.
        g_signal_connect(content_manager_, (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
                         G_CALLBACK(&GtkApp::on_ipc_message), this);
        webkit_user_content_manager_register_script_message_handler_in_world(content_manager_, document_handler,
                                                                             bridge_world);
        g_signal_connect(content_manager_, (std::string("script-message-received::") + document_handler).c_str(),
                         G_CALLBACK(&GtkApp::on_document_started), this);

        WebKitWebsitePolicies* policies = media_policies();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                             content_manager_, "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                             "website-policies", policies, nullptr));
        // The view holds its own reference by now.
        g_object_unref(policies);
        g_object_unref(content_manager_);  // the view holds it
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        apply_single_page_settings(web_context_, settings);
        configure_media(settings);
#ifndef NDEBUG
        // Left out when NDEBUG is defined. The setting then keeps WebKit's default, off, and
        // toggle_devtools does nothing.
        webkit_settings_set_enable_developer_extras(settings, window_config_.devtools_by_build);
#endif
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

        const auto& bg = window_config_.background;
        // Maps 0 to 255 onto 0 to 1: a blue value of 17 becomes about 0.067.
        GdkRGBA rgba{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
        webkit_web_view_set_background_color(view_, &rgba);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
        g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkApp::on_permission_request), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), this);
        g_signal_connect(view_, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                             // The page and its scripts died with the web process, so plugins
                             // release what they held for it.
                             static_cast<GtkApp*>(data)->page_gone();
                         }),
                         this);
        // window.close() from the page, or the automation driver ending its session.
        g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                             auto* self = static_cast<GtkApp*>(data);
                             // Leads into the destroy handler below, which does the rest of the
                             // cleaning up.
                             if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
                         }),
                         this);

        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, window_config_.title.c_str());
        gtk_window_set_default_size(window_, window_config_.width, window_config_.height);
        // One non-zero limit is enough to set the hint; the other is then passed as zero.
        if (window_config_.min_width || window_config_.min_height) {
            GdkGeometry hints{};
            hints.min_width = window_config_.min_width;
            hints.min_height = window_config_.min_height;
            gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_resizable(window_, window_config_.resizable);
        gtk_window_set_deletable(window_, window_config_.closable);
        gtk_window_set_decorated(window_, window_config_.decorations);

        char css[96];
        // Gives the window itself the web view's colour, so the theme's background does not show
        // before the view paints. main_window's values produce rgba(1,5,17,1.000).
        g_snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", bg.r, bg.g, bg.b, bg.a / 255.0);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);

        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* self = static_cast<GtkApp*>(data);
                             // Plugins are told first, while the host still exists. The pointers
                             // are cleared next because GTK is tearing down both widgets, and code
                             // elsewhere tests them for null.
                             self->page_gone();
                             self->window_ = nullptr;
                             self->view_ = nullptr;
                             self->host_.reset();
                             // The window can also be destroyed outside the main loop, by the
                             // destructor for example, when there is no loop to quit.
                             if (gtk_main_level() > 0) gtk_main_quit();
                         }),
                         this);
        // Made last because it needs both finished pointers. Until then window() gives null.
        host_ = std::make_unique<GtkWindowHost>(window_config_.label, window_, view_);
    }

    // ---- Media: the microphone of in-app calls, and replies that play without a click ----

    // Autoplay is allowed, else WebKit refuses the spoken replies' play() and holds audio
    // contexts until a click.
    static WebKitWebsitePolicies* media_policies() {
        return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    }

    void configure_media(WebKitSettings* settings) const {
        webkit_settings_set_enable_media_stream(settings, TRUE);
        // Test runs only: WebKit's mock devices stand in for a microphone the machine lacks.
        if (test_media_) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    }

    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        // Requests for anything but user media keep the default kind and flags of PermissionAsk;
        // allow_permission decides on those too.
        PermissionAsk ask;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            ask.kind = PermissionKind::user_media;
            ask.audio = webkit_user_media_permission_is_for_audio_device(media);
            ask.video = webkit_user_media_permission_is_for_video_device(media);
            ask.display = webkit_user_media_permission_is_for_display_device(media);
        }
        const char* uri = webkit_web_view_get_uri(view);
        if (allow_permission(ask, uri ? uri : "", local_origins(self->development_, self->context_.config.dev_url)))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        // Tells WebKit that the request has been settled here, either way.
        return TRUE;
    }

    bool is_local(const char* uri) const {
        // A missing address counts as foreign.
        return uri && is_local_origin(uri, local_origins(development_, context_.config.dev_url));
    }

    // Serves the app scheme from the embedded asset table. Each request is finished exactly once,
    // by an error or by a response.
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        auto origin = origin_of(uri ? uri : "");
        const AssetTable* table = self->context_.assets.table;
        std::optional<ResolvedAsset> asset;
        // The path is looked up only for the exact app host, without a port or user information.
        // Anything else ends as "not found", like an unknown path.
        if (table && origin && origin->host == app_host && origin->port.empty() && !origin->has_userinfo)
            asset = resolve_asset(*table, webkit_uri_scheme_request_get_path(request));
        if (!asset) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // WebKit reads the stream after this function has returned, so the data moves into a heap
        // vector that the GBytes deletes once its last user is done. The bytes are not copied.
        auto* bytes_owner = new std::vector<std::uint8_t>(std::move(asset->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                                   [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                   bytes_owner);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        // Drops only the local references; the request and the stream hold what they still need.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // Hands a call from the page to the dispatcher, whose answer may come later and from another
    // thread. A message that is not a string is passed on as empty text.
    static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        std::string text;
        if (jsc_value_is_string(value)) {
            char* s = jsc_value_to_string(value);
            text = s ? s : "";
            g_free(s);
        }
        // The context and the reply are both referenced here because the answer may come after
        // this handler has returned. The posted lambda releases them, so answer must be called
        // exactly once: without a call both would leak, and a second would use released objects.
        JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        webkit_script_message_reply_ref(reply);
        auto answer = std::make_shared<Reply>([reply, js](bool ok, std::string payload) {
            // Reply objects live on the UI thread: answer and release them there.
            post_to_ui([reply, js, envelope = reply_envelope(ok, payload)] {
                JSCValue* v = jsc_value_new_string(js, envelope.c_str());
                webkit_script_message_reply_return_value(reply, v);
                g_object_unref(v);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        });
        // The address comes from the web view and not from the message, so the dispatcher judges
        // the call by the page on display, not by what the page says of itself.
        const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
        self->dispatcher_.dispatch(text, uri ? uri : "", self->host_.get(), self->window_config_.label, answer);
        // Tells WebKit that the reply is taken care of, even if it is still to come.
        return TRUE;
    }

    // The main frame stays on the app origin. WebKitGTK does not say which frame a navigation
    // targets, so the navigation policy lets the inert targets (about:, data:, blob:) through
    // for frames; when one of them reaches the main frame it is refused at its response
    // (data:, blob:) or, for about: pages, which load without one, undone as soon as it
    // commits.
    static bool is_inert(const char* uri) {
        // Scheme names ignore case, hence the comparison. The lengths include the colon, so a
        // scheme that merely starts with "data" does not count.
        return g_ascii_strncasecmp(uri, "about:", 6) == 0 || g_ascii_strncasecmp(uri, "data:", 5) == 0 ||
               g_ascii_strncasecmp(uri, "blob:", 5) == 0;
    }

    // FALSE leaves the decision to WebKit's default handling, TRUE says it has been made here.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        // Only these two types may be cast to a navigation decision below.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri) uri = "";
        // A new-window request is not let through even for a local address. It is ignored below
        // and can at most reach the system's handler.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (self->is_local(uri) || is_inert(uri)))
            return FALSE;  // the app's own pages, and frames' inert content
        webkit_policy_decision_ignore(decision);
        // A navigation the user asked for goes to the system's handler when the opener may
        // open it; anything else (scripted redirects, frames loading remote pages) just stops.
        bool asked = webkit_navigation_action_is_user_gesture(action) ||
                     webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                     type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        // A click on a remote https link takes this route: neither local nor inert, it is ignored
        // in the view, counts as asked for, and opens outside if opener_allow has a matching
        // pattern.
        if (asked && opener_allows(*self->context_.capability, uri)) self->open_url(uri);
        return TRUE;
    }

    // The main frame shows nothing but the app's own pages; frames are left to the
    // navigation policy.
    gboolean decide_response(WebKitResponsePolicyDecision* decision) {
        if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
        // data: and blob: addresses passed the navigation policy as inert but are not local, so in
        // the main frame they stop here.
        if (is_local(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)))) return FALSE;
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }

    // Puts the app back when an about: page has replaced it in the main frame: the page it
    // left, from the back/forward list (and, while WebKit's cache holds it, with its state), or
    // else the start page. The web view's own first page, before the app's, is left alone.
    void keep_main_frame_on_app_origin() {
        const char* uri = webkit_web_view_get_uri(view_);
        if (is_local(uri)) {
            // From now on a foreign page in the main frame is treated as a replacement of the app
            // and undone.
            app_page_shown_ = true;
            return;
        }
        if (!app_page_shown_) return;
        WebKitBackForwardListItem* back =
            webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_));
        // Either route commits a local page next, which ends in the first branch above, so the
        // repair does not repeat itself.
        if (back && is_local(webkit_back_forward_list_item_get_uri(back)))
            webkit_web_view_go_to_back_forward_list_item(view_, back);
        else
            webkit_web_view_load_uri(view_, start_url().c_str());
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // At commit the view's address is that of the document really shown; before that the load
        // may still be redirected or refused.
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkApp*>(data)->keep_main_frame_on_app_origin();
    }

    // The bridge's relay announces every new document of the main frame, with its address,
    // when it starts.
    static void on_document_started(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        // Listeners belong to the app page that registered them. A page brought back from the
        // back/forward cache runs no start-up script and keeps its own.
        JSCValue* address = webkit_javascript_result_get_js_value(message);
        // Null for anything but a string. g_free accepts null, so the end of the function needs no
        // test.
        char* uri = jsc_value_is_string(address) ? jsc_value_to_string(address) : nullptr;
        // For another address, such as about:blank, nothing is cleared, because the app page that
        // was left may come back with its listeners.
        if (uri && self->is_local(uri)) {
            self->events_.clear();
            self->page_gone();
        }
        g_free(uri);
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->context_.config.product_name.c_str());
        const auto& v = self->context_.package.version;
        webkit_application_info_set_version(info, v.major, v.minor, v.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The driver is given the existing view, not a new one. WebKit requires that view to have
        // been built as controlled by automation, which create_window does under the same flag.
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                             return static_cast<GtkApp*>(d)->view_;
                         }),
                         self);
    }

    // What plugins hold for the page (native calls) goes with it.
    void page_gone() {
        // Reached from a new app document, the end of the web process, the window's destruction
        // and the destructor. A plugin can therefore be called several times in a row and must
        // cope with having nothing left to release.
        for (auto& plugin : plugins_) plugin->page_gone();
    }

    // Declaration order matters: folders_, scope_ and dispatcher_ are initialised from context_.
    // In destruction, which runs in reverse, dispatcher_ goes before plugins_, whose raw pointers
    // it was given.
    ShellContext context_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    AppFolders folders_;
    FsScope scope_;
    Dispatcher dispatcher_;
    Runtime runtime_;
    EventBus events_;
    std::vector<std::string> args_;
    bool automation_ = false;
    bool test_media_ = false;
    bool development_ = false;
    // Set at the first commit of a local page and never reset.
    bool app_page_shown_ = false;
    WindowConfig window_config_;
    // Holds a reference of its own, released in the destructor after the window is gone.
    WebKitWebContext* web_context_ = nullptr;
    // Borrowed after create_window, which gives up its reference to the view. The view in turn is
    // owned by the window it was added to.
    WebKitUserContentManager* content_manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<GtkWindowHost> host_;
};

}  // namespace

std::unique_ptr<App> build_backend_app(ShellContext context, std::vector<std::unique_ptr<Plugin>> plugins,
                                       CommandHandler handler, BuildOptions options) {
    // Must come before the constructor, whose initialisers dereference this pointer.
    if (!context.capability) throw BuildError("the context carries no permission set");
    if (!gtk_init_check(nullptr, nullptr)) throw BuildError("cannot open the display");
    // Construction and build are separate steps so that an exception from build still runs the
    // destructor, which takes down whatever had been created.
    auto app = std::make_unique<GtkApp>(std::move(context), std::move(plugins), std::move(handler), std::move(options));
    app->build();
    return app;
}

}  // namespace tolvaris::fw::detail
