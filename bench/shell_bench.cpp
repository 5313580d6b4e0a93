// Shell benchmarks, each beside a reference measured in the same run:
//   start-up to the page's load event   vs  a bare WebKitGTK window loading the same build from files
//   IPC round trip (bridge, admission)  vs  a bare reply-based script message
//   serving the largest asset           vs  reading the same file from disk
// Every start-up sample is a fresh process (this program started again with a mode).
//
// The modes "ours-dashboard" and "bare-dashboard" are driven by bench/dashboard/run.mjs: the
// program (or the bare window) opens the interface signed in with the session token given in
// BENCH_TOKEN, and the page reports each step ("shown": the agent list is on screen; "replied":
// one chat reply has arrived) as a line "mark NAME MS" on standard output. The page then waits
// until a line arrives on standard input, so the driver can measure memory at that point; the
// line "quit" ends the program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "tolvaris/config/shell_config.h"
#include "tolvaris/fw/app.h"
#include "tolvaris/fw/folders.h"
#include "tolvaris/fw/plugins.h"

namespace {

using clock_type = std::chrono::steady_clock;
// Set during static initialisation, before main runs, so the times that ms_since_start gives
// include GTK start-up, building the window and launching WebKit's processes.
const clock_type::time_point process_start = clock_type::now();
// Shared by both page scripts and the final report, so the two sides average over the same number
// of calls.
constexpr int ipc_calls = 2000;

double ms_since_start() { return std::chrono::duration<double, std::milli>(clock_type::now() - process_start).count(); }

// In load mode the page reports one pair of numbers and the program ends by itself. In dashboard
// mode it stays open until the driver says quit or closes the pipe.
enum class Mode { load, dashboard };

// What the page runs in the dashboard modes; `mark` is an expression of a function that sends
// one step's name to the native side and answers a promise that settles when the driver lets
// the page go on.
std::string dashboard_script(const std::string& mark) {
    // The helper until tests once straight away and then again after each change to nodes or text,
    // so an element already on screen is not missed. Changes to attributes alone do not trigger a
    // new test. The text of mark is pasted in as JavaScript source, so it must be a complete
    // expression. The input event comes before the Enter key, so the page has taken in the text
    // when the key arrives.
    return "(() => {"
           "  const mark = " + mark + ";"
           "  const until = (test) => new Promise((resolve) => {"
           "    const observer = new MutationObserver(() => check());"
           "    const check = () => { const value = test(); if (value) { observer.disconnect(); resolve(value); } return value; };"
           "    if (!check()) observer.observe(document, { childList: true, subtree: true, characterData: true });"
           "  });"
           "  (async () => {"
           "    await until(() => document.querySelector('.conversation-list .conversation-row'));"
           "    await new Promise((r) => requestAnimationFrame(() => r()));"
           "    await mark('shown');"
           "    const field = await until(() => document.querySelector('textarea[aria-label=\"Message\"]'));"
           "    field.value = 'What do callers ask most often?';"
           "    field.dispatchEvent(new Event('input', { bubbles: true }));"
           "    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));"
           "    await until(() => (document.querySelector('[role=\"log\"]')?.textContent ?? '').includes('change any of this')"
           "      && !document.querySelector('.composer-working'));"
           "    await mark('replied');"
           "  })();"
           "})();";
}

// Lines from the driver on standard input: "quit" ends the program, any other line lets the
// page go on past its current step.
void watch_stdin(std::function<void()> go_on) {
    // The watch outlives this call, so the callback is moved to the heap and handed over as plain
    // user data. A GLib callback is a C function pointer and cannot capture it. It stays allocated
    // for the rest of the process.
    auto* callback = new std::function<void()>(std::move(go_on));
    GIOChannel* channel = g_io_channel_unix_new(0);
    g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                   [](GIOChannel* source, GIOCondition, gpointer data) -> gboolean {
                       gchar* line = nullptr;
                       // End of input or a read error ends the program just like "quit", so it
                       // does not linger once the driver has gone. The order of the tests matters:
                       // line is only looked at after a normal read, since otherwise it may be
                       // null. A prefix test is used because the line still carries its newline.
                       if (g_io_channel_read_line(source, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL ||
                           g_str_has_prefix(line, "quit")) {
                           g_free(line);
                           gtk_main_quit();
                           return G_SOURCE_REMOVE;
                       }
                       g_free(line);
                       (*static_cast<std::function<void()>*>(data))();
                       // Keeps the watch installed, because the driver sends one line for each
                       // step.
                       return G_SOURCE_CONTINUE;
                   },
                   callback);
    // The watch holds its own reference to the channel, so only the local one is dropped here.
    g_io_channel_unref(channel);
}

void print_mark(const std::string& name) {
    std::printf("mark %s %.3f\n", name.c_str(), ms_since_start());
    // Standard output is a pipe under the driver and therefore fully buffered. Without the flush
    // the mark would stay in the buffer while the page waits for an answer the driver has no
    // reason to send, and both would hang.
    std::fflush(stdout);
}

// An unset variable gives an empty token, because a std::string must not be built from a null
// pointer.
std::string session_token() {
    const char* token = std::getenv("BENCH_TOKEN");
    return token ? token : "";
}

// The page awaits bench_loaded before it starts the clock, so the load report is not part of the
// loop. Calls run strictly one after another, which makes the average a round-trip time and not a
// throughput. Milliseconds become microseconds per call: 500 ms over 2000 calls is 500 / 2000 *
// 1000 = 250 us.
std::string load_script() {
    return "const report = (us) => window.__TOLVARIS_IPC__.invoke('bench_done', {us});"
           "addEventListener('load', async () => {"
           "  await window.__TOLVARIS_IPC__.invoke('bench_loaded');"
           "  const n = " + std::to_string(ipc_calls) + "; const t0 = performance.now();"
           "  for (let i = 0; i < n; i++) await window.__TOLVARIS_IPC__.invoke('plugin:app|name');"
           "  report((performance.now() - t0) / n * 1000); });";
}

// Serves only to inject the script into the page. The script's bench_ commands are answered by the
// command handler in run_ours, not by handle, which rejects whatever reaches it.
struct BenchPlugin final : tolvaris::fw::Plugin {
    explicit BenchPlugin(std::string script) : script(std::move(script)) {}
    std::vector<std::string> names() const override { return {"bench"}; }
    std::vector<std::string> page_scripts() const override { return {script}; }
    void handle(tolvaris::fw::Invocation& call) override { call.reply->reject("unused"); }
    std::string script;
};

// The handlers below capture loaded and waiting by reference. That holds because this function
// does not return before app->run() does.
int run_ours(Mode mode) {
    double loaded = 0;
    tolvaris::ShellContext context = tolvaris::generate_shell_context(tolvaris::embedded_assets());
    tolvaris::fw::ReplyPtr waiting;
    if (mode == Mode::dashboard) {
        // A stored session, as the program finds it after an earlier sign-in.
        auto folders = tolvaris::fw::app_folders(context.config.identifier);
        // An output stream does not create missing folders, and the data folder of a fresh profile
        // may not exist yet.
        std::filesystem::create_directories(folders.data);
        // The temporary stream is closed at the end of this statement, so the session is
        // completely on disk before the app is built.
        std::ofstream(folders.data / "auth.json") << nlohmann::json{{"tolvaris_auth_token", session_token()}}.dump();
        watch_stdin([&] {
            // The exchange empties waiting before it resolves, so each line releases one step at
            // most. A line that arrives while no step is pending does nothing.
            if (waiting) std::exchange(waiting, nullptr)->resolve(nullptr);
        });
    }
    tolvaris::fw::AppBuilder builder;
    builder.plugin(tolvaris::fw::store_plugin())
        .plugin(tolvaris::fw::deep_link_plugin())
        .plugin(tolvaris::fw::opener_plugin({.intercept_links = true}))
        .plugin(tolvaris::fw::dialog_plugin())
        .plugin(tolvaris::fw::fs_plugin())
        .plugin(std::make_unique<BenchPlugin>(
            mode == Mode::load ? load_script()
                               : dashboard_script("(name) => window.__TOLVARIS_IPC__.invoke('bench_mark', { name })")));
    // Returning true claims the command. The plugin:app|name calls of the timing loop are not
    // claimed here, so they take the shell's regular route, which is what the benchmark measures.
    builder.command_handler([&](tolvaris::fw::CommandRequest&& r) {
        if (r.command == "bench_mark") {
            print_mark(r.args.value("name", ""));
            // The reply is kept instead of answered, so the page's await stays open and the page
            // stands still while the driver measures. watch_stdin's callback resolves it later.
            waiting = std::move(r.reply);
            return true;
        }
        if (r.command == "bench_loaded") {
            // Taken when the message arrives, so it includes the one-way trip from the page.
            // run_bare takes its time at the same point, which keeps the two comparable.
            loaded = ms_since_start();
            r.reply->resolve(nullptr);
            return true;
        }
        if (r.command == "bench_done") {
            // sample() in the parent process reads exactly this form, two numbers in the order
            // load ms, call us. run_bare prints the same pair.
            std::printf("%.3f %.3f\n", loaded, r.args.value("us", 0.0));
            std::fflush(stdout);
            r.reply->resolve(nullptr);
            gtk_main_quit();
            return true;
        }
        return false;
    });
    // Only a program name is passed on, so the benchmark's own mode argument does not reach the
    // app as a launch argument.
    builder.options({.argv = std::vector<std::string>{"tolvaris"}, .development = false});
    auto app = builder.build(std::move(context));
    return app->run();
}

// Compares endings, so "/a.json" matches .json and not .js. Whatever has no listed ending counts
// as HTML, which also suits the index page.
const char* content_type_of(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".js", "text/javascript"}, {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},      {".woff2", "font/woff2"}, {".woff", "font/woff"},
    };
    for (const auto& [suffix, type] : types)
        if (g_str_has_suffix(path.c_str(), suffix)) return type;
    return "text/html";
}

// The reference: a bare window whose scheme reads the build's files from disk.
int run_bare(Mode mode) {
    gtk_init(nullptr, nullptr);
    // These are static because the callbacks below are passed to C as plain function pointers and
    // so cannot capture locals.
    static double loaded = 0;
    // The page's pending step and the script context to answer it in.
    static WebKitScriptMessageReply* waiting = nullptr;
    static JSCContext* waiting_context = nullptr;
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        context, "bare",
        [](WebKitURISchemeRequest* request, gpointer) {
            std::string path = webkit_uri_scheme_request_get_path(request);
            if (path.empty() || path == "/") path = "/index.html";
            std::string file = std::string(TOLVARIS_WEB_BUILD_DIR) + path;
            gchar* contents = nullptr;
            gsize length = 0;
            // A path with no file behind it gets the index page, so addresses that only the page's
            // own router knows still load. The path is changed along with the contents so that the
            // content type below becomes text/html.
            if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
                g_file_get_contents((std::string(TOLVARIS_WEB_BUILD_DIR) + "/index.html").c_str(), &contents, &length, nullptr);
                path = "/index.html";
            }
            const char* type = content_type_of(path);
            // The stream takes over the buffer and releases it with g_free, so it must not be
            // freed here as well.
            GInputStream* stream = g_memory_input_stream_new_from_data(contents, length, g_free);
            WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
            webkit_uri_scheme_response_set_content_type(response, type);
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            soup_message_headers_append(headers, "Content-Type", type);
            // The response takes ownership of the headers, which is why only the response and the
            // stream are released below.
            webkit_uri_scheme_response_set_http_headers(response, headers);
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(stream);
        },
        nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Both registrations come before the page is loaded. They let the custom scheme count as a
    // secure context and take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    // The detail after "::" has to equal the handler name registered above, or the signal never
    // reaches this callback.
    g_signal_connect(content, "script-message-with-reply-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
                         char* text = jsc_value_to_string(value);
                         std::string message = text;
                         g_free(text);
                         // Searching backwards from position 0 is a prefix test. "mark:shown"
                         // passes, and substr(5) leaves "shown".
                         if (message.rfind("mark:", 0) == 0) {
                             print_mark(message.substr(5));
                             // The reply and its script context are used after this handler has
                             // returned, so each gets a reference of its own. The stdin callback
                             // gives both back.
                             waiting = webkit_script_message_reply_ref(reply);
                             waiting_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
                             return TRUE;
                         }
                         // Falls through to the common answer below, because the page awaits this
                         // message before it starts its loop.
                         if (message == "loaded") loaded = ms_since_start();
                         if (message.rfind("done:", 0) == 0) {
                             std::printf("%.3f %s\n", loaded, message.c_str() + 5);
                             std::fflush(stdout);
                             gtk_main_quit();
                         }
                         // The answer is JSON text that the page parses on every call, so the
                         // reference includes the cost of decoding a reply.
                         JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true}");
                         webkit_script_message_reply_return_value(reply, answer);
                         g_object_unref(answer);
                         return TRUE;
                     }),
                     nullptr);
    std::string script;
    if (mode == Mode::load) {
        script = "addEventListener('load', async () => {"
                 "  const h = window.webkit.messageHandlers.bench; await h.postMessage('loaded');"
                 "  const n = " + std::to_string(ipc_calls) + "; const t0 = performance.now();"
                 "  for (let i = 0; i < n; i++) JSON.parse(await h.postMessage('{\"cmd\":\"x\"}'));"
                 "  h.postMessage('done:' + ((performance.now() - t0) / n * 1000)); });";
    } else {
        // Signed in the way a page without the shell keeps its session: in local storage.
        script = "localStorage.setItem('tolvaris_auth_token', " + nlohmann::json(session_token()).dump() + ");" +
                 dashboard_script("(name) => window.webkit.messageHandlers.bench.postMessage('mark:' + name)");
        // Answers the pending step with null in the context it came from, then clears both
        // pointers, so a surplus line finds nothing waiting and returns at once.
        watch_stdin([] {
            if (!waiting) return;
            JSCValue* answer = jsc_value_new_null(waiting_context);
            webkit_script_message_reply_return_value(waiting, answer);
            g_object_unref(answer);
            webkit_script_message_reply_unref(std::exchange(waiting, nullptr));
            g_object_unref(std::exchange(waiting_context, nullptr));
        });
    }
    // Injection at document start puts the load listener in place before the event can fire, and
    // stores the session token before the page's own scripts look for it. Limiting it to the top
    // frame keeps embedded frames from running the benchmark again.
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The same size as the shell's main window, so both sides lay out and paint an equal area.
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    // The context and the content manager can only be set while the view is being constructed,
    // hence g_object_new with properties.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

// Works on a copy, so the caller's order is kept. An even count gives the upper of the two middle
// values: for 10, 20, 30, 40 the index is 4 / 2 = 2 and the result 30. No values give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Sample { double load_ms, ipc_us; };

// Runs this program again in the given mode and reads its one line of results. A run that fails
// adds nothing, so the result may be shorter than runs.
std::vector<Sample> sample(const char* self, const char* mode, int runs) {
    std::vector<Sample> out;
    for (int i = 0; i < runs; ++i) {
        gchar* dir = g_dir_make_tmp("tolvaris-bench-XXXXXX", nullptr);
        // Each run gets empty XDG folders of its own, so no cache or session carries over from an
        // earlier run or from the user's profile. The assignments stand before the command and
        // apply to the child alone.
        std::string cmd = std::string("XDG_DATA_HOME=") + dir + "/data XDG_CACHE_HOME=" + dir + "/cache XDG_CONFIG_HOME=" +
                          dir + "/config XDG_STATE_HOME=" + dir + "/state '" + self + "' " + mode;
        FILE* p = popen(cmd.c_str(), "r");
        Sample s{0, 0};
        // Both numbers must be read. A child that ends without printing is dropped instead of
        // counting as 0 ms and pulling the median down.
        if (p && std::fscanf(p, "%lf %lf", &s.load_ms, &s.ipc_us) == 2) out.push_back(s);
        // Waits for the child to exit, so the folder is not removed while the program itself is
        // still running.
        if (p) pclose(p);
        // WebKit's web process outlives the program by a moment and may still be writing its
        // caches into the folder: try again until it is gone.
        std::error_code error;
        // Up to 50 attempts with 100 ms between them, about 5 seconds in all. The error code
        // overload keeps a failed removal from throwing, and a folder that remains is only
        // reported.
        for (int attempt = 0; attempt < 50 && std::filesystem::exists(dir); ++attempt) {
            std::filesystem::remove_all(dir, error);
            if (std::filesystem::exists(dir)) g_usleep(100 * 1000);
        }
        if (std::filesystem::exists(dir)) std::fprintf(stderr, "could not remove %s\n", dir);
        g_free(dir);
    }
    return out;
}

// Looks for the asset with the most bytes after decompression, then times serving it from the
// table against reading it from the build folder.
void bench_assets() {
    const auto& assets = tolvaris::embedded_assets();
    const tolvaris::AssetTable& table = *assets.table;
    std::string largest;
    std::size_t largest_size = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto entry = table.at(i);
        auto resolved = tolvaris::resolve_asset(table, entry.key);
        if (resolved && resolved->bytes.size() > largest_size) {
            largest_size = resolved->bytes.size();
            largest = std::string(entry.key);
        }
    }
    // The table's keys start with "/", so the folder and the key join into a path directly.
    const std::string file = std::string(TOLVARIS_WEB_BUILD_DIR) + largest;
    constexpr int rounds = 200;
    auto t0 = clock_type::now();
    // Adding up the sizes and testing the sum at the end keeps the results in use, so the compiler
    // has no ground to drop the timed work.
    std::size_t sink = 0;
    for (int i = 0; i < rounds; ++i) sink += tolvaris::resolve_asset(table, largest)->bytes.size();
    auto t1 = clock_type::now();
    for (int i = 0; i < rounds; ++i) {
        // The file is opened anew each round, to match the full lookup and decoding on the other
        // side. After the first round the system normally serves it from its page cache.
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        sink += bytes.size();
    }
    auto t2 = clock_type::now();
    // Average per round in milliseconds: 500 ms over 200 rounds gives 2.5.
    auto per = [](auto d) { return std::chrono::duration<double, std::milli>(d).count() / rounds; };
    std::printf("largest asset %s (%zu bytes): embedded (lookup + Brotli) %.3f ms   reference (read from disk) %.3f ms   ratio %.2f\n",
                largest.c_str(), largest_size, per(t1 - t0), per(t2 - t1), per(t1 - t0) / per(t2 - t1));
    if (sink == 0) std::puts("");
}

}  // namespace

// With one of the four mode names the process is a single measured program. With no mode it is the
// parent that starts such children and prints the report.
int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "ours") return run_ours(Mode::load);
    if (argc == 2 && std::string(argv[1]) == "bare") return run_bare(Mode::load);
    if (argc == 2 && std::string(argv[1]) == "ours-dashboard") return run_ours(Mode::dashboard);
    if (argc == 2 && std::string(argv[1]) == "bare-dashboard") return run_bare(Mode::dashboard);
    // A value that is not a number becomes 0, which means no samples and the failure exit below.
    const int runs = std::getenv("BENCH_RUNS") ? std::atoi(std::getenv("BENCH_RUNS")) : 5;
    std::vector<double> ours_load, ours_ipc, bare_load, bare_ipc;
    for (int i = 0; i < runs; ++i) {  // interleaved, so both see the same machine state
        // sample() returns one entry or none, and both values are pushed together, so the load and
        // IPC lists stay equally long.
        for (auto& s : sample(argv[0], "ours", 1)) ours_load.push_back(s.load_ms), ours_ipc.push_back(s.ipc_us);
        for (auto& s : sample(argv[0], "bare", 1)) bare_load.push_back(s.load_ms), bare_ipc.push_back(s.ipc_us);
    }
    // Testing the load lists is enough, since the IPC lists fill in step with them. It also keeps
    // the ratios below from dividing by the 0 that an empty median gives.
    if (ours_load.empty() || bare_load.empty()) {
        std::fprintf(stderr, "start-up samples failed (is DISPLAY set?)\n");
        return 1;
    }
    std::printf("start-up to load event (median of %d): tolvaris %.1f ms   reference (bare WebKitGTK, files) %.1f ms   ratio %.2f\n",
                runs, median(ours_load), median(bare_load), median(ours_load) / median(bare_load));
    std::printf("IPC round trip (median of %d runs x %d calls): tolvaris %.1f us   reference (bare script message) %.1f us   ratio %.2f\n",
                runs, ipc_calls, median(ours_ipc), median(bare_ipc), median(ours_ipc) / median(bare_ipc));
    bench_assets();
    return 0;
}
