// The asynchronous run time: a pool for tasks and a separate pool for blocking work.
// Only the UI thread touches the window toolkit; `post_to_ui` brings work back there.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tolvaris::fw {

// A task that ended with an exception instead of a value.
class JoinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text a failed task leaves: "task failed: <what>".
std::string join_error_text(std::exception_ptr error);

template <class T>
class JoinHandle {
public:
    explicit JoinHandle(std::future<T> future) : future_(std::move(future)) {}
    // Waits for the task. Throws JoinError when the task threw.
    T join() {
        try {
            return future_.get();
        } catch (...) {
            throw JoinError(join_error_text(std::current_exception()));
        }
    }
    bool ready() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::future<T> future_;
};

// The outcome of a blocking closure, handed to a continuation.
template <class T>
struct JoinResult {
    std::optional<T> value;  // set on success
    std::string error;       // join error text otherwise
    bool ok() const { return value.has_value(); }
};
template <>
struct JoinResult<void> {
    bool done = false;
    std::string error;
    bool ok() const { return done; }
};

class Runtime {
public:
    explicit Runtime(std::size_t task_threads = 0, std::size_t blocking_threads = 16);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor task_executor() { return tasks_.get_executor(); }
    asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }

    template <class F>
    auto spawn(F&& f) -> JoinHandle<std::invoke_result_t<std::decay_t<F>>> {
        return submit(tasks_, std::forward<F>(f));
    }
    template <class F>
    auto spawn_blocking(F&& f) -> JoinHandle<std::invoke_result_t<std::decay_t<F>>> {
        return submit(blocking_, std::forward<F>(f));
    }

    // Runs `f` on the blocking pool and then `done(JoinResult)` as a task, so a task that
    // needs blocking work does not hold a task thread while it waits.
    template <class F, class Done>
    void blocking_then(F&& f, Done&& done) {
        using R = std::invoke_result_t<std::decay_t<F>>;
        asio::post(blocking_, [this, f = std::forward<F>(f), done = std::forward<Done>(done)]() mutable {
            auto result = std::make_shared<JoinResult<R>>();
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    result->done = true;
                } else {
                    result->value.emplace(f());
                }
            } catch (...) {
                result->error = join_error_text(std::current_exception());
            }
            asio::post(tasks_, [done = std::move(done), result]() mutable { done(std::move(*result)); });
        });
    }

    // Requested when the run time shuts down. Blocking work that may wait without limit
    // (a listener waiting for a browser) watches it, so the application can end at once.
    std::stop_token stop_token() const { return stop_.get_token(); }

    // Requests stop, stops accepting work and waits for the threads.
    void shutdown();

private:
    template <class F>
    static auto submit(asio::thread_pool& pool, F&& f) -> JoinHandle<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto future = task->get_future();
        asio::post(pool, [task] { (*task)(); });
        return JoinHandle<R>(std::move(future));
    }

    std::stop_source stop_;
    asio::thread_pool tasks_;
    asio::thread_pool blocking_;
};

// The UI thread's queue. The backend installs the poster at start; until then (and in
// tests without a backend) work runs at once on the calling thread.
using UiPoster = std::function<void(std::function<void()>)>;
void set_ui_poster(UiPoster poster);
void post_to_ui(std::function<void()> work);

}  // namespace tolvaris::fw
