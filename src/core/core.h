// The application's handle on the background core. Starting it opens the
// message base and starts the core thread "rv-core"; the handle sends
// commands, takes waiting events without blocking, and stops the core and
// waits for its thread when it is destroyed. Used only on the main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/event_queue.h"
#include "core/messages.h"

namespace rv {

// Server name in, the password from the credential store out. Called from the
// core's threads whenever a new connection is opened.
using PasswordLookup = std::function<std::optional<std::string>(std::string_view server)>;
// Called (from the core's threads) after every event the core sends.
using WakeCallback = std::function<void()>;

struct CoreArgs {
    Config config;  // the settings as they were at the start
    std::filesystem::path db_path;
    PasswordLookup password;
    WakeCallback wake;
};

namespace worker {
struct CommandQueue;
}

class Core {
public:
    static std::expected<Core, CoreError> start(CoreArgs args);

    Core(Core&&) noexcept;
    Core& operator=(Core&&) noexcept;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    // Sends Shutdown and waits for the core thread.
    ~Core();

    // Never blocks; a command sent after the core has ended is dropped and
    // logged as "core is not running".
    void send(CoreCommand command);
    // The waiting events in the order they were sent; never blocks.
    std::vector<CoreEvent> poll_events();

private:
    Core(EventReceiver events, std::shared_ptr<worker::CommandQueue> commands, std::thread thread);
    void stop();

    std::optional<EventReceiver> events_;
    std::shared_ptr<worker::CommandQueue> commands_;
    std::optional<std::thread> thread_;
};

}  // namespace rv
