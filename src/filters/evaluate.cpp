// The batch evaluator: every filter, bozo-bin entry and notable poster of a
// batch as rules over the answers of text tests gathered per tested text.
//
// Each text an article is tested on (its subject, its "from", name and
// address, its Message-ID, its references, and its numbers as one more) has
// the tests that read it; they are all answered in one visit to the text,
// whose literals are found in one pass, as a row of bits. A rule is then a
// few masks over those rows. Subjects and authors come back again and again
// in a group, and a test's answer depends on the text alone, so the rows of
// the subject and the author are kept per text, with the effects of the
// rules that read nothing else. Rules run cheapest first, one whose effects
// an article already has is passed over, and an article stops being judged
// once the rules left can add nothing.
#include "filters/compiled.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "filters/article_values.h"
#include "filters/ascii_scan.h"
#include "filters/literal_set.h"
#include "filters/pattern_parts.h"

namespace rv {

namespace {

namespace scan = filters::scan;
using filters::Pattern;
using P = filters::PatternParts;
using filters::LiteralSet;

// What the tests read: the four text fields, the author's display name and
// address apart (the bozo bin and the notable posters), and the numbers.
// Rows of the subject and of the author (the next three) are kept per text.
enum Slot : std::uint8_t {
    SubjectSlot,
    FromSlot,
    NameSlot,
    AddressSlot,
    MessageIdSlot,
    ReferencesSlot,
    NumberSlot,
    SlotCount
};
constexpr std::size_t text_slots = NumberSlot;
constexpr unsigned author_reads = 1u << FromSlot | 1u << NameSlot | 1u << AddressSlot;

Slot slot_of(Field field) {
    switch (field) {
        case Field::Subject: return SubjectSlot;
        case Field::From: return FromSlot;
        case Field::MessageId: return MessageIdSlot;
        default: return ReferencesSlot;
    }
}

// One text with what tests may ask of it made on demand: whether it goes
// beyond ASCII (and then whether it is well-formed UTF-8 and holds a
// character whose case ties it to an ASCII letter), and its lowered form:
// ASCII letters lowered, and the capitals of Latin-1 too when every
// character is within Latin-1.
class TextView {
public:
    void reset(std::string_view text) {
        t_ = Pattern::Prepared{};
        t_.text = text;
        flagged_ = lowered_ = latin1_ = false;
    }
    std::string_view text() const { return t_.text; }
    // Only the text itself.
    const Pattern::Prepared& plain() const { return t_; }
    const Pattern::Prepared& flagged() {
        if (!flagged_) set_flags(scan::has_non_ascii(t_.text));
        return t_;
    }
    // The flags and the lowered text.
    const Pattern::Prepared& lowered() {
        if (!lowered_) {
            buffer_.resize(t_.text.size());
            const bool non_ascii = scan::lower_ascii(t_.text, buffer_.data());
            t_.lowered = buffer_;
            lowered_ = true;
            if (!flagged_) set_flags(non_ascii);
            if (t_.non_ascii && t_.valid_utf8) latin1_ = scan::lower_latin1(buffer_.data(), buffer_.size());
        }
        return t_;
    }
    // Whether the text goes beyond ASCII but not beyond Latin-1, and is
    // well-formed; its lowered text is then lowered as Unicode lowers it.
    bool latin1() {
        lowered();
        return latin1_;
    }

private:
    void set_flags(bool non_ascii) {
        t_.non_ascii = non_ascii;
        if (non_ascii) {
            t_.valid_utf8 = text::is_valid_utf8(t_.text);
            t_.ascii_folds = t_.text.find("\xE2\x84\xAA") != std::string_view::npos ||
                             t_.text.find("\xC5\xBF") != std::string_view::npos ||
                             t_.text.find("\xC4\xB0") != std::string_view::npos;
        }
        flagged_ = true;
    }

    Pattern::Prepared t_;
    std::string buffer_;
    bool flagged_ = false;
    bool lowered_ = false;
    bool latin1_ = false;
};

// The tests that read one text, answered together: the literals they look
// for are found in one pass, then each test is answered from them when the
// pattern's shortcuts hold for the text, else by the pattern's own search.
class SlotTests {
public:
    // Adds a test and gives its place in the row.
    std::size_t add(const Pattern& p, bool negate) {
        Test test;
        test.pattern = &p;
        test.negate = negate;
        const bool cs = P::case_sensitive(p);
        // Every bit of the literals, or nothing when the set is full.
        auto all_of = [&](const std::vector<std::string>& literals, bool case_sensitive) -> std::optional<std::uint64_t> {
            std::uint64_t need = 0;
            for (const std::string& l : literals) {
                std::uint64_t bit = literals_.add(l, case_sensitive);
                if (!bit) return std::nullopt;
                need |= bit;
            }
            return need;
        };
        if (P::fast(p) && !P::anchored(p) && P::pieces(p).size() == 1) {
            if (auto need = all_of(P::pieces(p), cs)) {
                test.mode = Mode::Literal;
                test.need = *need;
            }
        } else if (P::fast(p)) {
            auto need = P::anchored(p) ? std::optional<std::uint64_t>(0) : all_of(P::pieces(p), cs);
            if (need) {
                test.mode = Mode::Pieces;
                test.need = *need;
            }
        } else if (!P::glob(p).empty()) {
            // The runs of two characters or more between the "?"s of each run.
            std::vector<std::string> literals;
            for (const std::string& run : P::glob(p)) {
                std::size_t at = 0;
                while (at < run.size()) {
                    std::size_t end = std::min(run.find('?', at), run.size());
                    if (end - at >= 2) literals.push_back(run.substr(at, end - at));
                    at = end + 1;
                }
            }
            if (auto need = all_of(literals, cs)) {
                test.mode = Mode::Glob;
                test.need = *need;
            }
        } else if (!P::atoms(p).empty()) {
            // Atoms are sought in the lowered text whether or not case counts.
            std::vector<std::uint64_t> bits;
            for (const std::string& atom : P::atoms(p)) bits.push_back(literals_.add(atom, false));
            if (std::find(bits.begin(), bits.end(), 0) == bits.end()) {
                test.mode = Mode::Atoms;
                for (std::uint64_t b : bits) test.need |= b;
                if (P::has_atom_table(p)) test.atom_bits = std::move(bits);
            }
        }
        test.flags = test.mode != Mode::Literal && test.mode != Mode::Pieces ? true : P::direct_reads_flags(p);
        // Atoms beyond ASCII serve texts of Latin-1 when they hold only
        // letters whose lowering is the same in Latin-1 and in Unicode.
        test.latin1 = test.mode == Mode::Atoms &&
                      std::all_of(P::atoms(p).begin(), P::atoms(p).end(), [](const std::string& a) { return scan::latin1_atom(a); });
        tests_.push_back(std::move(test));
        return tests_.size() - 1;
    }

    void build() {
        literals_.build();
        words_ = (tests_.size() + 63) / 64;
        lazy_.assign(words_, 0);
        for (std::size_t i = 0; i < tests_.size(); ++i)
            if (tests_[i].mode != Mode::Literal && tests_[i].mode != Mode::Pieces)
                lazy_[i >> 6] |= std::uint64_t{1} << (i & 63);
        // With one word, the one-literal tests are answered by masks: the
        // tests of each literal found are set at once.
        if (words() != 1) return;
        for (std::size_t i = 0; i < tests_.size(); ++i) {
            const Test& t = tests_[i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (t.negate) negated_ |= bit;
            if (lazy_[0] & bit) continue;
            if (t.mode != Mode::Literal) {
                others_ |= bit;
                continue;
            }
            by_literal_[std::countr_zero(t.need)] |= bit;
            if (t.flags) flagged_ |= bit;
        }
        by_literals_ = true;
        split_ = others_ == 0 && flagged_ == 0 && lazy_[0] == 0 && !literals_.any_holds(' ');
    }
    std::size_t words() const { return words_; }
    // A row: the answers (a bit per test, set when it holds), then which of
    // them are known, then the literals found in the text.
    std::size_t row_words() const { return words() ? 2 * words() + 1 : 0; }
    // The tests of a word that may run the engine: answered only when asked.
    std::uint64_t lazy(std::size_t word) const { return lazy_[word]; }
    // Whether every test is answered by the literals found alone, and none
    // holds a space: then a text joined with spaces may be scanned in parts.
    bool split() const { return split_; }

    std::uint64_t find(TextView& text) const {
        if (literals_.empty()) return 0;
        return literals_.find(text.text(), literals_.wants_lowered() ? text.lowered().lowered : std::string_view{});
    }

    // The literals found in a text that ends with one whose literals were
    // `found_after`, behind `head` bytes (see LiteralSet::find_behind).
    std::uint64_t find_behind(TextView& text, std::uint64_t found_after, std::size_t head) const {
        if (literals_.empty()) return 0;
        return literals_.find_behind(text.text(), literals_.lowers() ? text.lowered().lowered : std::string_view{},
                                     found_after, head);
    }

    // Fills a row for the text, answering every test that needs no engine.
    void answer(TextView& text, std::uint64_t* row) const { answer(text, find(text), row); }

    // The same with the literals found in it (when split(), the text is not read).
    void answer(TextView& text, std::uint64_t found, std::uint64_t* row) const {
        const std::size_t n = words();
        row[2 * n] = found;
        if (by_literals_) {
            std::uint64_t held = 0;
            for (std::uint64_t f = found; f; f &= f - 1) held |= by_literal_[std::countr_zero(f)];
            // Literal tests whose shortcut may not hold for a text beyond ASCII.
            std::uint64_t one_by_one = others_;
            if (flagged_ && text.flagged().non_ascii) {
                one_by_one |= flagged_;
                held &= ~flagged_;
            }
            for (; one_by_one; one_by_one &= one_by_one - 1) {
                const std::size_t i = static_cast<std::size_t>(std::countr_zero(one_by_one));
                if (holds(tests_[i], text, found)) held |= one_by_one & -one_by_one;
            }
            row[0] = (held ^ negated_) & ~lazy_[0];
            row[1] = ~lazy_[0];
            return;
        }
        for (std::size_t w = 0; w < n; ++w) {
            std::uint64_t held = 0;
            const std::size_t end = std::min(tests_.size(), (w + 1) * 64);
            for (std::size_t i = w * 64; i < end; ++i)
                if (!(lazy_[w] >> (i & 63) & 1) && holds(tests_[i], text, found) != tests_[i].negate)
                    held |= std::uint64_t{1} << (i & 63);
            row[w] = held;
            row[n + w] = ~lazy_[w];
        }
    }

    // Answers the tests of `missing` in word `w` of the row, for the text the row was filled for.
    void answer_lazy(TextView& text, std::uint64_t* row, std::size_t w, std::uint64_t missing) const {
        const std::size_t n = words();
        for (; missing; missing &= missing - 1) {
            const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(missing));
            if (holds(tests_[i], text, row[2 * n]) != tests_[i].negate) row[w] |= missing & -missing;
            row[n + w] |= missing & -missing;
        }
    }

private:
    // How a test is answered from the literals found in its text, when the
    // pattern's shortcuts hold for the text; else the pattern searches itself.
    enum class Mode : std::uint8_t {
        Literal,  // one literal: found or not
        Pieces,   // the literal pieces must all be found, then in order within a line
        Glob,     // the longer literal runs must all be found, then the runs match
        Atoms,    // an atom must be found, the set found must pass, then the engine
        Search,
    };
    struct Test {
        Mode mode = Mode::Search;
        bool negate = false;
        bool flags = true;  // the shortcut's use depends on the text's flags
        bool latin1 = false;  // Atoms: the atoms also serve texts of Latin-1
        const Pattern* pattern = nullptr;
        std::uint64_t need = 0;                // literal bits, as the mode says
        std::vector<std::uint64_t> atom_bits;  // Atoms with a table: the literal bit of each atom
    };

    static bool holds(const Test& test, TextView& text, std::uint64_t found) {
        const Pattern& p = *test.pattern;
        const bool cs = P::case_sensitive(p);
        switch (test.mode) {
            case Mode::Literal:
                if (!test.flags || P::direct(p, text.flagged())) return (found & test.need) != 0;
                break;
            case Mode::Pieces:
                if (!test.flags || P::direct(p, text.flagged()))
                    return (found & test.need) == test.need && P::fast_search(p, cs ? text.plain() : text.lowered());
                break;
            case Mode::Glob:
                if (!text.flagged().non_ascii)
                    return (found & test.need) == test.need && P::glob_search(p, cs ? text.plain() : text.lowered());
                break;
            case Mode::Atoms:
                if (P::direct(p, text.flagged()) || (test.latin1 && text.latin1())) {
                    if (!(found & test.need)) return false;
                    std::size_t set = 1;
                    if (!test.atom_bits.empty()) {
                        set = 0;
                        for (std::size_t i = 0; i < test.atom_bits.size(); ++i)
                            if (found & test.atom_bits[i]) set |= std::size_t{1} << i;
                    }
                    return P::atoms_pass(p, set) && P::engine_search(p, text.plain());
                }
                break;
            case Mode::Search: break;
        }
        return p.search(text.lowered());
    }

    LiteralSet literals_;
    std::vector<Test> tests_;
    std::vector<std::uint64_t> lazy_;  // per word of the row
    std::size_t words_ = 0;
    // With one word: the one-literal tests by the bit of their literal, those
    // of them whose shortcut reads the text's flags, the other tests answered
    // at once, and the negated tests.
    bool by_literals_ = false;
    std::array<std::uint64_t, 64> by_literal_{};
    std::uint64_t flagged_ = 0, others_ = 0, negated_ = 0;
    bool split_ = false;
};

// The rows of texts seen lately in a batch, by text: a direct-mapped table
// of a key of one or two texts (the subject; the display name and address),
// its row and the effects of the rules that read nothing else.
class KeptRows {
public:
    void reset(std::size_t articles, std::size_t words) {
        std::size_t size = 16;
        while (size < articles && size < 4096) size *= 2;
        entries_.assign(size, Entry{});
        words_ = words;
        rows_.assign(size * words, 0);
    }

    struct Entry {
        std::uint64_t hash = 0;
        std::string_view first, second;
        std::uint32_t effects = 0;
        std::uint8_t tag = 0;
        bool used = false;
    };

    // The entry of the key; `fresh` when it was not kept (its row is then to
    // be filled). A tag tells keys of equal texts apart.
    Entry& find(std::uint64_t hash, std::string_view first, std::string_view second, std::uint8_t tag, bool& fresh,
                std::uint64_t*& row) {
        const std::size_t at = hash & (entries_.size() - 1);
        Entry& e = entries_[at];
        row = rows_.data() + at * words_;
        fresh = !(e.used && e.hash == hash && e.tag == tag && same(e.first, first) && same(e.second, second));
        if (fresh) e = Entry{hash, first, second, 0, tag, true};
        return e;
    }

    // The row kept for a key of one text, or nothing.
    const std::uint64_t* kept(std::uint64_t hash, std::string_view first, std::uint8_t tag) const {
        const std::size_t at = hash & (entries_.size() - 1);
        const Entry& e = entries_[at];
        if (e.used && e.hash == hash && e.tag == tag && e.second.empty() && same(e.first, first))
            return rows_.data() + at * words_;
        return nullptr;
    }

private:
    // Equal texts; short ones, as most are, compared a word at a time.
    [[gnu::always_inline]] static bool same(std::string_view a, std::string_view b) {
        const std::size_t n = a.size();
        if (n != b.size()) return false;
        if (n >= 8 && n <= 32) {
            const char *p = a.data(), *q = b.data();
            std::uint64_t diff = (scan::load8(p) ^ scan::load8(q)) | (scan::load8(p + n - 8) ^ scan::load8(q + n - 8));
            if (n > 16) diff |= (scan::load8(p + 8) ^ scan::load8(q + 8)) | (scan::load8(p + n - 16) ^ scan::load8(q + n - 16));
            return diff == 0;
        }
        return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
    }

    std::vector<Entry> entries_;
    std::vector<std::uint64_t> rows_;
    std::size_t words_ = 0;
};

// The thread marks of a batch: what whole-thread matches ask for the replies
// below an article (hide, mark_read, highlight, interesting and bozo of a
// FilterVerdict), by the article's Message-ID. Marks of one Message-ID add up.
// Looked up once per reference of every article, so the table is flat: the
// full hash sits beside each slot and the Message-ID is compared only when
// the hashes are equal.
class MarkTable {
public:
    void add(std::string_view id, const FilterVerdict& flags) { marks_.push_back({id, flags}); }
    bool empty() const { return marks_.empty(); }

    // Builds the table once all marks are in, merging marks of one Message-ID.
    void index() {
        std::size_t size = 16;
        while (size < marks_.size() * 2) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, Slot{});
        // A bit per slot-sized bucket, eight per mark, answers most lookups of
        // unmarked Message-IDs from a small, cache-resident array.
        filter_mask_ = size * 4 - 1;
        filter_.assign((filter_mask_ + 1) / 64, 0);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            std::uint64_t h = hash(marks_[i].id);
            std::uint64_t f = (h >> 32) & filter_mask_;
            filter_[f >> 6] |= std::uint64_t{1} << (f & 63);
            std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
            for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
                Slot& slot = slots_[at];
                if (slot.mark == 0) {
                    marks_[kept] = marks_[i];
                    slot = Slot{tag, static_cast<std::uint32_t>(++kept)};
                    break;
                }
                Entry& e = marks_[slot.mark - 1];
                if (slot.tag == tag && e.id == marks_[i].id) {
                    const FilterVerdict& m = marks_[i].flags;
                    e.flags.hide |= m.hide;
                    e.flags.mark_read |= m.mark_read;
                    e.flags.highlight |= m.highlight;
                    e.flags.interesting |= m.interesting;
                    e.flags.bozo |= m.bozo;
                    break;
                }
            }
        }
        marks_.resize(kept);
    }

    // The marks of a Message-ID of hash h (hash()); the Message-ID itself is
    // asked for only when a mark's hash is equal.
    template <class Id>
    const FilterVerdict* find(std::uint64_t h, const Id& id) const {
        std::uint64_t f = (h >> 32) & filter_mask_;
        if (!(filter_[f >> 6] & (std::uint64_t{1} << (f & 63)))) return nullptr;
        std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.mark == 0) return nullptr;
            if (slot.tag == tag && marks_[slot.mark - 1].id == id()) return &marks_[slot.mark - 1].flags;
        }
    }

    static std::uint64_t hash(std::string_view id) { return filters::scan::hash_text(id); }

private:
    struct Entry {
        std::string_view id;
        FilterVerdict flags;
    };
    struct Slot {
        std::uint32_t tag = 0;   // the hash's upper half
        std::uint32_t mark = 0;  // index + 1 into marks_; 0 for a free slot
    };
    std::vector<Entry> marks_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<std::uint64_t> filter_;
    std::uint64_t filter_mask_ = 0;
};

// Verdict bits as the evaluator keeps them; what whole-thread matches pass on
// to replies sits above them, shifted by thread_shift.
enum : std::uint32_t {
    hide_bit = 1,
    mark_read_bit = 2,
    highlight_bit = 4,
    interesting_bit = 8,
    bozo_bit = 16,
    notable_bit = 32,
};
constexpr unsigned thread_shift = 8;

std::uint32_t bit_of(Action action) {
    switch (action) {
        case Action::Hide: return hide_bit;
        case Action::MarkRead: return mark_read_bit;
        case Action::Highlight: return highlight_bit;
        case Action::Interesting: return interesting_bit;
    }
    return 0;
}

FilterVerdict verdict_of(std::uint32_t bits) {
    return FilterVerdict{(bits & hide_bit) != 0,     (bits & mark_read_bit) != 0, (bits & highlight_bit) != 0,
                         (bits & interesting_bit) != 0, (bits & bozo_bit) != 0,    (bits & notable_bit) != 0};
}

// The filters, bozo-bin entries and notable posters of a batch as rules over
// the rows of the slots, and the judging of one article after another.
class Judge {
public:
    Judge(const CompiledFilters& compiled, std::size_t articles) : now_(compiled.now) {
        for (const CompiledFilter& f : compiled.filters) {
            std::vector<Place> places;
            bool never = false;
            for (const ConditionTest& c : f.conditions) {
                if (const auto* t = std::get_if<ConditionTest::Text>(&c.kind)) {
                    const Slot slot = slot_of(t->field);
                    places.push_back({slot, slots_[slot].add(t->pattern, t->negate)});
                } else if (const auto* n = std::get_if<ConditionTest::Number>(&c.kind)) {
                    places.push_back({NumberSlot, numbers_.size()});
                    numbers_.push_back(number_test(*n));
                } else {
                    never = true;
                }
            }
            // A condition that never holds fails an "all" filter; an "any"
            // filter may still match by its others.
            if ((never && f.all) || places.empty()) continue;
            const std::uint32_t effect = bit_of(f.action) | (f.whole_thread ? bit_of(f.action) << thread_shift : 0);
            add(f.all, effect, places);
        }
        for (const AuthorMatcher& b : compiled.bozos) {
            const std::uint32_t bits = bozo_bit | (b.action == BozoAction::Hide ? hide_bit : mark_read_bit);
            add(true, bits | (b.whole_thread ? bits << thread_shift : 0), author_places(b));
        }
        for (const AuthorMatcher& n : compiled.notables) add(true, notable_bit, author_places(n));

        for (SlotTests& s : slots_) s.build();
        number_words_ = (numbers_.size() + 63) / 64;
        std::size_t author_words = 0;
        for (Slot s : {FromSlot, NameSlot, AddressSlot}) {
            author_at_[s] = author_words;
            author_words += slots_[s].row_words();
        }
        subjects_.reset(articles, slots_[SubjectSlot].row_words());
        std::size_t kept_references = 16;
        while (kept_references < articles && kept_references < 4096) kept_references *= 2;
        references_.assign(kept_references, KeptReference{});
        authors_.reset(articles, author_words);
        for (Slot s : {MessageIdSlot, ReferencesSlot}) own_[s].assign(slots_[s].row_words(), 0);
        for (RuleSet* set : {&subject_rules_, &author_rules_, &rules_})
            for (Rule& rule : set->rules)
                for (Term& t : rule.terms)
                    if (t.slot != NumberSlot) {
                        t.lazy = t.mask & slots_[t.slot].lazy(t.word);
                        rule.lazy |= t.lazy != 0;
                    }
        for (const Rule& rule : rules_.rules)
            for (const Term& t : rule.terms)
                reads_ |= 1u << t.slot;
        own_[NumberSlot].assign(number_words_, 0);
        age_tests_.assign(number_words_, 0);
        negated_numbers_.assign(number_words_, 0);
        for (std::size_t i = 0; i < numbers_.size(); ++i)
            if (numbers_[i].negate) negated_numbers_[i >> 6] |= std::uint64_t{1} << (i & 63);
        for (std::size_t i = 0; i < numbers_.size(); ++i)
            if (numbers_[i].value == 3) age_tests_[i >> 6] |= std::uint64_t{1} << (i & 63);
        for (RuleSet* set : {&subject_rules_, &author_rules_, &rules_}) set->build();
    }

    // Whether some rule's effects reach the replies of a match.
    bool passes_on() const { return passes_on_; }

    // The verdict bits of one article, with the hashes of its references
    // (scan::hash_text) when they are at hand.
    std::uint32_t judge(const FilterInput& a, const std::uint64_t* reference_hashes) {
        article_ = &a;
        reference_hashes_ = reference_hashes;
        ready_ = 0;
        viewed_ = 0;
        std::uint32_t bits = 0;
        if (!subject_rules_.empty()) bits |= subject_row();
        if (!author_rules_.empty()) bits |= author_rows();
        // Every text the rules read is visited once, up front; then a rule
        // is a few masks, unless it may run the engine.
        if (reads_ >> NumberSlot & 1) own_row<NumberSlot>();
        if (reads_ >> MessageIdSlot & 1) own_row<MessageIdSlot>();
        if (reads_ >> ReferencesSlot & 1) own_row<ReferencesSlot>();
        if (reads_ & author_reads & ~ready_) author_rows();
        if ((reads_ & ~ready_) >> SubjectSlot & 1) subject_row();
        return run(rules_, bits);
    }

private:
    struct Place {
        Slot slot;
        std::size_t index;  // in the slot's row
    };
    struct Term {
        Slot slot = SubjectSlot;
        std::uint32_t word = 0;
        std::uint64_t mask = 0;
        std::uint64_t lazy = 0;  // the tests of the mask answered only when asked
    };
    // The rules of one test that read one word of a slot's row: the tests'
    // bits and the effects of each.
    struct Single {
        Slot slot = SubjectSlot;
        std::uint32_t word = 0;
        std::uint64_t mask = 0;
        std::array<std::uint32_t, 64> effects{};
    };
    // A number test as a range of values, maybe negated: every op is one.
    struct NumberTest {
        unsigned value = 0;  // which of the article's numbers
        std::uint64_t low = 0, span = 0;
        bool negate = false;
    };
    struct Rule {
        bool all = true;
        std::uint32_t effect = 0;
        std::vector<Term> terms;  // cheapest slot first
        int cost = 0;
        bool lazy = false;  // a test of it may run the engine
    };
    struct RuleSet {
        std::vector<Rule> rules;
        std::vector<Single> singles;      // rules of one test, taken out of rules
        std::vector<std::uint32_t> later;  // effects of the rules from each one on

        bool empty() const { return rules.empty() && singles.empty(); }

        void build() {
            // Rules of one test that needs no engine, the most common kind,
            // are answered all at once: each answer that holds gives its effects.
            std::erase_if(rules, [&](const Rule& rule) {
                if (rule.lazy || rule.terms.size() != 1 || std::popcount(rule.terms[0].mask) != 1) return false;
                const Term& t = rule.terms[0];
                auto single = std::find_if(singles.begin(), singles.end(),
                                           [&](const Single& s) { return s.slot == t.slot && s.word == t.word; });
                if (single == singles.end()) single = singles.insert(singles.end(), Single{t.slot, t.word});
                single->mask |= t.mask;
                single->effects[static_cast<std::size_t>(std::countr_zero(t.mask))] |= rule.effect;
                return true;
            });
            // Cheapest first; what the rules from each one on can still add.
            std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.cost < b.cost; });
            later.assign(rules.size() + 1, 0);
            for (std::size_t i = rules.size(); i-- > 0;) later[i] = later[i + 1] | rules[i].effect;
        }
    };

    NumberTest number_test(const ConditionTest::Number& n) {
        NumberTest t;
        switch (n.field) {
            case Field::Lines: t.value = 0; break;
            case Field::Bytes: t.value = 1; break;
            case Field::Number: t.value = 2; break;
            default:
                t.value = 3;
                ages_ = true;
                break;
        }
        constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
        constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
        std::int64_t low = n.value, high = n.value;
        switch (n.op) {
            case Op::NotContains:
            case Op::IsNot: t.negate = true; break;
            case Op::Less:  // not at least the value
                high = highest;
                t.negate = true;
                break;
            case Op::Greater:  // not at most the value
                low = lowest;
                t.negate = true;
                break;
            default: break;
        }
        t.low = static_cast<std::uint64_t>(low);
        t.span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
        return t;
    }

    // What reading a slot costs an article, roughly: numbers are at hand,
    // the kept rows of subject and author mostly are, the rest is scanned.
    static int cost_of(Slot slot) {
        static constexpr int costs[SlotCount] = {2, 3, 3, 3, 4, 5, 1};
        return costs[slot];
    }

    std::vector<Place> author_places(const AuthorMatcher& m) {
        std::vector<Place> places;
        if (m.name) places.push_back({NameSlot, slots_[NameSlot].add(*m.name, false)});
        if (m.address) places.push_back({AddressSlot, slots_[AddressSlot].add(*m.address, false)});
        return places;
    }

    void add(bool all, std::uint32_t effect, const std::vector<Place>& places) {
        passes_on_ |= (effect >> thread_shift) != 0;
        Rule rule;
        rule.all = all;
        rule.effect = effect;
        bool subject = true, author = true;
        for (const Place& p : places) {
            const auto word = static_cast<std::uint32_t>(p.index >> 6);
            const std::uint64_t bit = std::uint64_t{1} << (p.index & 63);
            auto same = std::find_if(rule.terms.begin(), rule.terms.end(),
                                     [&](const Term& t) { return t.slot == p.slot && t.word == word; });
            if (same != rule.terms.end()) {
                same->mask |= bit;
                continue;
            }
            rule.terms.push_back({p.slot, word, bit});
            rule.cost += cost_of(p.slot);
            subject &= p.slot == SubjectSlot;
            author &= p.slot == FromSlot || p.slot == NameSlot || p.slot == AddressSlot;
        }
        std::stable_sort(rule.terms.begin(), rule.terms.end(),
                         [](const Term& a, const Term& b) { return cost_of(a.slot) < cost_of(b.slot); });
        (subject ? subject_rules_ : author ? author_rules_ : rules_).rules.push_back(std::move(rule));
    }

    // A rule none of whose tests may run the engine, with its rows ready.
    bool masks_hold(const Rule& rule) const {
        bool all = true, any = false;
        for (const Term& t : rule.terms) {
            const std::uint64_t w = rows_[t.slot][t.word];
            all &= (w & t.mask) == t.mask;
            any |= (w & t.mask) != 0;
        }
        return rule.all ? all : any;
    }

    bool matches(const Rule& rule) {
        for (const Term& t : rule.terms) {
            std::uint64_t* r = row(t.slot);
            if (t.lazy) {
                const std::size_t n = slots_[t.slot].words();
                if (const std::uint64_t missing = t.lazy & ~r[n + t.word])
                    slots_[t.slot].answer_lazy(view(t.slot), r, t.word, missing);
            }
            const std::uint64_t w = r[t.word];
            const bool held = rule.all ? (w & t.mask) == t.mask : (w & t.mask) != 0;
            if (held != rule.all) return !rule.all;
        }
        return rule.all;
    }

    // Runs a set of rules over an article that has `bits`, with the rows of
    // the slots its rules read without the engine ready.
    std::uint32_t run(const RuleSet& set, std::uint32_t bits) {
        for (const Single& single : set.singles)
            for (std::uint64_t m = rows_[single.slot][single.word] & single.mask; m; m &= m - 1)
                bits |= single.effects[static_cast<std::size_t>(std::countr_zero(m))];
        for (std::size_t i = 0; i < set.rules.size(); ++i) {
            if ((bits & set.later[i]) == set.later[i]) break;
            const Rule& rule = set.rules[i];
            if (rule.lazy) {
                if ((bits & rule.effect) != rule.effect && matches(rule)) bits |= rule.effect;
            } else {
                bits |= rule.effect & (0u - static_cast<std::uint32_t>(masks_hold(rule)));
            }
        }
        return bits;
    }

    std::uint64_t* row(Slot slot) {
        if (!(ready_ >> slot & 1)) {
            switch (slot) {
                case SubjectSlot: subject_row(); break;
                case FromSlot:
                case NameSlot:
                case AddressSlot: author_rows(); break;
                case MessageIdSlot: own_row<MessageIdSlot>(); break;
                case ReferencesSlot: own_row<ReferencesSlot>(); break;
                default: own_row<NumberSlot>(); break;
            }
        }
        return rows_[slot];
    }

    // The subject's row, kept per subject; gives the effects of the rules
    // that read only the subject.
    //
    // A reply's subject is mostly its thread's with "Re: " before it, so a
    // subject is kept by what follows that head, tagged with whether it has
    // it; the literals of a reply's subject are then those of the subject
    // it follows, when that is kept, and those that begin in the head.
    std::uint32_t subject_row() {
        const std::string_view subject = article_->subject;
        const bool reply = subject.size() >= reply_head.size() && std::memcmp(subject.data(), reply_head.data(), 4) == 0;
        const std::string_view base = reply ? subject.substr(reply_head.size()) : subject;
        const std::uint64_t base_hash = scan::hash_text(base);
        const std::uint64_t hash = reply ? base_hash ^ reply_salt : base_hash;
        bool fresh = false;
        std::uint64_t* row = nullptr;
        KeptRows::Entry& e = subjects_.find(hash, base, {}, reply, fresh, row);
        rows_[SubjectSlot] = row;
        ready_ |= 1u << SubjectSlot;
        if (fresh) {
            const SlotTests& tests = slots_[SubjectSlot];
            TextView& v = view(SubjectSlot);
            const std::uint64_t* base_row = reply && tests.words() ? subjects_.kept(base_hash, base, false) : nullptr;
            tests.answer(v, base_row ? tests.find_behind(v, base_row[2 * tests.words()], reply_head.size()) : tests.find(v),
                         row);
            e.effects = run(subject_rules_, 0);
        }
        return e.effects;
    }
    static constexpr std::string_view reply_head = "Re: ";
    // Sets a reply's subject apart from the subject it follows; odd, so
    // that the two are kept in different places of the table.
    static constexpr std::uint64_t reply_salt = 0x5BD1E9955BD1E995ULL;

    // The rows of "from", the display name and the address, kept per
    // author; gives the effects of the rules that read only those.
    std::uint32_t author_rows() {
        const std::string_view name = article_->from_name, address = article_->from_addr;
        const std::uint64_t h = scan::hash_texts(name, address);
        bool fresh = false;
        std::uint64_t* row = nullptr;
        KeptRows::Entry& e = authors_.find(h, name, address, 0, fresh, row);
        for (Slot s : {FromSlot, NameSlot, AddressSlot}) rows_[s] = row + author_at_[s];
        ready_ |= 1u << FromSlot | 1u << NameSlot | 1u << AddressSlot;
        if (fresh) {
            for (Slot s : {FromSlot, NameSlot, AddressSlot})
                if (slots_[s].words()) slots_[s].answer(view(s), row + author_at_[s]);
            e.effects = run(author_rules_, 0);
        }
        return e.effects;
    }

    // The row of a slot each article has its own text or numbers for.
    template <Slot slot>
    void own_row() {
        std::uint64_t* row = own_[slot].data();
        rows_[slot] = row;
        ready_ |= 1u << slot;
        const FilterInput& a = *article_;
        if constexpr (slot == NumberSlot) {
            // Each test a range of one of the numbers, maybe negated; an age
            // unknown holds for none of its tests.
            const std::uint64_t values[4] = {static_cast<std::uint64_t>(a.lines), static_cast<std::uint64_t>(a.bytes),
                                             static_cast<std::uint64_t>(a.artnum), ages_ ? age_of(a) : 0};
            const bool age_unknown = ages_ && a.date == 0;
            for (std::size_t w = 0; w < number_words_; ++w) {
                const std::size_t end = std::min(numbers_.size(), (w + 1) * 64);
                std::uint64_t held = 0;
                for (std::size_t i = w * 64; i < end; ++i) {
                    const NumberTest& n = numbers_[i];
                    held |= static_cast<std::uint64_t>(values[n.value] - n.low <= n.span) << (i & 63);
                }
                held ^= negated_numbers_[w];
                row[w] = age_unknown ? held & ~age_tests_[w] : held;
            }
            return;
        }
        const SlotTests& tests = slots_[slot];
        TextView& v = views_[slot];
        if constexpr (slot == ReferencesSlot) {
            if (tests.split()) {
                // Each reference on its own rather than all of them joined,
                // and the literals found in it kept for the next replies.
                std::uint64_t found = 0;
                for (std::size_t k = 0; k < a.references.size(); ++k) {
                    const std::string_view ref = a.references[k];
                    const std::uint64_t h = reference_hashes_ ? reference_hashes_[k] : scan::hash_text(ref);
                    KeptReference& e = references_[h & (references_.size() - 1)];
                    if (!(e.used && e.hash == h && e.text == ref)) {
                        v.reset(ref);
                        e = KeptReference{h, ref, tests.find(v), true};
                    }
                    found |= e.found;
                }
                // Every test is answered by the literals found: the text is not read.
                tests.answer(v, found, row);
                return;
            }
            v.reset(filters::references_text(a, buffers_[slot]));
        } else {
            v.reset(a.message_id);
        }
        viewed_ |= 1u << slot;
        tests.answer(v, row);
    }

    // The age in whole days of an article with a date.
    std::uint64_t age_of(const FilterInput& a) const {
        const auto age = filters::number_of(Field::Age, a, now_);
        return age ? static_cast<std::uint64_t>(*age) : 0;
    }

    // The article's text of a slot.
    TextView& view(Slot slot) {
        TextView& v = views_[slot];
        if (!(viewed_ >> slot & 1)) {
            const FilterInput& a = *article_;
            switch (slot) {
                case SubjectSlot: v.reset(a.subject); break;
                case FromSlot: v.reset(filters::from_text(a, buffers_[slot])); break;
                case NameSlot: v.reset(a.from_name); break;
                case AddressSlot: v.reset(a.from_addr); break;
                case MessageIdSlot: v.reset(a.message_id); break;
                default: v.reset(filters::references_text(a, buffers_[slot])); break;
            }
            viewed_ |= 1u << slot;
        }
        return v;
    }

    std::int64_t now_;
    SlotTests slots_[text_slots];
    std::vector<NumberTest> numbers_;
    bool ages_ = false;        // a number test reads the age
    std::vector<std::uint64_t> age_tests_;  // bit per number test of the age, by word
    std::vector<std::uint64_t> negated_numbers_;  // bit per negated number test, by word
    unsigned reads_ = 0;       // bit per slot the rules that read more than the subject or author read
    std::size_t number_words_ = 0;
    // Rules that read only the subject, only the author, and the rest.
    RuleSet subject_rules_, author_rules_, rules_;
    bool passes_on_ = false;
    KeptRows subjects_, authors_;
    // The literals found in references seen lately, by hash: the replies of
    // a thread name the same few articles.
    struct KeptReference {
        std::uint64_t hash = 0;
        std::string_view text;
        std::uint64_t found = 0;
        bool used = false;
    };
    std::vector<KeptReference> references_;
    const std::uint64_t* reference_hashes_ = nullptr;  // of the article judged, or none
    std::size_t author_at_[SlotCount] = {};  // where a slot's row starts in the author's
    std::vector<std::uint64_t> own_[SlotCount];
    std::uint64_t* rows_[SlotCount] = {};
    unsigned ready_ = 0;  // bit per slot whose row is in rows_
    const FilterInput* article_ = nullptr;
    TextView views_[text_slots];
    unsigned viewed_ = 0;  // bit per slot whose view holds the article's text
    std::string buffers_[text_slots];
};

}  // namespace

std::vector<FilterVerdict> CompiledFilters::evaluate(std::span<const FilterInput> articles) const {
    std::vector<FilterVerdict> verdicts(articles.size());
    if (filters.empty() && bozos.empty() && notables.empty()) return verdicts;

    MarkTable marks;
    Judge judge(*this, articles.size());
    const bool passes_on = judge.passes_on();
    std::vector<std::uint64_t> reference_hashes;
    if (passes_on) reference_hashes.reserve(articles.size() * 2);

    // The texts of an article are stored apart from the list; asking for
    // those a few articles ahead hides most of the wait for them.
    constexpr std::size_t ahead = 4;
    auto fetch = [](std::string_view text) { __builtin_prefetch(text.data()); };
    for (std::size_t i = 0; i < articles.size(); ++i) {
        if (i + ahead < articles.size()) {
            const FilterInput& next = articles[i + ahead];
            fetch(next.subject);
            fetch(next.from_name);
            fetch(next.from_addr);
            fetch(next.message_id);
            if (!next.references.empty()) __builtin_prefetch(next.references.data());
        }
        const FilterInput& a = articles[i];
        // The references are hashed for the marks while their texts are at
        // hand, not read again once all marks are known; the judge keeps
        // what it finds in them by the same hashes.
        const std::size_t first_hash = reference_hashes.size();
        if (passes_on)
            for (std::size_t k = 0; k < a.references.size(); ++k)
                reference_hashes.push_back(MarkTable::hash(a.references[k]));
        const std::uint32_t bits = judge.judge(a, passes_on ? reference_hashes.data() + first_hash : nullptr);
        verdicts[i] = verdict_of(bits);
        if (bits >> thread_shift) marks.add(a.message_id, verdict_of(bits >> thread_shift));
    }

    if (marks.empty()) return verdicts;
    marks.index();
    std::size_t next_hash = 0;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        FilterVerdict& v = verdicts[i];
        const ReferenceTexts& refs = articles[i].references;
        for (std::size_t k = 0; k < refs.size(); ++k) {
            const FilterVerdict* m =
                marks.find(reference_hashes[next_hash++], [&] { return refs[k]; });
            if (!m) continue;
            v.hide |= m->hide;
            v.mark_read |= m->mark_read;
            v.highlight |= m->highlight;
            v.interesting |= m->interesting;
            v.bozo |= m->bozo;
        }
    }
    return verdicts;
}

}  // namespace rv
