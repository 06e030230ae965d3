// A UiHost for headless tests of the application's logic: it records what
// the logic asked of the host, and the test sets the input time.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui_host.h"

namespace rv {

class FakeUiHost : public UiHost {
public:
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double seconds) override {
        repaint_after = repaint_after ? std::min(*repaint_after, seconds) : seconds;
    }
    void request_discard(std::string_view reason) override { discards.emplace_back(reason); }
    double input_time() const override { return time; }
    WidgetMemory& memory() override { return memory_; }
    UiStorage* storage() override { return has_storage ? &storage_ : nullptr; }
    Waker waker() override {
        auto count = wakes;
        return [count] { count->fetch_add(1); };
    }
    void request_close() override { close_requested = true; }
    std::vector<std::filesystem::path> take_dropped_files() override { return std::exchange(dropped, {}); }

    // Forgets the requests of the last frame, as the real host does between frames.
    void next_frame(double new_time) {
        time = new_time;
        repaints = 0;
        repaint_after.reset();
        discards.clear();
    }
    int wake_count() const { return wakes->load(); }

    double time = 0;
    int repaints = 0;
    std::optional<double> repaint_after;
    std::vector<std::string> discards;
    bool close_requested = false;
    bool has_storage = true;
    std::vector<std::filesystem::path> dropped;  // files "dropped" before the next frame

private:
    WidgetMemory memory_;
    UiStorage storage_;
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
};

}  // namespace rv
