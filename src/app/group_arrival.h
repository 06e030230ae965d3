// A loaded group's arrival: the view prepared for the list (hidden articles
// dropped, binaries folded), its rows built and swapped in.
//
// The preparation of a large group takes a large part of a second, so the
// window hands it to a background thread and only swaps the finished work
// in. While it runs the old rows stay on screen and stay usable: what the
// user changes meanwhile is noted and carried over when the new rows come
// in (read and flag marks by Message-ID, threads opened or closed, the
// selected article by its Message-ID, with its thread opened when it was
// chosen meanwhile). Arrivals are taken one at a time in the order they came,
// so each one's result is what taking them on the spot would give.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/threads.h"

namespace rv {

class App;
struct PendingSelection;

// What the preparation needs from the application, taken when it starts.
struct ArrivalInputs {
    bool show_filtered = false;
    // Threads new to the list start collapsed (the "collapse threads" setting).
    bool collapse_new_roots = false;
    SortSettings sort;
    std::unordered_set<std::string> collapsed;
    // The thread roots of the group shown so far; none: no group.
    std::shared_ptr<const std::unordered_set<std::string>> old_roots;
    std::vector<std::string> addresses;     // for the marks of the user's own posts
    std::optional<std::string> pending_id;  // the Message-ID a pending selection names
};

// A loaded group made ready for the list.
struct PreparedGroup {
    GroupView view;
    BinaryMap binary_map;
    std::unordered_set<std::string> collapsed;  // the set handed in, new roots added when asked
    std::vector<std::string> added_collapsed;   // the keys added to it
    std::vector<ListRow> rows;
    threads::RowsBasis basis;
    std::vector<PostMark> post_marks;
    std::vector<std::string> mark_addresses;
    std::shared_ptr<const std::unordered_set<std::string>> root_keys;  // kept when collapse_new_roots
    std::optional<std::size_t> last_viewed;                            // the article the view names as last viewed
    std::optional<std::size_t> pending_target;                         // the article of `pending_id`
};

// Pure: runs on any thread.
PreparedGroup prepare_group(GroupView view, ArrivalInputs inputs);

// What the application keeps while an arrival is prepared.
struct GroupArrival {
    // Off the main thread (the window sets this); else on the spot, as
    // headless callers expect the rows at once.
    bool off_main_thread = false;
    bool building = false;
    std::deque<GroupView> waiting;
    // What the user changed while building, in order, carried over at the
    // swap in the same order.
    struct Change {
        enum class Kind { Read, Unread, Flagged, Unflagged, AllRead, Collapse, AllCollapsed, Select };
        Kind kind = Kind::Read;
        std::string text;  // a Message-ID, or the key of a thread's node
        int mode = 0;      // Collapse: as set_thread_collapsed takes it; AllCollapsed: 1 to collapse
    };
    std::vector<Change> changes;
    // Taken when the build started.
    std::unique_ptr<PendingSelection> pending;
    std::optional<std::string> selected_id;
    // The roots of the view on screen, for the next arrival, and which
    // view they belong to.
    std::shared_ptr<const std::unordered_set<std::string>> root_keys;
    const ThreadNode* root_keys_of = nullptr;
    std::size_t root_keys_count = 0;
};

namespace app {

// The GroupLoaded event's view: prepared and swapped in (on the spot or
// later, see GroupArrival).
void receive_group(App& app, GroupView view);
// Whether an arrival is being prepared; changes to the list are then noted
// for it.
bool arrival_pending(const App& app);
// Notes a change for the arrival being prepared; nothing without one.
void note_change(App& app, GroupArrival::Change::Kind kind, std::string_view text = {}, int mode = 0);

// The first article with this Message-ID.
std::optional<std::size_t> first_with_id(const GroupView& view, std::string_view message_id);
// The Message-ID heading the binary this part belongs to, else the Message-ID itself.
std::string binary_head(const BinaryMap& map, std::string_view message_id);

}  // namespace app
}  // namespace rv
