// What the application's logic needs of the window host, without any GUI
// toolkit: repaint requests, the frame's input time, typed widget memory,
// the persistent string storage and a wake-up that other threads may call.
// The real host lives in src/gui; tests use FakeUiHost (fake_ui_host.h).
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rv {

// The identifier of a widget-memory entry: a stable 64-bit hash of a name,
// optionally combined with further parts (a text box's id, a message key).
// The same name gives the same id in every run.
struct WidgetId {
    std::uint64_t value = 0;

    static WidgetId named(std::string_view name);
    // This id combined with a further part.
    WidgetId with(std::string_view part) const;
    WidgetId with(std::uint64_t part) const;
    WidgetId with(WidgetId part) const { return with(part.value); }

    bool operator==(const WidgetId&) const = default;
};

// Typed temporary values keyed by WidgetId. Held by the host for the whole
// process, so every window's drawing reaches the same values; never written
// to the window-state file, so every key is absent at start-up.
class WidgetMemory {
public:
    // The value under `id` when one of type T is there, else nullptr.
    template <class T>
    T* get(WidgetId id) {
        auto it = values_.find(id.value);
        return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    // Stores `value` under `id`, replacing whatever was there.
    template <class T>
    void insert(WidgetId id, T value) {
        values_.insert_or_assign(id.value, std::any(std::move(value)));
    }
    // Removes the entry under `id` and gives its value when it was a T.
    template <class T>
    std::optional<T> take(WidgetId id) {
        auto it = values_.find(id.value);
        if (it == values_.end()) return std::nullopt;
        std::optional<T> out;
        if (T* v = std::any_cast<T>(&it->second)) out = std::move(*v);
        values_.erase(it);
        return out;
    }
    bool contains(WidgetId id) const { return values_.contains(id.value); }
    void remove(WidgetId id) { values_.erase(id.value); }
    void clear() { values_.clear(); }
    std::size_t size() const { return values_.size(); }

private:
    std::unordered_map<std::uint64_t, std::any> values_;
};

// The host's persistent string storage: kept in the window-state file, so
// its values outlive the run.
class UiStorage {
public:
    std::optional<std::string> get_string(std::string_view key) const;
    void set_string(std::string key, std::string value);
    void remove(std::string_view key);
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }
    void replace_all(std::map<std::string, std::string, std::less<>> entries) { entries_ = std::move(entries); }

private:
    std::map<std::string, std::string, std::less<>> entries_;
};

// A wake-up of the window's loop: callable from any thread, any number of
// times, also after the window has closed (it then does nothing).
using Waker = std::function<void()>;

// The window host as the application's logic sees it. Every member except
// the waker it hands out is for the main thread only.
class UiHost {
public:
    virtual ~UiHost() = default;

    // Draw another frame as soon as this one is done.
    virtual void request_repaint() = 0;
    // Draw a frame no later than `seconds` from now. Requests are made anew
    // every frame; the shortest one of a frame counts.
    virtual void request_repaint_after(double seconds) = 0;
    // Throw away the frame being drawn and lay it out again before showing
    // anything; `reason` is logged at debug level.
    virtual void request_discard(std::string_view reason) = 0;
    // The input clock of the frame being drawn, in seconds (monotonic).
    virtual double input_time() const = 0;
    virtual WidgetMemory& memory() = 0;
    // The persistent storage; nullptr when the host keeps no window state.
    virtual UiStorage* storage() = 0;
    // A wake-up for other threads (the core's, a loader's).
    virtual Waker waker() = 0;
    // Close the main window after this frame (the state is saved first).
    virtual void request_close() = 0;
    // The files dropped on the OS window being drawn, given to the first
    // call in its frame; later calls, and drops nobody took, give nothing.
    virtual std::vector<std::filesystem::path> take_dropped_files() { return {}; }
};

}  // namespace rv
