// Undo history of a text box: points of (cursor range, text). Points are made
// automatically once the text has stood still for a moment or has been
// changing for a long while, and explicitly before edits that must undo in
// one step (program edits, word boundaries while typing).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "editor/text_buffer.h"

namespace rv::editor {

struct UndoSettings {
    std::size_t max_undos = 100;
    // Seconds a changed state must stay unchanged to become a point.
    double stable_time = 1.0;
    // Seconds of continuous change after which the current state becomes a
    // point anyway.
    double auto_save_interval = 30.0;
};

struct UndoState {
    CharRange cursor;
    std::string text;
    friend bool operator==(const UndoState&, const UndoState&) = default;
};

class Undoer {
public:
    explicit Undoer(UndoSettings settings = {}) : settings_(settings) {}

    const UndoSettings& settings() const { return settings_; }
    bool has_undo(const UndoState& current) const;
    bool has_redo(const UndoState& current) const;
    // True while the state differs from the last point and has not yet
    // become one.
    bool in_flux() const { return flux_.has_value(); }
    std::size_t point_count() const { return undos_.size(); }

    // The state to go back to, or none. The current state is kept for redo.
    std::optional<UndoState> undo(const UndoState& current);
    // The state to go forward to, or none; a change since the last undo
    // drops what could be redone.
    std::optional<UndoState> redo(const UndoState& current);
    // Makes the state a point (nothing when it equals the last one); the
    // oldest points go beyond the limit.
    void add_undo(const UndoState& current);
    // Called once per frame with the current state: the first call makes a
    // point, later ones make points after the stable time or the interval.
    void feed_state(double time, const UndoState& current);

private:
    struct Flux {
        double start_time = 0;
        double latest_change_time = 0;
        UndoState latest_state;
    };

    UndoSettings settings_;
    std::deque<UndoState> undos_;
    std::vector<UndoState> redos_;
    std::optional<Flux> flux_;
};

}  // namespace rv::editor
