/*
 * Assembles the application and runs it until it ends. The plugins, the command handler and the
 * options go into the builder first; then a separate thread creates the configuration context, and
 * the builder consumes it to make the app. Failures on that path end the process with code 101
 * after a message on stderr.
 */
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>

#include "tolvaris/config/shell_config.h"
#include "tolvaris/fw/plugins.h"
#include "tolvaris/fw/webrtc_plugin.h"

namespace tolvaris {

namespace {

constexpr std::size_t startup_stack_bytes = 8 * 1024 * 1024;  // 8,388,608

// _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit flush
// before it.
[[noreturn]] void panic(const std::string& message) {
    std::fprintf(stderr, "thread 'main' panicked: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// Lives on the caller's stack and is written by the startup thread; the caller may read it only
// after joining.
struct ContextJob {
    std::optional<ShellContext> context;
    bool panicked = false;
};

// An exception that left a thread's start function would terminate the process, so it is turned
// into a flag for the caller to report.
void* create_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context.emplace(generate_shell_context(embedded_assets()));
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}

// generate_shell_context on a thread of its own with an 8 MiB stack; the caller waits.
ShellContext context_on_startup_thread() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_t thread;
    // The steps stop at the first failure, so the thread starts only with the requested stack size
    // in place.
    bool created = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, startup_stack_bytes) == 0 &&
                   pthread_create(&thread, &attr, &create_context, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!created) panic("unable to create thread with 8MiB stack");
    pthread_setname_np(thread, "create-context");
    // Must come before any look at job: it waits for the last write and keeps job alive while the
    // thread uses it.
    pthread_join(thread, nullptr);
    if (job.panicked || !job.context) {
        std::fputs("the generated configuration context panicked during creation\n", stderr);
        std::fflush(stderr);
        std::_Exit(101);
    }
    return std::move(*job.context);
}

}  // namespace

void run() {
    fw::AppBuilder builder;
    builder.plugin(fw::store_plugin())
        .plugin(fw::deep_link_plugin())
        .plugin(fw::opener_plugin({.intercept_links = true}))
        .plugin(fw::dialog_plugin())
        .plugin(fw::fs_plugin())
        .plugin(fw::webrtc_plugin());  // the web view has no peer connection of its own
    builder.command_handler(&dispatch_command);
    fw::BuildOptions options;
#ifdef TOLVARIS_DEVELOPMENT
    options.development = true;
#endif
#ifdef TOLVARIS_STANDIN
    options.test_media_flag = true;  // test runs against the stand-in use mock capture devices
#endif
    // The options are moved into the builder, so they have to be complete by this point.
    builder.options(std::move(options));
    ShellContext context = context_on_startup_thread();
    std::unique_ptr<fw::App> app;
    try {
        app = builder.build(std::move(context));
    } catch (const std::exception& e) {
        panic(std::string("error while running Tolvaris application: ") + e.what());
    }
    app->run();
}

}  // namespace tolvaris
