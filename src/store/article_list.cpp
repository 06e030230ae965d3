/*
 * Builds the column form of a group and then reads, changes and copies it. Each way of adding an
 * article ends in Builder::add_prepared, which turns the Message-ID and references into numbers,
 * tries to reuse what the parent article already has, and appends one entry to each per-article
 * column. The columns must therefore stay equally long, and a number is a position in one of the
 * shared tables for IDs, subjects or authors. TextMap finds such a number from a hash and serves
 * only while building; finish drops it and hands over the list. Later changes overwrite column
 * entries or add texts, but never renumber.
 */
#include "store/article_list.h"

#include <algorithm>
#include <cstring>

#include "base/huge_pages.h"
#include "base/lexing.h"
#include "base/quick_hash.h"
#include "base/text.h"
#include "store/store_internal.h"

namespace rv {

// ---------------------------------------------------------------- views

std::vector<std::string> ArticleRef::References::to_vector() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (std::string_view r : *this) out.emplace_back(r);
    return out;
}

// The form of std::equal with both ends given also compares the lengths, so a list that is only a
// prefix of the other is not equal.
bool ArticleRef::References::operator==(const std::vector<std::string>& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

// Copies each text into its own string, so the record may outlive the list.
ArticleSummary ArticleRef::summary() const {
    ArticleSummary a;
    a.message_id = std::string(message_id);
    a.subject = std::string(subject);
    a.from_name = std::string(from_name);
    a.from_addr = std::string(from_addr);
    a.references = references.to_vector();
    a.artnum = artnum;
    a.date = date;
    a.bytes = bytes;
    a.lines = lines;
    a.read = read;
    a.flagged = flagged;
    a.hidden = hidden;
    a.highlighted = highlighted;
    a.bozo = bozo;
    a.notable = notable;
    return a;
}

// ---------------------------------------------------------------- the list

ArticleList::Text ArticleList::Chunks::add(std::string_view s) {
    // Lengths are kept in 32 bits: a longer text (none is stored that long)
    // keeps its first 4 GiB.
    const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFFFFFFu);
    // An empty text takes no room: its null pointer with size 0 still makes a valid empty view.
    if (n == 0) return Text{};
    // A text is never split over two chunks. If 10 bytes are left and 20 are needed, a new chunk
    // is started and those 10 stay unused.
    if (n > left_) {
        // A text longer than a chunk gets a chunk of its own.
        const std::size_t size = std::max(n, chunk_size_);
        // The buffer is left uninitialised, as only bytes already copied in are ever handed out.
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        total_ += size;
        // Also true for a text exactly one chunk long. free_ and left_ are not touched here, so
        // the next short text still goes into the partly filled chunk.
        if (size == n) {
            std::memcpy(chunks_.back().get(), s.data(), n);
            const Text t{chunks_.back().get(), static_cast<std::uint32_t>(n)};
            // A dedicated chunk: keep filling the one before it.
            if (chunks_.size() >= 2) std::swap(chunks_[chunks_.size() - 1], chunks_[chunks_.size() - 2]);
            return t;
        }
        free_ = chunks_.back().get();
        left_ = size;
    }
    std::memcpy(free_, s.data(), n);
    const Text t{free_, static_cast<std::uint32_t>(n)};
    free_ += n;
    left_ -= n;
    return t;
}

// Makes number 0 valid in both tables before the first article: add_prepared gives it to an
// article without a subject, or with neither name nor address.
ArticleList::ArticleList() {
    // Entry 0 of each table stands for the empty text.
    subjects_.push_back(Text{});
    authors_.push_back(Author{});
}
// Moving hands over the chunks themselves, so the pointers held in each Text still point at the
// same bytes.
ArticleList::ArticleList(ArticleList&&) noexcept = default;
ArticleList& ArticleList::operator=(ArticleList&&) noexcept = default;
ArticleList::~ArticleList() = default;

// Copies by building anew, since a plain copy of the tables would point into the other list's
// chunks. IDs, subjects and authors get new numbers, so a number from one list must not be used
// with its copy. Texts that no article uses any more, such as a replaced subject, are left behind.
ArticleList::ArticleList(const ArticleList& other) {
    Builder b(other.size());
    for (std::size_t i = 0; i < other.size(); ++i) {
        const ArticleRef a = other[i];
        // Joined with spaces because this add takes the references as one text and splits it
        // again.
        std::string refs;
        for (std::string_view r : a.references) {
            if (!refs.empty()) refs += ' ';
            refs += r;
        }
        b.add(a.artnum, a.message_id, a.subject, a.from_name, a.from_addr, a.date, a.bytes, a.lines, refs,
              other.flags(i));
    }
    *this = b.finish();
}

ArticleList& ArticleList::operator=(const ArticleList& other) {
    // The copy is complete before anything here is replaced, so running out of memory leaves this
    // list as it was.
    if (this != &other) *this = ArticleList(other);
    return *this;
}

ArticleList ArticleList::from_summaries(std::span<const ArticleSummary> articles) {
    Builder b(articles.size());
    for (const ArticleSummary& a : articles) b.add(a);
    return b.finish();
}

ArticleRef ArticleList::operator[](std::size_t i) const {
    ArticleRef a;
    a.message_id = message_id(i);
    a.subject = subject(i);
    // Author number 0 needs no special case: its entry holds two empty texts.
    const Author& who = authors_[author_[i]];
    a.from_name = text(who.name);
    a.from_addr = text(who.addr);
    a.references = references(i);
    a.artnum = artnum_[i];
    a.date = date_[i];
    a.bytes = bytes_[i];
    a.lines = lines_[i];
    const std::uint8_t f = flags_[i];
    a.read = (f & ArticleFlags::READ) != 0;
    a.flagged = (f & ArticleFlags::FLAGGED) != 0;
    a.hidden = (f & ArticleFlags::HIDDEN) != 0;
    a.highlighted = (f & ArticleFlags::HIGHLIGHTED) != 0;
    a.bozo = (f & ArticleFlags::BOZO) != 0;
    a.notable = (f & ArticleFlags::NOTABLE) != 0;
    return a;
}

std::vector<ArticleSummary> ArticleList::summaries() const {
    std::vector<ArticleSummary> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i].summary());
    return out;
}

// Counts the articles marked as read and subtracts them from the total. With 19 articles the first
// loop takes 16 in two steps and the second loop the last 3.
std::size_t ArticleList::unread_count() const {
    static_assert(ArticleFlags::READ == 1, "the read mark is the low bit of each flag byte");
    // Eight flag bytes at a time: their read bits masked, then summed into
    // the top byte by one multiply (at most 8, so no byte carries over).
    constexpr std::uint64_t low_bits = 0x0101010101010101ULL;
    std::size_t read = 0;
    std::size_t i = 0;
    for (; i + 8 <= flags_.size(); i += 8) {
        std::uint64_t word = 0;
        // Copying with memcpy avoids an unaligned read through a cast pointer. Byte order does not
        // matter, as the eight bytes are only summed.
        std::memcpy(&word, flags_.data() + i, sizeof word);
        // With three of the eight marked as read, the masked word has three bytes of 1; the
        // multiply adds them up in the top byte, and the shift leaves 3.
        read += static_cast<std::size_t>(((word & low_bits) * low_bits) >> 56);
    }
    for (; i < flags_.size(); ++i) read += flags_[i] & 1u;
    return flags_.size() - read;
}

// Changes one bit and keeps the other marks. The cast is there because the bit operators work in
// int.
void ArticleList::set_read(std::size_t i, bool read) {
    flags_[i] = static_cast<std::uint8_t>(read ? flags_[i] | ArticleFlags::READ : flags_[i] & ~ArticleFlags::READ);
}

void ArticleList::set_flagged(std::size_t i, bool flagged) {
    flags_[i] = static_cast<std::uint8_t>(flagged ? flags_[i] | ArticleFlags::FLAGGED
                                                  : flags_[i] & ~ArticleFlags::FLAGGED);
}

// Adds a new entry instead of overwriting the old one, which replies with the same subject may
// share. The old text stays stored, subject_count grows by one, and even an empty subject gets a
// new number here instead of 0.
void ArticleList::set_subject(std::size_t i, std::string_view subject) {
    subject_[i] = static_cast<std::uint32_t>(subjects_.size());
    subjects_.push_back(chunks_.add(subject));
}

// Packs the kept articles to the front in place. The write positions never pass the read
// positions, so nothing is overwritten before it is read. The shared tables stay whole: numbers
// keep their meaning, and references may still name articles that were dropped.
void ArticleList::retain(const std::vector<bool>& keep) {
    std::size_t out = 0;
    std::size_t ref_out = 0;
    std::uint32_t ref_begin = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        // Read before the columns are written, because an article's run starts where the previous
        // one ended and that stored end may already be overwritten. With ends 2, 5, 6 and the
        // middle article dropped, the third copies entry 5 to place 2, and the ends become 2, 3.
        const std::uint32_t ref_end = ref_end_[i];
        // An article beyond the end of a short `keep` is dropped.
        if (i < keep.size() && keep[i]) {
            for (std::uint32_t r = ref_begin; r < ref_end; ++r) refs_[ref_out++] = refs_[r];
            id_[out] = id_[i];
            ref_end_[out] = static_cast<std::uint32_t>(ref_out);
            subject_[out] = subject_[i];
            author_[out] = author_[i];
            artnum_[out] = artnum_[i];
            date_[out] = date_[i];
            bytes_[out] = bytes_[i];
            lines_[out] = lines_[i];
            flags_[out] = flags_[i];
            ++out;
        }
        ref_begin = ref_end;
    }
    for (auto* column : {&id_, &ref_end_, &subject_, &author_}) column->resize(out);
    for (auto* column : {&artnum_, &date_, &bytes_, &lines_}) column->resize(out);
    flags_.resize(out);
    refs_.resize(ref_out);
}

// Counts capacity, not size, so room reserved but not filled is included; chunks count in full as
// well.
std::size_t ArticleList::heap_bytes() const {
    auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return bytes(id_) + bytes(ref_end_) + bytes(subject_) + bytes(author_) + bytes(artnum_) + bytes(date_) +
           bytes(bytes_) + bytes(lines_) + bytes(flags_) + bytes(refs_) + bytes(ids_) + bytes(subjects_) +
           bytes(authors_) + chunks_.bytes() + author_chunks_.bytes();
}

// ---------------------------------------------------------------- building

// Open addressing over entries numbered from 0; the keys live with the
// caller, which compares them. Each slot holds the top half of the key's
// hash and the entry number.
class ArticleList::Builder::TextMap {
public:
    explicit TextMap(std::size_t expected) { reserve(expected); }

    // Room for `expected` entries without growing.
    void reserve(std::size_t expected) {
        // The size is a power of two, so that a mask can replace a division, and at least a third
        // above `expected`, which keeps the table at most three quarters full. For 900 entries,
        // 1200 slots are wanted and 2048 are taken.
        std::size_t cap = 1024;
        while (cap < expected + expected / 3) cap <<= 1;
        if (cap > slots_.size()) {
            // Read at random: huge pages spare a TLB miss on nearly every look-up.
            std::vector<Slot> slots;
            // The order matters: the memory is reserved, then advised, and only then written by
            // assign, as the advice works best on pages not yet touched.
            slots.reserve(cap);
            advise_huge_pages(slots);
            slots.assign(cap, Slot{});
            slots_.swap(slots);
            mask_ = cap - 1;
            // The slot of an entry depends on the mask, so each is placed again. The kept hashes
            // are enough for that; the keys are not read.
            for (std::uint32_t e = 0; e < hashes_.size(); ++e) place(hashes_[e], e);
        }
        if (expected > hashes_.capacity()) {
            hashes_.reserve(expected);
            advise_huge_pages(hashes_);
        }
    }

    // Loads only the slot where a search starts; a longer probe runs on from there.
    void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

    // The entry whose key `same` accepts, or NO_ID.
    template <class Same>
    std::uint32_t find(std::uint64_t h, Same same) const {
        // The low bits choose the starting slot and the high half is compared as a tag, so `same`,
        // which has to read the stored text, is rarely called for a wrong entry.
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
            const Slot& slot = slots_[s];
            // A free slot ends the search, because entries are never removed and place fills the
            // first free one. The loop needs at least one free slot to end, which insert makes
            // sure of.
            if (slot.entry == NO_ID) return NO_ID;
            if (slot.tag == tag && same(slot.entry)) return slot.entry;
        }
    }

    // Enters the next entry number for a key known to be absent.
    std::uint32_t insert(std::uint64_t h) {
        // Grows before the table is more than three quarters full: 1024 slots hold 768 entries,
        // and the 769th doubles them. This must come before the push_back, or grow would already
        // place the new entry and it would be entered twice.
        if ((hashes_.size() + 1) * 4 > slots_.size() * 3) grow();
        const auto entry = static_cast<std::uint32_t>(hashes_.size());
        hashes_.push_back(h);
        place(h, entry);
        return entry;
    }

private:
    // An entry of NO_ID marks a free slot, so the tag needs no reserved value.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t entry = NO_ID;
    };

    void place(std::uint64_t h, std::uint32_t entry) {
        std::size_t s = h & mask_;
        while (slots_[s].entry != NO_ID) s = (s + 1) & mask_;
        slots_[s] = Slot{static_cast<std::uint32_t>(h >> 32), entry};
    }

    void grow() {
        slots_.assign(slots_.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (std::uint32_t e = 0; e < hashes_.size(); ++e) place(hashes_[e], e);
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<std::uint64_t> hashes_;
};

// The ID table gets an eighth more than the articles, 9000 for 8000, as references can name IDs
// that no article here has.
ArticleList::Builder::Builder(std::size_t expected)
    : ids_(std::make_unique<TextMap>(expected + expected / 8)), authors_(std::make_unique<TextMap>(1024)) {
    reserve(expected);
}

void ArticleList::Builder::reserve(std::size_t expected) {
    // The capacity of one column stands for all of them, since they are reserved together and
    // filled together.
    if (expected <= list_.artnum_.capacity()) return;
    ids_->reserve(expected + expected / 8);
    list_.id_.reserve(expected);
    list_.ref_end_.reserve(expected);
    list_.subject_.reserve(expected);
    list_.author_.reserve(expected);
    list_.artnum_.reserve(expected);
    list_.date_.reserve(expected);
    list_.bytes_.reserve(expected);
    list_.lines_.reserve(expected);
    list_.flags_.reserve(expected);
    list_.ids_.reserve(expected + expected / 8);
    // Four references per article is only a starting size; the vector grows if there are more.
    list_.refs_.reserve(expected * 4);
    article_of_id_.reserve(expected + expected / 8);
    // The large columns are filled once, from start to end, and the tables
    // of IDs read at random: huge pages spare a page fault every 4 KB and
    // most TLB misses.
    for (auto* column : {&list_.artnum_, &list_.date_, &list_.bytes_, &list_.lines_}) advise_huge_pages(*column);
    for (auto* column : {&list_.id_, &list_.ref_end_, &list_.subject_, &list_.author_, &list_.refs_, &article_of_id_})
        advise_huge_pages(*column);
    advise_huge_pages(list_.ids_);
}

// Defined here because destroying the unique_ptr members needs the full TextMap, which the header
// only declares.
ArticleList::Builder::~Builder() = default;

std::uint64_t ArticleList::Builder::id_hash(std::string_view id) { return quick_hash::hash(id); }

// Multiplying one of the two hashes keeps the order apart: with a plain XOR, a name equal to its
// address would always give 0, and swapping the two would give the same hash.
std::uint64_t ArticleList::Builder::author_hash(std::string_view from_name, std::string_view from_addr) {
    return quick_hash::hash(from_addr) ^ (quick_hash::hash(from_name) * 0x9E3779B97F4A7C15ull);
}

// Gives the number of an ID, adding it when new. The map, the ID texts and article_of_id_ must
// grow together, since the map's entry number is the position in both vectors. A new ID has no
// article yet; add_prepared fills that in.
std::uint32_t ArticleList::Builder::id_number(std::string_view id, std::uint64_t h) {
    const auto& ids = list_.ids_;
    std::uint32_t n = ids_->find(h, [&](std::uint32_t e) { return text(ids[e]) == id; });
    if (n == NO_ID) {
        n = ids_->insert(h);
        list_.ids_.push_back(list_.chunks_.add(id));
        article_of_id_.push_back(NO_ID);
    }
    return n;
}

void ArticleList::Builder::add(std::int64_t artnum, std::string_view message_id, std::string_view subject,
                               std::string_view from_name, std::string_view from_addr, std::int64_t date,
                               std::int64_t bytes, std::int64_t lines, std::string_view references,
                               std::int64_t flags) {
    // split_ is kept between calls to reuse its memory. Its views point into `references`, which
    // must last until add_split returns.
    split_.clear();
    text::for_each_word(references, [this](std::string_view r) { split_.push_back(r); });
    add_split(artnum, message_id, subject, from_name, from_addr, date, bytes, lines, flags);
}

void ArticleList::Builder::add(const ArticleSummary& a) {
    split_.assign(a.references.begin(), a.references.end());
    // A record's reference may hold white space or be empty; the stored
    // form would split or drop it, and so does this.
    bool plain = true;
    for (std::string_view r : split_) {
        // A byte of 0x80 or more may belong to Unicode white space such as a no-break space, so
        // such a record takes the slower path too. A single reference "a b" then becomes two, as
        // it would when read from stored text.
        if (r.empty() || r.find_first_of(" \t\n\v\f\r") != std::string_view::npos || std::any_of(r.begin(), r.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            plain = false;
            break;
        }
    }
    const std::int64_t flags = a.flag_bits();
    if (!plain) {
        // Must live until the add below returns, because split_ then holds views into it.
        std::string joined;
        for (const std::string& r : a.references) {
            if (!joined.empty()) joined += ' ';
            joined += r;
        }
        add(a.artnum, a.message_id, a.subject, a.from_name, a.from_addr, a.date, a.bytes, a.lines, joined, flags);
        return;
    }
    add_split(a.artnum, a.message_id, a.subject, a.from_name, a.from_addr, a.date, a.bytes, a.lines, flags);
}

void ArticleList::Builder::add(const PreparedArticle& a) { add_prepared(a, true); }

// Only the last reference is loaded ahead, as the earlier ones are mostly matched through the
// parent without a look-up.
void ArticleList::Builder::prefetch(const PreparedArticle& a) const {
    if (!a.message_id.empty()) ids_->prefetch(a.id_hash);
    if (!a.reference_hashes.empty()) ids_->prefetch(a.reference_hashes.back());
}

void ArticleList::Builder::add_split(std::int64_t artnum, std::string_view message_id, std::string_view subject,
                                     std::string_view from_name, std::string_view from_addr, std::int64_t date,
                                     std::int64_t bytes, std::int64_t lines, std::int64_t flags) {
    PreparedArticle a;
    a.message_id = message_id;
    a.subject = subject;
    a.from_name = from_name;
    a.from_addr = from_addr;
    // Only a view of split_, so add_prepared must not change that vector.
    a.references = split_;
    a.artnum = artnum;
    a.date = date;
    a.bytes = bytes;
    a.lines = lines;
    a.flags = flags;
    add_prepared(a, false);
}

// Does the work for each kind of add. The order counts: the own ID is entered first, then the
// references are numbered, and the parent found on the way also serves the subject. With `hashed`
// false, the hash, parent and author hints in the article are not read.
void ArticleList::Builder::add_prepared(const PreparedArticle& a, bool hashed) {
    ArticleList& l = list_;
    // The article's own index; it holds throughout, because artnum_ grows only at the end.
    const auto index = static_cast<std::uint32_t>(l.artnum_.size());
    const std::span<const std::string_view> refs = a.references;
    // A reference matched through the parent below is never hashed; the
    // others are, unless the caller did it already.
    auto ref_number = [&](std::size_t j) {
        return id_number(refs[j], hashed ? a.reference_hashes[j] : quick_hash::hash(refs[j]));
    };

    const std::uint32_t own =
        a.message_id.empty() ? NO_ID : id_number(a.message_id, hashed ? a.id_hash : quick_hash::hash(a.message_id));
    // The first article with an ID keeps it; a later duplicate gets the same ID number but is not
    // found as a parent.
    if (own != NO_ID && article_of_id_[own] == NO_ID) article_of_id_[own] = index;

    // A reply's References are nearly always its parent's followed by the
    // parent's own ID, and its subject the parent's: when the last
    // reference is an article already in the list, its numbers and subject
    // are matched text by text before anything is looked up. Chains trimmed
    // in the middle are matched from their end.
    const std::size_t k = refs.size();
    std::uint32_t parent = NO_ID;
    std::span<const std::uint32_t> known;
    std::uint32_t last = NO_ID;
    if (k > 0) {
        // The caller's parent has the last reference as its Message-ID, so
        // its number is that reference's.
        last = hashed && a.parent < index ? l.id_[a.parent] : ref_number(k - 1);
        parent = article_of_id_[last];
        // An article that names itself as its last reference finds its own index here. It must be
        // left out, as its run of references is not stored yet.
        if (parent != NO_ID && parent != index) known = l.reference_numbers(parent);
    }
    // The caller's matching against the same parent stands for the texts.
    const bool matched = hashed && !known.empty() && a.parent == parent && a.reference_sources.size() + 1 == k;
    // A source is a position in the parent's run, and -1 means that the text has to be looked up.
    // Looking up may add IDs but does not touch refs_, so `known` stays valid.
    for (std::size_t j = 0; matched && j + 1 < k; ++j) {
        const std::int32_t source = a.reference_sources[j];
        numbers_.push_back(source >= 0 ? known[static_cast<std::size_t>(source)] : ref_number(j));
    }
    for (std::size_t j = 0; !matched && j + 1 < k; ++j) {
        std::uint32_t n = NO_ID;
        // Lines both chains up at their ends. If the parent has A B C and the reply A B C D, then
        // j = 0 gives 3 and picks A, and j = 2 gives 1 and picks C.
        const std::size_t from_end = k - 1 - j;  // 1 for the reference before the last
        if (known.size() >= from_end) {
            const std::uint32_t candidate = known[known.size() - from_end];
            if (text(l.ids_[candidate]) == refs[j]) n = candidate;
        }
        // Catches the first reference of a trimmed chain. For a reply with A C D, the match from
        // the end compares A with B and fails, while the parent's first reference is A.
        if (n == NO_ID && j == 0 && !known.empty() && text(l.ids_[known[0]]) == refs[0]) n = known[0];
        if (n == NO_ID) n = ref_number(j);
        numbers_.push_back(n);
    }
    // Appended only now: `known` views the same array.
    l.refs_.insert(l.refs_.end(), numbers_.begin(), numbers_.end());
    numbers_.clear();
    // The last reference is held apart from numbers_ because it was numbered first, to find the
    // parent. It still ends the run.
    if (k > 0) l.refs_.push_back(last);
    l.ref_end_.push_back(static_cast<std::uint32_t>(l.refs_.size()));
    l.id_.push_back(own);

    std::uint32_t subject_number = 0;
    if (!a.subject.empty()) {
        // A subject is shared only with the parent; the same text elsewhere is stored again. The
        // caller's answer counts only if it was worked out against this very parent, otherwise the
        // texts are compared.
        if (parent != NO_ID && parent != index &&
            (hashed && a.parent == parent ? a.subject_as_parent : l.subject(parent) == a.subject)) {
            subject_number = l.subject_[parent];
        } else {
            subject_number = static_cast<std::uint32_t>(l.subjects_.size());
            l.subjects_.push_back(l.chunks_.add(a.subject));
        }
    }
    l.subject_.push_back(subject_number);

    std::uint32_t author = 0;
    // NO_ID is larger than any index, so this one test also covers the case where no such article
    // is known.
    if (hashed && a.same_author_as < index) {
        author = l.author_[a.same_author_as];
    } else if (!a.from_name.empty() || !a.from_addr.empty()) {
        const std::uint64_t h = hashed ? a.author_hash : author_hash(a.from_name, a.from_addr);
        author = authors_->find(h, [&](std::uint32_t e) {
            // Map entries start at 0 but author 0 is the empty one, so entry e is author e + 1:
            // the first author entered gets entry 0 and number 1.
            const Author& who = l.authors_[e + 1];
            return text(who.addr) == a.from_addr && text(who.name) == a.from_name;
        });
        if (author == NO_ID) {
            author = authors_->insert(h) + 1;
            l.authors_.push_back(Author{l.author_chunks_.add(a.from_name), l.author_chunks_.add(a.from_addr)});
        } else {
            ++author;
        }
    }
    l.author_.push_back(author);

    l.artnum_.push_back(a.artnum);
    l.date_.push_back(a.date);
    l.bytes_.push_back(a.bytes);
    l.lines_.push_back(a.lines);
    // Keeps the low six bits, as set_flags does; 65 would be stored as 1.
    l.flags_.push_back(static_cast<std::uint8_t>(a.flags & 63));
}

// Must be the last call on a builder, since adding needs the maps freed here. The list itself
// works without them.
ArticleList ArticleList::Builder::finish() {
    ids_.reset();
    authors_.reset();
    // Swapping with an empty vector frees the memory, while clear would keep it.
    std::vector<std::uint32_t>().swap(article_of_id_);
    return std::move(list_);
}

}  // namespace rv
