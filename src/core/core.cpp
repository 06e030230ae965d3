/*
 * Opens the message base on the calling thread, so a failure there comes back as an error before a
 * thread exists, then moves the store, the arguments and the sending end of the event channel into
 * the core thread. The handle keeps the receiving end and shares the command queue with that
 * thread. Sending and polling use only the try_ calls; stopping queues Shutdown and then joins.
 */
#include "core/core.h"

#include <system_error>

#include "base/log.h"
#include "core/worker.h"

namespace rv {

std::expected<Core, CoreError> Core::start(CoreArgs args) {
    auto store = Store::open(args.db_path);
    if (!store) return std::unexpected(CoreError(std::move(store.error())));

    auto commands = std::make_shared<worker::CommandQueue>();
    auto [sender, receiver] = make_event_channel();
    try {
        std::thread thread(worker::thread_main, std::move(sender), std::move(args), std::move(*store), commands);
        return Core(std::move(receiver), std::move(commands), std::move(thread));
    } catch (const std::system_error& e) {
        return std::unexpected(CoreError(CoreError::Message{fmt::format("could not start core thread: {}", e.what())}));
    }
}

Core::Core(EventReceiver events, std::shared_ptr<worker::CommandQueue> commands, std::thread thread)
    : events_(std::move(events)), commands_(std::move(commands)), thread_(std::move(thread)) {}

Core::Core(Core&&) noexcept = default;

Core& Core::operator=(Core&& other) noexcept {
    if (this != &other) {
        // Ends the old core first: assigning over a std::thread that is still joinable would call
        // std::terminate.
        stop();
        events_ = std::move(other.events_);
        commands_ = std::move(other.commands_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Core::~Core() { stop(); }

void Core::stop() {
    if (commands_) commands_->channel.try_send(asio::error_code{}, CoreCommand(CoreCommand::Shutdown{}));
    if (thread_) {
        // A moved-from handle still has an engaged optional, but around an empty thread, and
        // joining that would throw.
        if (thread_->joinable()) thread_->join();
        thread_.reset();
    }
    events_.reset();
    commands_.reset();
}

void Core::send(CoreCommand command) {
    if (!commands_) return;
    if (!commands_->channel.try_send(asio::error_code{}, std::move(command))) {
        log::get("rv_core")->error("core is not running");
    }
}

std::vector<CoreEvent> Core::poll_events() {
    std::vector<CoreEvent> events;
    if (!events_) return events;
    while (auto event = events_->try_receive()) {
        if (events.empty()) events.reserve(4);
        events.push_back(std::move(*event));
    }
    return events;
}

}  // namespace rv
