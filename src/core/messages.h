// The two message types between the user interface and the core: commands
// go to the core on its command channel, events come back on the event
// channel. Both own their payloads and are moved, never shared; large
// payloads travel behind one owning pointer so the types stay small.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/retention.h"
#include "filters/filters.h"
#include "message/article.h"
#include "message/thread.h"
#include "nntp/client.h"
#include "store/article_list.h"
#include "store/store.h"

namespace rv {

// One group's stored articles with their thread trees, as the core loads it.
// `articles` is the compact form: `articles[i]` gives the fields of
// `ArticleSummary` under the same names, texts as views into the list.
struct GroupView {
    std::string server;
    std::string group;
    ArticleList articles;           // ascending article number
    std::vector<ThreadNode> roots;  // article indexes point into `articles`
    std::string last_viewed;        // Message-ID, empty when none
    PostingStatus posting = PostingStatus::Yes;
};

// The thread trees over a compact article list (indexes into it), as
// thread::build_threads gives them for the same articles.
std::vector<ThreadNode> thread_articles(const ArticleList& articles);

struct CoreCommand {
    struct GetGroupList {
        std::string server;
    };
    struct ListGroups {
        std::string server;
        std::string filter;  // empty means all
    };
    struct SetSubscribed {
        std::string server;
        std::string group;
        bool subscribed = false;
    };
    struct FetchHeaders {
        std::string server;
        std::string group;
    };
    struct FetchAllHeaders {};
    struct LoadGroup {
        std::string server;
        std::string group;
    };
    struct OpenArticle {
        std::string server;
        std::string message_id;
    };
    struct FetchBinary {
        std::string server;
        std::vector<std::string> message_ids;  // the parts in order
    };
    struct SetRead {
        std::string message_id;
        bool read = false;
    };
    struct Post {
        std::string server;
        std::vector<std::string> newsgroups;
        std::string message_id;
        std::string article;  // the finished article
    };
    struct MarkRead {
        std::vector<std::string> message_ids;
    };
    struct SetFlagged {
        std::string message_id;
        bool flagged = false;
    };
    struct MarkGroupRead {
        std::string server;
        std::string group;
    };
    struct SetReadUpTo {
        std::string server;
        std::string group;
        std::uint64_t article_number = 0;
    };
    struct RememberArticle {
        std::string server;
        std::string group;
        std::string message_id;
    };
    struct MarkExistingRead {
        std::string server;
        std::vector<std::string> groups;
    };
    struct SetFilters {
        std::unique_ptr<Filters> filters;
    };
    struct Search {
        std::unique_ptr<SearchQuery> query;
    };
    struct RunBatch {
        std::string name;
        std::vector<std::pair<std::string, std::string>> groups;  // (server, group)
        bool download = false;
    };
    struct SetRetention {
        std::unique_ptr<RetentionSettings> settings;
    };
    struct PurgeOldArticles {
        bool compact = false;
    };
    struct Shutdown {};

    using Value = std::variant<GetGroupList, ListGroups, SetSubscribed, FetchHeaders, FetchAllHeaders, LoadGroup,
                               OpenArticle, FetchBinary, SetRead, Post, MarkRead, SetFlagged, MarkGroupRead,
                               SetReadUpTo, RememberArticle, MarkExistingRead, SetFilters, Search, RunBatch,
                               SetRetention, PurgeOldArticles, Shutdown>;

    Value value;

    // The channel hands a default command to a receiver when it closes; a
    // closed channel means the same as Shutdown.
    CoreCommand() : value(Shutdown{}) {}
    template <typename T>
        requires std::is_constructible_v<Value, T&&>
    CoreCommand(T&& v) : value(std::forward<T>(v)) {}

    template <typename T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <typename T>
    T* get() { return std::get_if<T>(&value); }
    template <typename T>
    const T* get() const { return std::get_if<T>(&value); }
};

struct CoreEvent {
    struct Status {
        std::string server;
        std::string text;  // empty clears the server's status
    };
    struct Error {
        std::string context;  // what was being done
        std::string message;  // the CoreError's text
    };
    struct Subscriptions {
        std::string server;
        std::vector<GroupSummary> groups;
    };
    struct GroupList {
        std::string server;
        std::vector<GroupSummary> groups;
    };
    struct HeadersFetched {
        std::string server;
        std::string group;
        std::uint64_t new_articles = 0;
    };
    struct GroupLoaded {
        std::unique_ptr<GroupView> view;
    };
    struct Article {
        std::string server;
        std::string message_id;
        std::unique_ptr<rv::Article> article;
    };
    struct FiltersApplied {};
    struct BatchDone {
        std::string name;
        std::uint64_t new_articles = 0;
        std::uint64_t downloaded = 0;
    };
    struct PurgeDone {
        std::uint64_t removed = 0;
    };
    struct SearchResults {
        std::vector<SearchHit> hits;
        std::unique_ptr<SearchQuery> query;  // the very query of the command
    };
    struct Posted {
        std::string server;
        std::string message_id;
    };
    struct PostFailed {
        std::string server;
        std::string message_id;
        std::string error;  // a sentence for the user
    };

    using Value = std::variant<Status, Error, Subscriptions, GroupList, HeadersFetched, GroupLoaded, Article,
                               FiltersApplied, BatchDone, PurgeDone, SearchResults, Posted, PostFailed>;

    Value value;

    template <typename T>
        requires std::is_constructible_v<Value, T&&>
    CoreEvent(T&& v) : value(std::forward<T>(v)) {}

    template <typename T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <typename T>
    T* get() { return std::get_if<T>(&value); }
    template <typename T>
    const T* get() const { return std::get_if<T>(&value); }
};

}  // namespace rv
