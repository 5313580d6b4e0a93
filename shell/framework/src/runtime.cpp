/*
 * Owns the two worker pools, one for tasks and one for blocking work, and carries work to the UI
 * thread through one process-wide poster that a mutex guards.
 */
#include "tolvaris/fw/runtime.h"

#include <mutex>
#include <thread>

namespace tolvaris::fw {

std::string join_error_text(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("task failed: ") + e.what();
    } catch (...) {
        return "task failed: unknown error";
    }
    return "task failed";
}

static std::size_t default_threads(std::size_t wanted) {
    if (wanted) return wanted;
    auto n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown.
    return n ? n : 4;
}

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(default_threads(task_threads)), blocking_(blocking_threads ? blocking_threads : 1) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // Both pools are told to stop before the first join. The destructor runs this again after an
    // explicit shutdown, so it must stand repeating.
    stop_.request_stop();
    blocking_.stop();
    tasks_.stop();
    blocking_.join();
    tasks_.join();
}

namespace {
std::mutex poster_mutex;
UiPoster ui_poster;
}  // namespace

void set_ui_poster(UiPoster poster) {
    std::lock_guard lock(poster_mutex);
    ui_poster = std::move(poster);
}

void post_to_ui(std::function<void()> work) {
    UiPoster poster;
    {
        std::lock_guard lock(poster_mutex);
        poster = ui_poster;
    }
    // Called outside the lock, so a poster may itself post.
    if (poster)
        poster(std::move(work));
    else
        work();
}

}  // namespace tolvaris::fw
