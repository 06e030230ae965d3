// Moving the program's files between the portable and the installed folders.
//
// The move never loses data: everything is copied first, and only when every
// copy succeeded are the old copies deleted. A failed copy is taken back
// through a journal of what this move created, so a roll-back removes only
// what the move made and puts back what it renamed aside. Files already in
// the target are never overwritten, symbolic links are copied and deleted as
// links, and a move whose source and target lie one inside the other is
// refused before anything is touched.

#include <fcntl.h>
#include <unistd.h>

#include <type_traits>

#include "config/fs_ops.h"
#include "config/locations.h"
#include "config/paths.h"

namespace rv {
namespace fs = std::filesystem;

std::string MoveError::text() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, CommandLine>) {
                return "Ravlo was started with --config, so its files stay where that points";
            } else if constexpr (std::is_same_v<E, AlreadyConfigured>) {
                return e.config_dir.string() + " already has an Ravlo configuration; move or delete it first";
            } else if constexpr (std::is_same_v<E, CantWrite>) {
                return "can't write to " + e.folder.string() + ": " + e.error.message();
            } else if constexpr (std::is_same_v<E, CopyFailed>) {
                std::string text = "copying " + e.from.string() + " failed: " + e.error.message();
                if (e.left_behind.empty()) return text + " (nothing was changed)";
                text += " (everything else was taken back; left behind: ";
                for (std::size_t i = 0; i < e.left_behind.size(); ++i)
                    text += (i == 0 ? "" : ", ") + e.left_behind[i].string();
                return text + ")";
            } else {
                return "can't move " + e.from.string() + " to " + e.to.string() +
                       ": one lies inside the other (nothing was changed)";
            }
        },
        kind);
}

namespace {

// What a move created or renamed, in order, so that it can be taken back.
class Journal {
public:
    struct Step {
        enum Kind { CreatedDir, CreatedEntry, SetAside } kind;
        fs::path path;
        fs::path aside;  // SetAside: where the earlier entry at `path` went
    };

    void add(Step::Kind kind, fs::path path, fs::path aside = {}) {
        steps_.push_back({kind, std::move(path), std::move(aside)});
    }

    const std::vector<Step>& steps() const { return steps_; }

    // Takes back every step, newest first. Folders are removed only when
    // empty, so nothing the move did not make is ever removed. Gives what
    // could not be taken back: entries the move made that are still there,
    // and entries that stay under their set-aside name.
    std::vector<fs::path> roll_back() {
        std::vector<fs::path> left;
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            std::error_code ec;
            switch (it->kind) {
                case Step::CreatedEntry:
                    fs::remove(it->path, ec);
                    if (ec && fs_ops::entry_exists(it->path)) left.push_back(it->path);
                    break;
                case Step::CreatedDir:
                    fs::remove(it->path, ec);
                    break;
                case Step::SetAside:
                    if (fs_ops::rename_no_replace(it->aside, it->path)) left.push_back(it->aside);
                    break;
            }
        }
        steps_.clear();
        return left;
    }

private:
    std::vector<Step> steps_;
};

// Creates a folder with any missing parents, noting each one it made.
std::error_code create_dirs(const fs::path& dir, Journal& journal) {
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        auto st = fs::status(p, ec);
        if (st.type() == fs::file_type::directory) break;
        if (fs_ops::entry_exists(p)) return std::make_error_code(std::errc::not_a_directory);
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        if (!fs::create_directory(*it, ec)) {
            if (ec) return ec;
            continue;  // appeared meanwhile
        }
        journal.add(Journal::Step::CreatedDir, *it);
    }
    return {};
}

// Renames whatever is at `to` aside (to + ".before-move", numbered when that
// is taken), so that nothing already in the target is overwritten.
std::error_code set_aside(const fs::path& to, Journal& journal) {
    if (!fs_ops::entry_exists(to)) return {};
    for (int n = 1; n < 1000; ++n) {
        fs::path aside = to;
        aside += n == 1 ? std::string(".before-move") : ".before-move-" + std::to_string(n);
        if (fs_ops::entry_exists(aside)) continue;
        std::error_code ec = fs_ops::rename_no_replace(to, aside);
        if (ec == std::errc::file_exists) continue;
        if (ec) return ec;
        journal.add(Journal::Step::SetAside, to, aside);
        return {};
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code copy_tree(const fs::path& from, const fs::path& to, Journal& journal) {
    std::error_code ec;
    const auto st = fs::symlink_status(from, ec);
    if (ec) return ec;
    switch (st.type()) {
        case fs::file_type::directory: {
            // A real folder at the target takes the entries in; anything
            // else there is set aside.
            if (fs::symlink_status(to, ec).type() != fs::file_type::directory) {
                if (auto e = set_aside(to, journal)) return e;
                if (auto e = create_dirs(to, journal)) return e;
            }
            std::vector<fs::path> entries;
            fs::directory_iterator it(from, ec);
            if (ec) return ec;
            for (fs::directory_iterator end; it != end; it.increment(ec)) {
                if (ec) return ec;
                entries.push_back(it->path());
            }
            if (ec) return ec;
            for (const auto& entry : entries)
                if (auto e = copy_tree(entry, to / entry.filename(), journal)) return e;
            return {};
        }
        case fs::file_type::symlink:
        case fs::file_type::regular: {
            if (auto e = create_dirs(to.parent_path(), journal)) return e;
            if (auto e = set_aside(to, journal)) return e;
            if (st.type() == fs::file_type::symlink) {
                fs::copy_symlink(from, to, ec);
            } else {
                fs::copy_file(from, to, fs::copy_options::none, ec);
            }
            // A failed copy may have left part of the file: it is ours too.
            if (ec != std::errc::file_exists && fs_ops::entry_exists(to)) journal.add(Journal::Step::CreatedEntry, to);
            return ec;
        }
        default:
            // Pipes, sockets and devices are nothing the program keeps;
            // reading one could block or never end.
            return std::make_error_code(std::errc::not_supported);
    }
}

// The form a path is compared in for overlaps: absolute, with symbolic links
// and ".." resolved as far as the path exists.
fs::path comparable(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path canonical = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : canonical;
}

bool overlap(const fs::path& a, const fs::path& b) {
    const fs::path ca = comparable(a), cb = comparable(b);
    const fs::path la = fs::absolute(a).lexically_normal(), lb = fs::absolute(b).lexically_normal();
    return paths::is_within(ca, cb) || paths::is_within(cb, ca) || paths::is_within(la, lb) || paths::is_within(lb, la);
}

// Creates the folder and writes and deletes an empty probe file in it.
std::error_code write_test(const fs::path& dir, Journal& journal) {
    if (auto e = create_dirs(dir, journal)) return e;
    const fs::path probe = dir / ".ravlo-write-test";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return {errno, std::generic_category()};
    int close_error = ::close(fd) == 0 ? 0 : errno;
    std::error_code ignored;
    fs::remove(probe, ignored);
    if (close_error != 0) return {close_error, std::generic_category()};
    return {};
}

}  // namespace

std::vector<MoveItem> Locations::move_plan(const Locations& target) const {
    const struct {
        const char* label;
        fs::path from;
        fs::path to;
    } candidates[] = {
        {"Configuration", config_file, target.config_file},
        {"signatures", config_dir / "signatures", target.config_dir / "signatures"},
        {"filters.toml", config_dir / "filters.toml", target.config_dir / "filters.toml"},
        {"batches.toml", config_dir / "batches.toml", target.config_dir / "batches.toml"},
        {"dictionaries", config_dir / "dictionaries", target.config_dir / "dictionaries"},
        {"user-dictionary.txt", config_dir / "user-dictionary.txt", target.config_dir / "user-dictionary.txt"},
        // The personal word list of the spelling checker lives here too.
        {"user.dic", config_dir / "user.dic", target.config_dir / "user.dic"},
        {"Message database", data_dir, target.data_dir},
    };
    std::vector<MoveItem> plan;
    for (const auto& c : candidates)
        if (fs_ops::entry_exists(c.from)) plan.push_back({c.label, c.from, c.to});
    return plan;
}

std::vector<std::string> Locations::describe_moves(const std::vector<MoveItem>& plan) {
    std::vector<std::string> lines;
    for (const auto& item : plan)
        lines.push_back(item.label + ": moved from " + item.from.string() + " to " + item.to.string());
    return lines;
}

std::expected<void, std::error_code> Locations::copy_item(const fs::path& from, const fs::path& to) {
    Journal journal;
    if (auto ec = copy_tree(from, to, journal)) return std::unexpected(ec);
    return {};
}

std::expected<std::vector<std::string>, MoveError> Locations::move_to(const Locations& target) const {
    if (mode == LocationMode::CommandLine || target.mode == LocationMode::CommandLine)
        return std::unexpected(MoveError(MoveError::CommandLine{}));
    if (fs_ops::entry_exists(target.config_file))
        return std::unexpected(MoveError(MoveError::AlreadyConfigured{target.config_dir}));

    const std::vector<MoveItem> plan = move_plan(target);
    for (const auto& a : plan)
        for (const auto& b : plan)
            if (overlap(a.to, b.from)) return std::unexpected(MoveError(MoveError::Overlap{b.from, a.to}));

    Journal journal;
    for (const fs::path& dir : {target.config_dir, target.data_dir}) {
        if (auto ec = write_test(dir, journal)) {
            journal.roll_back();
            return std::unexpected(MoveError(MoveError::CantWrite{dir, ec}));
        }
    }

    // The logs folder of an installed copy lies inside its data folder and
    // stays behind: the data folder then moves entry by entry.
    std::vector<MoveItem> copies;
    for (const auto& item : plan) {
        std::error_code ec;
        if (paths::same_path(item.from, data_dir) && paths::is_within(logs_dir, item.from) &&
            fs::symlink_status(item.from, ec).type() == fs::file_type::directory) {
            fs::directory_iterator it(item.from, ec);
            for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                const fs::path entry = it->path();
                if (paths::same_path(entry, logs_dir) || !fs_ops::entry_exists(entry)) continue;
                copies.push_back({item.label, entry, item.to / entry.filename()});
            }
            continue;
        }
        copies.push_back(item);
    }

    for (const auto& item : copies) {
        if (auto ec = copy_tree(item.from, item.to, journal)) {
            auto left = journal.roll_back();
            return std::unexpected(MoveError(MoveError::CopyFailed{item.from, ec, std::move(left)}));
        }
    }

    std::vector<std::string> report = describe_moves(plan);
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        std::error_code ec;
        const auto type = fs::symlink_status(it->from, ec).type();
        ec.clear();
        if (type == fs::file_type::directory) {
            fs::remove_all(it->from, ec);  // never follows links inside
        } else if (type != fs::file_type::not_found && type != fs::file_type::none) {
            fs::remove(it->from, ec);
        }
        if (ec) {
            report.push_back(it->label + ": copied to " + it->to.string() + ", but the old copy at " +
                             it->from.string() + " couldn't be removed (" + ec.message() + ")");
        }
    }

    if (mode == LocationMode::Platform) {
        std::error_code ec;
        for (const fs::path& dir : {data_dir, data_dir.parent_path(), config_dir, config_dir.parent_path()})
            fs::remove(dir, ec);  // only when empty
    }

    // Files that were already in the target were renamed aside, not lost.
    for (const auto& step : journal.steps()) {
        if (step.kind != Journal::Step::SetAside) continue;
        std::string label;
        for (const auto& item : copies)
            if (paths::is_within(step.path, item.to)) label = item.label;
        report.push_back(label + ": " + step.path.string() + " was already there and was kept as " +
                         step.aside.string());
    }
    return report;
}

}  // namespace rv
