/*
 * Moves states between a queue of undo points and a stack of redo states, and decides from the
 * frame times when a changing state becomes a point. States compare by cursor and text, so a moved
 * cursor alone counts as a change.
 */
#include "editor/undo.h"

namespace rv::editor {

bool Undoer::has_undo(const UndoState& current) const {
    if (undos_.empty()) return false;
    // A single point is worth going back to only if the current state has left it.
    if (undos_.size() == 1) return undos_.back() != current;
    return true;
}

bool Undoer::has_redo(const UndoState& current) const {
    return !redos_.empty() && !undos_.empty() && undos_.back() == current;
}

std::optional<UndoState> Undoer::undo(const UndoState& current) {
    if (!has_undo(current)) return std::nullopt;
    flux_.reset();
    if (undos_.back() == current) {
        // has_undo() was true with the last point equal to current, so at least two points exist
        // and one remains after the pop.
        redos_.push_back(std::move(undos_.back()));
        undos_.pop_back();
    } else {
        redos_.push_back(current);
    }
    // The point itself stays, so that redo can tell whether anything changed.
    return undos_.back();
}

std::optional<UndoState> Undoer::redo(const UndoState& current) {
    if (!undos_.empty() && undos_.back() != current) {
        redos_.clear();
        return std::nullopt;
    }
    if (redos_.empty()) return std::nullopt;
    undos_.push_back(std::move(redos_.back()));
    redos_.pop_back();
    return undos_.back();
}

void Undoer::add_undo(const UndoState& current) {
    if (undos_.empty() || undos_.back() != current) undos_.push_back(current);
    while (undos_.size() > settings_.max_undos) undos_.pop_front();
    flux_.reset();
}

void Undoer::feed_state(double time, const UndoState& current) {
    if (undos_.empty()) {
        add_undo(current);
        return;
    }
    if (undos_.back() == current) {
        flux_.reset();
        return;
    }
    redos_.clear();
    if (!flux_) {
        flux_ = Flux{time, time, current};
        return;
    }
    if (flux_->latest_state == current) {
        if (time - flux_->latest_change_time >= settings_.stable_time) add_undo(current);
    } else if (time - flux_->start_time >= settings_.auto_save_interval) {
        add_undo(current);
    } else {
        flux_->latest_change_time = time;
        flux_->latest_state = current;
    }
}

}  // namespace rv::editor
