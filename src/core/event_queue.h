// The event channel from the core to the user interface: unbounded, many
// senders (every task of the core), one receiver (the user interface), and
// never waiting on either side.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/messages.h"

namespace rv {

namespace detail {
struct EventQueueState {
    std::mutex mutex;
    std::deque<CoreEvent> queue;
    bool receiver_gone = false;
};
}  // namespace detail

class EventSender {
public:
    explicit EventSender(std::shared_ptr<detail::EventQueueState> state) : state_(std::move(state)) {}

    // False when the receiving end is gone; the event is then dropped.
    bool send(CoreEvent event) const {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return false;
        state_->queue.push_back(std::move(event));
        return true;
    }

private:
    std::shared_ptr<detail::EventQueueState> state_;
};

class EventReceiver {
public:
    explicit EventReceiver(std::shared_ptr<detail::EventQueueState> state) : state_(std::move(state)) {}
    EventReceiver(EventReceiver&&) noexcept = default;
    EventReceiver& operator=(EventReceiver&&) noexcept = default;
    ~EventReceiver() { close(); }

    std::optional<CoreEvent> try_receive() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        CoreEvent event = std::move(state_->queue.front());
        state_->queue.pop_front();
        return event;
    }

private:
    void close() {
        if (!state_) return;
        std::deque<CoreEvent> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            dropped.swap(state_->queue);
        }
    }

    std::shared_ptr<detail::EventQueueState> state_;
};

// A new channel: its sending and its receiving end.
inline std::pair<EventSender, EventReceiver> make_event_channel() {
    auto state = std::make_shared<detail::EventQueueState>();
    return {EventSender(state), EventReceiver(state)};
}

}  // namespace rv
