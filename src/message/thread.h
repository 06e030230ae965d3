// Conversation trees: the articles of one group arranged by their References,
// with placeholders for referenced articles that are missing, orphaned
// replies gathered by subject, and siblings ordered by date.
//
// Pure functions; any thread may call them. Trees of any depth are built,
// walked, copied and destroyed without recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// One article as threading sees it; views into the caller's data, valid for
// the call only.
struct ThreadInput {
    std::string_view message_id;           // with angle brackets; may be empty
    std::span<const std::string> references;  // oldest first, with brackets
    std::string_view subject;              // decoded
    std::int64_t date = 0;                 // Unix seconds (0 when unknown)
};

// A whole list of articles whose Message-IDs have been numbered once: equal
// IDs have equal numbers, so threading compares numbers instead of texts.
// Gives the same trees as the ThreadInput form of the same articles.
struct ThreadTable {
    static constexpr std::uint32_t NO_ID = 0xFFFFFFFFu;  // an empty Message-ID

    std::size_t id_count = 0;                       // every number is below it
    std::span<const std::uint32_t> message_ids;     // per article: its number, or NO_ID
    std::span<const std::uint32_t> reference_ends;  // per article: end of its run in `references`
    std::span<const std::uint32_t> references;      // the runs, oldest first, one after another
    std::span<const std::int64_t> dates;            // per article
    std::function<std::string_view(std::size_t)> subject;  // per article, the decoded subject
};

// One node of a conversation tree.
struct ThreadNode {
    // Index into the input list; absent for a placeholder standing for a
    // referenced article that is not in the list.
    std::optional<std::size_t> article;
    // Replies, ordered by date.
    std::vector<ThreadNode> children;

    ThreadNode() = default;
    explicit ThreadNode(std::optional<std::size_t> article_index,
                        std::vector<ThreadNode> child_nodes = {})
        : article(article_index), children(std::move(child_nodes)) {}
    ThreadNode(const ThreadNode& other);
    ThreadNode(ThreadNode&&) noexcept = default;
    ThreadNode& operator=(const ThreadNode& other);
    ThreadNode& operator=(ThreadNode&&) noexcept = default;
    ~ThreadNode() {
        if (!children.empty()) free_subtree();
    }

private:
    void free_subtree() noexcept;
};

namespace thread {

// Arranges the inputs into trees and returns their roots, ordered by date.
// Every input is held by exactly one node.
std::vector<ThreadNode> build_threads(std::span<const ThreadInput> inputs);
std::vector<ThreadNode> build_threads(const ThreadTable& table);

// The latest article date in the node's subtree, or the smallest int64 when
// the subtree holds no article. `inputs` must be the list the node was built
// from.
std::int64_t walk(const ThreadNode& node, std::span<const ThreadInput> inputs);

}  // namespace thread
}  // namespace rv
