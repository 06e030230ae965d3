// A loaded group in compact form: every article's fields in columns, texts
// in shared chunks, each distinct Message-ID numbered once (references are
// runs of those numbers), repeated authors and a reply's unchanged subject
// stored once. The message base reads a group straight into it, threading
// works on its numbers, and the article list sorts and shows from it.
//
// An article is addressed by its index (article-number order as loaded).
// `operator[]` gives an `ArticleRef`: the fields of `ArticleSummary` under
// the same names, texts as views into the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace rv {

class ArticleList;

// One article seen through an ArticleList. The views stay valid while the
// list lives (moving the list keeps them valid; changing an article's
// subject gives it a new view).
struct ArticleRef {
    // The article's References as texts, oldest first.
    class References {
    public:
        class iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = std::string_view;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = std::string_view;

            iterator() = default;
            iterator(const ArticleList* list, const std::uint32_t* at) : list_(list), at_(at) {}
            std::string_view operator*() const;
            std::string_view operator[](difference_type n) const { return *(*this + n); }
            iterator& operator++() { ++at_; return *this; }
            iterator operator++(int) { auto old = *this; ++at_; return old; }
            iterator& operator--() { --at_; return *this; }
            iterator operator--(int) { auto old = *this; --at_; return old; }
            iterator& operator+=(difference_type n) { at_ += n; return *this; }
            iterator& operator-=(difference_type n) { at_ -= n; return *this; }
            friend iterator operator+(iterator it, difference_type n) { return it += n; }
            friend iterator operator+(difference_type n, iterator it) { return it += n; }
            friend iterator operator-(iterator it, difference_type n) { return it -= n; }
            friend difference_type operator-(const iterator& a, const iterator& b) { return a.at_ - b.at_; }
            friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
            friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

        private:
            const ArticleList* list_ = nullptr;
            const std::uint32_t* at_ = nullptr;
        };

        References() = default;
        References(const ArticleList* list, std::span<const std::uint32_t> numbers)
            : list_(list), numbers_(numbers) {}
        std::size_t size() const { return numbers_.size(); }
        bool empty() const { return numbers_.empty(); }
        std::string_view operator[](std::size_t k) const { return begin()[static_cast<std::ptrdiff_t>(k)]; }
        std::string_view front() const { return (*this)[0]; }
        std::string_view back() const { return (*this)[size() - 1]; }
        iterator begin() const { return {list_, numbers_.data()}; }
        iterator end() const { return {list_, numbers_.data() + numbers_.size()}; }
        // The Message-ID numbers (see ArticleList::id_text).
        std::span<const std::uint32_t> numbers() const { return numbers_; }
        std::vector<std::string> to_vector() const;
        bool operator==(const std::vector<std::string>& other) const;

    private:
        const ArticleList* list_ = nullptr;
        std::span<const std::uint32_t> numbers_;
    };

    std::string_view message_id;
    std::string_view subject;
    std::string_view from_name;
    std::string_view from_addr;
    References references;
    std::int64_t artnum = 0;
    std::int64_t date = 0;
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    bool read = false;
    bool flagged = false;
    bool hidden = false;
    bool highlighted = false;
    bool bozo = false;
    bool notable = false;

    // An owning copy.
    ArticleSummary summary() const;
};

class ArticleList {
public:
    // The number of an empty Message-ID.
    static constexpr std::uint32_t NO_ID = 0xFFFFFFFFu;

    class Builder;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ArticleRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ArticleRef;

        iterator() = default;
        iterator(const ArticleList* list, std::size_t at) : list_(list), at_(at) {}
        ArticleRef operator*() const { return (*list_)[at_]; }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { auto old = *this; ++at_; return old; }
        iterator& operator+=(difference_type n) { at_ += static_cast<std::size_t>(n); return *this; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

    private:
        const ArticleList* list_ = nullptr;
        std::size_t at_ = 0;
    };

    ArticleList();
    ArticleList(ArticleList&&) noexcept;
    ArticleList& operator=(ArticleList&&) noexcept;
    // A copy holds its own texts.
    ArticleList(const ArticleList& other);
    ArticleList& operator=(const ArticleList& other);
    ~ArticleList();

    // The same articles in compact form, in the given order.
    static ArticleList from_summaries(std::span<const ArticleSummary> articles);

    std::size_t size() const { return artnum_.size(); }
    bool empty() const { return artnum_.empty(); }
    ArticleRef operator[](std::size_t i) const;
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }
    std::vector<ArticleSummary> summaries() const;

    // Single fields, without building a whole ArticleRef (sorting, rows).
    std::string_view message_id(std::size_t i) const { return id_text(id_[i]); }
    std::string_view subject(std::size_t i) const { return text(subjects_[subject_[i]]); }
    std::string_view from_name(std::size_t i) const { return text(authors_[author_[i]].name); }
    std::string_view from_addr(std::size_t i) const { return text(authors_[author_[i]].addr); }
    ArticleRef::References references(std::size_t i) const { return {this, reference_numbers(i)}; }
    std::int64_t artnum(std::size_t i) const { return artnum_[i]; }
    std::int64_t date(std::size_t i) const { return date_[i]; }
    std::int64_t bytes(std::size_t i) const { return bytes_[i]; }
    std::int64_t lines(std::size_t i) const { return lines_[i]; }
    // Numbers of the stored texts: articles with equal numbers share one
    // text (an author; a reply's subject equal to its parent's), so work done
    // per text can be done once per number. Every number is below the count.
    std::uint32_t subject_number(std::size_t i) const { return subject_[i]; }
    std::size_t subject_count() const { return subjects_.size(); }
    std::uint32_t author_number(std::size_t i) const { return author_[i]; }
    std::size_t author_count() const { return authors_.size(); }
    // The ArticleFlags bits.
    std::int64_t flags(std::size_t i) const { return flags_[i]; }
    bool read(std::size_t i) const { return (flags_[i] & ArticleFlags::READ) != 0; }
    bool flagged(std::size_t i) const { return (flags_[i] & ArticleFlags::FLAGGED) != 0; }
    bool hidden(std::size_t i) const { return (flags_[i] & ArticleFlags::HIDDEN) != 0; }
    // The articles without the read mark. The status line asks for it every
    // frame, over groups of a million articles.
    std::size_t unread_count() const;

    // Message-ID numbers: equal texts have equal numbers within one list;
    // every number is below id_count(). References may name IDs no article
    // of the list has.
    std::uint32_t message_id_number(std::size_t i) const { return id_[i]; }
    std::span<const std::uint32_t> message_id_numbers() const { return id_; }
    std::span<const std::uint32_t> reference_numbers(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ref_end_[i - 1];
        return std::span<const std::uint32_t>(refs_).subspan(begin, ref_end_[i] - begin);
    }
    // Per article, where its run of reference numbers ends in all_references().
    std::span<const std::uint32_t> reference_ends() const { return ref_end_; }
    std::span<const std::uint32_t> all_references() const { return refs_; }
    std::size_t id_count() const { return ids_.size(); }
    std::string_view id_text(std::uint32_t number) const { return number == NO_ID ? std::string_view() : text(ids_[number]); }
    std::span<const std::int64_t> dates() const { return date_; }

    // Changes made while preparing a loaded group for the list.
    void set_flags(std::size_t i, std::int64_t flags) { flags_[i] = static_cast<std::uint8_t>(flags & 63); }
    void set_read(std::size_t i, bool read);
    void set_flagged(std::size_t i, bool flagged);
    void set_bytes(std::size_t i, std::int64_t bytes) { bytes_[i] = bytes; }
    void set_lines(std::size_t i, std::int64_t lines) { lines_[i] = lines; }
    void set_subject(std::size_t i, std::string_view subject);
    // Keeps the articles whose entry is true, in their order; `keep` has
    // one entry per article.
    void retain(const std::vector<bool>& keep);

    // Heap bytes held, for the benchmark's accounting.
    std::size_t heap_bytes() const;

private:
    friend class Builder;
    struct Text {
        const char* data = nullptr;
        std::uint32_t size = 0;
    };
    struct Author {
        Text name;
        Text addr;
    };
    // Texts live in chunks that never move.
    class Chunks {
    public:
        explicit Chunks(std::size_t chunk_size = std::size_t{1} << 20) : chunk_size_(chunk_size) {}
        Text add(std::string_view s);
        std::size_t bytes() const { return total_; }

    private:
        std::size_t chunk_size_;
        std::vector<std::unique_ptr<char[]>> chunks_;
        char* free_ = nullptr;
        std::size_t left_ = 0;
        std::size_t total_ = 0;
    };

    static std::string_view text(Text t) { return {t.data, t.size}; }

    // Per article.
    std::vector<std::uint32_t> id_;
    std::vector<std::uint32_t> ref_end_;
    std::vector<std::uint32_t> subject_;
    std::vector<std::uint32_t> author_;
    std::vector<std::int64_t> artnum_;
    std::vector<std::int64_t> date_;
    std::vector<std::int64_t> bytes_;
    std::vector<std::int64_t> lines_;
    std::vector<std::uint8_t> flags_;
    // Shared.
    std::vector<std::uint32_t> refs_;
    std::vector<Text> ids_;
    std::vector<Text> subjects_;
    std::vector<Author> authors_;
    Chunks chunks_;
    // The authors' texts on their own: a few thousand authors are compared
    // against again and again while a group loads, and kept together they
    // stay in cache.
    Chunks author_chunks_{std::size_t{64} << 10};
};

inline std::string_view ArticleRef::References::iterator::operator*() const { return list_->id_text(*at_); }

// One article with its References already split and its keys hashed (by
// ArticleList::Builder::id_hash and author_hash), so that this work can be
// done on other threads than the one building the list. The views must stay
// valid until the Builder's add returns.
struct PreparedArticle {
    std::string_view message_id;
    std::string_view subject;
    std::string_view from_name;
    std::string_view from_addr;
    // The References split as the stored text would be, with the hash of each.
    std::span<const std::string_view> references;
    std::span<const std::uint64_t> reference_hashes;
    std::uint64_t id_hash = 0;      // of message_id
    std::uint64_t author_hash = 0;  // of from_name and from_addr together
    // The matching of a reply against its parent, done ahead where the
    // caller had the parent at hand: `parent` is the list index of an earlier
    // article whose Message-ID is the last reference (the first such one the
    // caller saw; NO_ID when not known). The Builder takes the last
    // reference's number from it, and the matching below only when it is
    // also the first such article in the list (otherwise it matches by
    // itself). Per reference but the last: the position in the parent's
    // References whose text is the same (the one from the end first, then
    // the first), or -1.
    std::uint32_t parent = 0xFFFFFFFFu;
    std::span<const std::int32_t> reference_sources;
    bool subject_as_parent = false;  // a subject, the same as the parent's
    // The list index of an earlier article with the same name and address,
    // or NO_ID: its author is taken without a look-up.
    std::uint32_t same_author_as = 0xFFFFFFFFu;
    std::int64_t artnum = 0;
    std::int64_t date = 0;
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    std::int64_t flags = 0;
};

// Fills an ArticleList one article at a time, numbering Message-IDs and
// sharing authors and reply subjects as it goes.
class ArticleList::Builder {
public:
    // The hashes a PreparedArticle carries.
    static std::uint64_t id_hash(std::string_view id);
    static std::uint64_t author_hash(std::string_view from_name, std::string_view from_addr);

    // `expected` articles, to size the columns once.
    explicit Builder(std::size_t expected = 0);
    // Room for `expected` articles in all, for a count known only after
    // the first articles were added.
    void reserve(std::size_t expected);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // One article; `references` is the stored text: Message-IDs separated
    // by runs of Unicode white space.
    void add(std::int64_t artnum, std::string_view message_id, std::string_view subject, std::string_view from_name,
             std::string_view from_addr, std::int64_t date, std::int64_t bytes, std::int64_t lines,
             std::string_view references, std::int64_t flags);
    // One article from a record.
    void add(const ArticleSummary& article);
    // One article prepared elsewhere; gives the same list as the plain add
    // of the same fields would.
    void add(const PreparedArticle& article);
    // A hint that `article` is added soon: starts loading the table entries
    // its Message-ID and last reference will look up.
    void prefetch(const PreparedArticle& article) const;

    ArticleList finish();

private:
    class TextMap;
    // Adds an article whose References are in split_, hashing as it goes.
    void add_split(std::int64_t artnum, std::string_view message_id, std::string_view subject,
                   std::string_view from_name, std::string_view from_addr, std::int64_t date, std::int64_t bytes,
                   std::int64_t lines, std::int64_t flags);
    // `hashed` tells whether the article's hashes are given or still to be
    // worked out.
    void add_prepared(const PreparedArticle& a, bool hashed);
    std::uint32_t id_number(std::string_view id, std::uint64_t hash);

    ArticleList list_;
    std::unique_ptr<TextMap> ids_;
    std::unique_ptr<TextMap> authors_;
    // Per Message-ID number: the first article that has it, or NO_ID.
    std::vector<std::uint32_t> article_of_id_;
    std::vector<std::string_view> split_;
    std::vector<std::uint32_t> numbers_;
};

}  // namespace rv
