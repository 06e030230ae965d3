// A channel between threads: unbounded, any number of senders (copies of the
// sending end), one receiver, and never waiting on either side. The receiver
// can tell "nothing yet" from "nothing ever again" (every sender gone), and a
// sender learns when the receiver has gone, so an answer nobody waits for is
// dropped without an error.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace rv {

enum class ChannelEmpty {
    Empty,         // nothing has arrived yet, and a sender still exists
    Disconnected,  // nothing is waiting and every sender is gone
};

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }

    // False when the receiving end is gone; the value is then dropped.
    bool send(T value) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return false;
        state_->queue.push_back(std::move(value));
        return true;
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The oldest waiting value, or why there is none.
    std::expected<T, ChannelEmpty> try_receive() {
        if (!state_) return std::unexpected(ChannelEmpty::Disconnected);
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty())
            return std::unexpected(state_->senders == 0 ? ChannelEmpty::Disconnected : ChannelEmpty::Empty);
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

private:
    void close() {
        if (!state_) return;
        // What was never taken is freed outside the lock.
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel: its first sending end and its receiving end.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace rv
