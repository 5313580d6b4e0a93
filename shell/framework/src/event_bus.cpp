/*
 * Keeps the page's event subscriptions and calls them back through the window. listen hands out
 * the id that unlisten later needs, and emit looks up the matching listeners and delivers to each
 * in order of registration. One mutex guards the list.
 */
#include "tolvaris/fw/event_bus.h"

#include <algorithm>

#include "tolvaris/fw/host.h"

namespace tolvaris::fw {

std::uint64_t EventBus::listen(std::string event, std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    auto id = next_id_++;
    listeners_.push_back({std::move(event), id, handler});
    return id;
}

bool EventBus::unlisten(std::string_view event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Both id and event must match, so an id given with another event's name removes nothing.
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const Listener& l) { return l.id == id && l.event == event; });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

void EventBus::clear() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
}

std::vector<EventBus::Listener> EventBus::listeners_of(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<Listener> out;
    for (const auto& l : listeners_)
        if (l.event == event) out.push_back(l);
    return out;
}

void EventBus::emit(WindowHost& window, const std::string& event, const Json& payload) const {
    // Iterates over a copy, so the mutex is free during delivery and a callback may change the
    // list.
    for (const auto& l : listeners_of(event))
        window.deliver_callback(l.handler, Json{{"event", event}, {"id", l.id}, {"payload", payload}});
}

}  // namespace tolvaris::fw
