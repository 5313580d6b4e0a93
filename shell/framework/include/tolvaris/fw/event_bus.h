// Page event listeners and native emits.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tolvaris/fw/command.h"

namespace tolvaris::fw {

class WindowHost;

class EventBus {
public:
    struct Listener {
        std::string event;
        std::uint64_t id;       // event id answered to `listen`
        std::uint64_t handler;  // the page's callback id
    };

    std::uint64_t listen(std::string event, std::uint64_t handler);
    bool unlisten(std::string_view event, std::uint64_t id);
    void clear();  // the page went away
    std::vector<Listener> listeners_of(std::string_view event) const;

    // Delivers `payload` to every listener of `event`: the page callback gets
    // {event, id, payload}. UI thread only; `emit_from_any_thread` posts there first.
    void emit(WindowHost& window, const std::string& event, const Json& payload) const;

private:
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

}  // namespace tolvaris::fw
