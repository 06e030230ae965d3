#include "filters/compiled.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/text.h"
#include "filters/article_values.h"
#include "filters/ascii_scan.h"
#include "filters/pattern_parts.h"

namespace rv {

using filters::number_of;
using filters::compare;

namespace {

enum Slot { SubjectSlot, FromSlot, MessageIdSlot, ReferencesSlot, NameSlot, AddressSlot, SlotCount };

// The literals that the tests of one slot look for. Many are found in one
// pass over the text, where a table of the byte pairs they begin with gives
// the only places worth comparing; a few are each searched on their own,
// which the C library does faster than any pass of ours.
class LiteralSet {
public:
    static constexpr std::size_t most = 64;

    // The bit of a literal (lowered when case does not count), or 0 when the
    // set is full. Literals have at least one byte.
    std::uint64_t add(std::string_view literal, bool case_sensitive) {
        for (std::size_t i = 0; i < literals_.size(); ++i)
            if (literals_[i].text == literal && literals_[i].case_sensitive == case_sensitive) return bit(i);
        if (literals_.size() == most) return 0;
        literals_.push_back({std::string(literal), case_sensitive});
        return bit(literals_.size() - 1);
    }

    bool empty() const { return literals_.empty(); }
    // Whether find() reads the lowered text (known once built).
    bool wants_lowered() const { return wants_lowered_; }

    // Fills the table once all literals are in. With a literal whose case
    // does not count, the lowered text is scanned, and literals whose case
    // counts are then compared with the text itself at the places found.
    void build() {
        lowered_ = std::any_of(literals_.begin(), literals_.end(), [](const Literal& l) { return !l.case_sensitive; });
        one_pass_ = literals_.size() > each_at_most;
        wants_lowered_ = one_pass_ && lowered_;
        for (std::size_t i = 0; i < literals_.size(); ++i) {
            Literal& l = literals_[i];
            l.anchor = anchor_of(l);
            if (!one_pass_ && !l.case_sensitive && l.anchor == npos) wants_lowered_ = true;
            // Read as load8() reads the text, so the comparison needs no byte order.
            char head[8] = {}, mask[8] = {};
            const std::size_t size = std::min<std::size_t>(l.text.size(), 8);
            std::memcpy(head, l.text.data(), size);
            std::memset(mask, 0xFF, size);
            l.head = load8(head);
            l.head_mask = load8(mask);
            if (l.text.size() == 1) {
                singles_ |= bit(i);
                continue;
            }
            auto byte = [&](char c) { return static_cast<unsigned char>(lowered_ ? text::ascii_lower(c) : c); };
            pairs_[key(byte(l.text[0]), byte(l.text[1]))] |= bit(i);
            paired_ |= bit(i);
        }
    }

    // The bits of the literals found in a text (`lowered` when wants_lowered()).
    std::uint64_t find(std::string_view text, std::string_view lowered) const {
        std::uint64_t found = 0;
        if (!one_pass_) {
            for (std::size_t k = 0; k < literals_.size(); ++k) {
                const Literal& l = literals_[k];
                bool hit = l.case_sensitive      ? text.find(l.text) != npos
                           : l.anchor == npos ? lowered.find(l.text) != npos
                                              : l.found_by_anchor(text);
                if (hit) found |= bit(k);
            }
            return found;
        }
        const std::string_view scanned = lowered_ ? lowered : text;
        const auto* s = reinterpret_cast<const unsigned char*>(scanned.data());
        const std::size_t n = scanned.size();
        std::uint64_t left = paired_;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            std::uint64_t candidates = pairs_[key(s[i], s[i + 1])] & left;
            while (candidates) {
                std::size_t k = static_cast<std::size_t>(std::countr_zero(candidates));
                candidates &= candidates - 1;
                const Literal& l = literals_[k];
                if (l.occurs_at((l.case_sensitive ? text : lowered).data(), i, n)) {
                    found |= bit(k);
                    left &= ~bit(k);
                }
            }
        }
        for (std::uint64_t rest = singles_; rest; rest &= rest - 1) {
            const Literal& l = literals_[static_cast<std::size_t>(std::countr_zero(rest))];
            if ((l.case_sensitive ? text : lowered).find(l.text[0]) != std::string_view::npos) found |= rest & -rest;
        }
        return found;
    }

private:
    // Up to this many literals are searched one by one.
    static constexpr std::size_t each_at_most = 3;

    static constexpr std::size_t npos = std::string_view::npos;

    struct Literal {
        std::string text;
        bool case_sensitive = false;
        // The first eight bytes (fewer when shorter) as a word, and the mask of those bytes.
        std::uint64_t head = 0;
        std::uint64_t head_mask = 0;
        // A byte that is no ASCII letter, so case does not change it, or npos.
        std::size_t anchor = npos;

        // Whether the literal, whose case does not count, is in the text: the
        // anchor byte is sought, then the rest compared without case.
        bool found_by_anchor(std::string_view t) const {
            const std::size_t n = t.size();
            for (std::size_t from = anchor; from < n;) {
                const void* hit = std::memchr(t.data() + from, text[anchor], n - from);
                if (!hit) return false;
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
                const std::size_t start = at - anchor;
                if (start + text.size() <= n) {
                    std::size_t i = 0;
                    while (i < text.size() && text::ascii_lower(t[start + i]) == text[i]) ++i;
                    if (i == text.size()) return true;
                }
                from = at + 1;
            }
            return false;
        }

        // Whether the literal stands at place i of a text of n bytes.
        bool occurs_at(const char* t, std::size_t i, std::size_t n) const {
            if (i + text.size() > n) return false;
            if (i + 8 <= n) {
                if ((load8(t + i) & head_mask) != head) return false;
                return text.size() <= 8 || std::memcmp(t + i + 8, text.data() + 8, text.size() - 8) == 0;
            }
            return std::memcmp(t + i, text.data(), text.size()) == 0;
        }
    };
    static std::uint64_t bit(std::size_t i) { return std::uint64_t{1} << i; }
    static std::size_t key(unsigned a, unsigned b) { return (a * 131u + b) & 255u; }

    // The literal's byte best sought by itself: no letter, and rather one
    // that is rare in headers than a space, a dot, a dash or a digit.
    static std::size_t anchor_of(const Literal& l) {
        std::size_t any = npos;
        for (std::size_t i = 0; i < l.text.size(); ++i) {
            char c = l.text[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
            if (std::string_view(" .-0123456789").find(c) == npos) return i;
            if (any == npos) any = i;
        }
        return any;
    }
    static std::uint64_t load8(const char* p) { return filters::scan::load8(p); }

    std::vector<Literal> literals_;
    std::array<std::uint64_t, 256> pairs_{};  // literals of two bytes or more, by their first two
    std::uint64_t paired_ = 0;                // the literals in pairs_
    std::uint64_t singles_ = 0;               // literals of one byte
    bool lowered_ = false;  // the one pass reads the lowered text
    bool one_pass_ = false;
    bool wants_lowered_ = false;
};

// The texts of one article, formed, lowered and scanned for literals at most
// once for all the tests that read them.
class ArticleTexts {
public:
    struct TextSlot {
        std::string_view text;
        std::string own;
        std::string lowered;
        filters::Pattern::Prepared prepared;
        std::uint64_t found = 0;  // the bits of the slot's literals found in it
    };

    // What the tests of a slot gave for one text, a bit per test, and the
    // verdict bits of the rules that read nothing else.
    struct Answers {
        std::uint64_t known = 0;
        std::uint64_t held = 0;
        std::uint32_t effects = 0;
        bool effects_known = false;
    };

    void reset(const FilterInput& article) {
        article_ = &article;
        ready_ = 0;
        lowered_ = 0;
        answered_ = 0;
        hashed_ = 0;
    }

    void want_lowered(Slot slot) { lower_[slot] = true; }

    // Keeps the answers of the tests of the subject and author slots for
    // texts seen lately in a batch of `articles`: authors and thread
    // subjects come back again and again, and a test's answer depends on the
    // text alone. Message-IDs and references are each article's own.
    void keep_answers(std::size_t articles) {
        std::size_t size = 16;
        while (size < articles && size < 4096) size *= 2;
        for (Slot slot : {SubjectSlot, FromSlot, NameSlot, AddressSlot}) answers_[slot].assign(size, Entry{});
    }
    static bool keeps_answers(Slot slot) { return slot != MessageIdSlot && slot != ReferencesSlot; }

    // The answers kept for this article's text of a slot that keeps them
    // (the "from" text by the name and address it is made of).
    Answers& answers(Slot slot) {
        if (!(answered_ >> slot & 1)) {
            std::string_view first = article_->subject, second;
            std::uint64_t h = 0;
            switch (slot) {
                case FromSlot:
                    first = article_->from_name;
                    second = article_->from_addr;
                    h = hash(NameSlot, first) ^ (hash(AddressSlot, second) * 0x9E3779B97F4A7C15ULL);
                    break;
                case NameSlot: first = article_->from_name; break;
                case AddressSlot: first = article_->from_addr; break;
                default: break;
            }
            if (slot != FromSlot) h = hash(slot, first);
            std::vector<Entry>& table = answers_[slot];
            Entry& e = table[h & (table.size() - 1)];
            if (e.hash != h || e.first != first || e.second != second) e = Entry{h, first, second, {}};
            current_[slot] = &e.answers;
            answered_ |= 1u << slot;
        }
        return *current_[slot];
    }

    // The literals to find in each slot's text (an array of SlotCount built sets).
    void find_literals(const LiteralSet* sets) { literals_ = sets; }

    // A slot's text prepared, its literals found; lowered only when finding
    // them needed it.
    const TextSlot& get(Slot slot) {
        if (!(ready_ >> slot & 1)) prepare(slot);
        return slots_[slot];
    }

    // The same, lowered when the slot's patterns want it.
    const TextSlot& get_lowered(Slot slot) {
        TextSlot& s = slots_[slot];
        if (!(ready_ >> slot & 1)) prepare(slot);
        if (lower_[slot] && !(lowered_ >> slot & 1)) {
            filters::Pattern::lower(s.prepared, s.lowered);
            lowered_ |= 1u << slot;
        }
        return s;
    }

    bool search(Slot slot, const filters::Pattern& pattern) { return pattern.search(get_lowered(slot).prepared); }

    const FilterInput& article() const { return *article_; }

private:
    void prepare(Slot slot) {
        form(slot);
        TextSlot& s = slots_[slot];
        const bool lower = literals_ && literals_[slot].wants_lowered();
        s.prepared = filters::Pattern::prepare(s.text, s.lowered, lower);
        if (lower) lowered_ |= 1u << slot;
        if (literals_ && !literals_[slot].empty()) s.found = literals_[slot].find(s.text, s.prepared.lowered);
        ready_ |= 1u << slot;
    }

    void form(Slot slot) {
        const FilterInput& a = *article_;
        TextSlot& s = slots_[slot];
        switch (slot) {
            case SubjectSlot: s.text = a.subject; break;
            case MessageIdSlot: s.text = a.message_id; break;
            case NameSlot: s.text = a.from_name; break;
            case AddressSlot: s.text = a.from_addr; break;
            case FromSlot:
                if (a.from_addr.empty()) {
                    s.text = a.from_name;
                } else if (a.from_name.empty()) {
                    s.text = a.from_addr;
                } else {
                    s.own.assign(a.from_name);
                    s.own += " <";
                    s.own += a.from_addr;
                    s.own += '>';
                    s.text = s.own;
                }
                break;
            case ReferencesSlot:
                s.own.clear();
                for (std::size_t i = 0; i < a.references.size(); ++i) {
                    if (i) s.own += ' ';
                    s.own += a.references[i];
                }
                s.text = s.own;
                break;
            default: break;
        }
    }

    struct Entry {
        std::uint64_t hash = 0;
        std::string_view first, second;
        Answers answers;
    };

    // The hash of a field's text, once per article.
    std::uint64_t hash(Slot slot, std::string_view text) {
        if (!(hashed_ >> slot & 1)) {
            hashes_[slot] = filters::scan::hash_text(text);
            hashed_ |= 1u << slot;
        }
        return hashes_[slot];
    }

    const FilterInput* article_ = nullptr;
    TextSlot slots_[SlotCount];
    unsigned ready_ = 0;    // bit per prepared slot
    unsigned lowered_ = 0;  // bit per slot whose lowered text is made
    std::vector<Entry> answers_[SlotCount];  // direct-mapped by hash
    Answers* current_[SlotCount] = {};
    unsigned answered_ = 0;  // bit per slot whose answers are looked up
    std::uint64_t hashes_[SlotCount] = {};
    unsigned hashed_ = 0;  // bit per slot whose text is hashed
    bool lower_[SlotCount] = {};
    const LiteralSet* literals_ = nullptr;
};

Slot slot_of(Field field) {
    switch (field) {
        case Field::Subject: return SubjectSlot;
        case Field::From: return FromSlot;
        case Field::MessageId: return MessageIdSlot;
        default: return ReferencesSlot;
    }
}

// The number a number field tests; nothing for the age of an article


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

    const FilterVerdict* find(std::string_view id) const {
        std::uint64_t h = hash(id);
        std::uint64_t f = (h >> 32) & filter_mask_;
        if (!(filter_[f >> 6] & (std::uint64_t{1} << (f & 63)))) return nullptr;
        std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.mark == 0) return nullptr;
            if (slot.tag == tag && marks_[slot.mark - 1].id == id) return &marks_[slot.mark - 1].flags;
        }
    }

private:
    struct Entry {
        std::string_view id;
        FilterVerdict flags;
    };
    struct Slot {
        std::uint32_t tag = 0;   // the hash's upper half
        std::uint32_t mark = 0;  // index + 1 into marks_; 0 for a free slot
    };
    static std::uint64_t hash(std::string_view id) { return filters::scan::hash_text(id); }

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

// The filters, bozo-bin entries and notable posters of a batch as one flat
// list of rules, each a run of steps (its conditions, or an author's name
// and address patterns) and the verdict bits it sets. Every effect only adds
// bits, so rules run cheapest first, a rule whose bits an article already
// has is passed over, and the steps of a rule run cheapest first too.
class Plan {
public:
    Plan(const CompiledFilters& compiled, ArticleTexts& texts) : now_(compiled.now) {
        for (const CompiledFilter& f : compiled.filters) {
            Rule rule;
            rule.all = f.all;
            rule.effect = bit_of(f.action) | (f.whole_thread ? bit_of(f.action) << thread_shift : 0);
            for (const ConditionTest& c : f.conditions) rule.steps.push_back(step_of(c));
            add(std::move(rule));
        }
        for (const AuthorMatcher& b : compiled.bozos) {
            std::uint32_t bits = bozo_bit | (b.action == BozoAction::Hide ? hide_bit : mark_read_bit);
            add(author_rule(b, bits | (b.whole_thread ? bits << thread_shift : 0)));
        }
        for (const AuthorMatcher& n : compiled.notables) add(author_rule(n, notable_bit));
        for (auto* rules : {&by_subject_, &by_author_, &by_article_}) {
            std::stable_sort(rules->begin(), rules->end(), [](const Rule& a, const Rule& b) { return a.cost < b.cost; });
            for (Rule& rule : *rules) {
                std::stable_sort(rule.steps.begin(), rule.steps.end(),
                                 [](const Step& a, const Step& b) { return a.cost < b.cost; });
                for (const Step& step : rule.steps)
                    if (step.kind == Step::Kind::Text && step.pattern->wants_lowered()) texts.want_lowered(step.slot);
            }
        }
        for (LiteralSet& set : literals_) set.build();
        texts.find_literals(literals_);
    }

    // The verdict bits of one article. Rules that read only the subject, or
    // only the author, run once per text kept in the answers.
    std::uint32_t judge(ArticleTexts& texts) const {
        std::uint32_t bits = 0;
        if (!by_subject_.empty()) bits |= kept_effects(SubjectSlot, by_subject_, texts);
        if (!by_author_.empty()) bits |= kept_effects(FromSlot, by_author_, texts);
        return run(by_article_, texts, bits);
    }

private:
    struct Step {
        enum class Kind : std::uint8_t { Never, Number, Text };
        // How a text step is answered from the literals found in its text,
        // when the pattern's shortcuts hold for the text; else the pattern
        // searches itself.
        enum class Mode : std::uint8_t {
            Literal,  // one literal: found or not
            Pieces,   // the literal pieces must all be found, then in order within a line
            Glob,     // the longer literal runs must all be found, then the runs match
            Atoms,    // an atom must be found, the set found must pass, then the engine
            Search,
        };
        Kind kind = Kind::Never;
        Mode mode = Mode::Search;
        Slot slot = SubjectSlot;
        bool negate = false;
        Field field = Field::Subject;  // Number
        Op op = Op::Is;                // Number
        std::int64_t value = 0;        // Number
        const filters::Pattern* pattern = nullptr;
        std::uint64_t answer = 0;             // the test's bit in the slot's kept answers; 0: not kept
        std::uint64_t need = 0;               // literal bits, as the mode says
        std::vector<std::uint64_t> atom_bits;  // Atoms with a table: the literal bit of each atom
        int cost = 0;
    };
    struct Rule {
        bool all = true;
        std::uint32_t effect = 0;
        std::vector<Step> steps;
        int cost = 0;
    };

    void add(Rule rule) {
        bool subject = true, author = true;
        for (const Step& step : rule.steps) {
            rule.cost += step.cost;
            const bool text = step.kind == Step::Kind::Text;
            subject &= text && step.slot == SubjectSlot;
            author &= text && (step.slot == FromSlot || step.slot == NameSlot || step.slot == AddressSlot);
        }
        (subject ? by_subject_ : author ? by_author_ : by_article_).push_back(std::move(rule));
    }

    // Runs rules over an article that already has `bits`; a rule whose bits
    // it has is passed over.
    std::uint32_t run(const std::vector<Rule>& rules, ArticleTexts& texts, std::uint32_t bits) const {
        for (const Rule& rule : rules) {
            if ((bits & rule.effect) == rule.effect) continue;
            bool match = rule.all;
            for (const Step& step : rule.steps) {
                if (holds(step, texts) != rule.all) {
                    match = !rule.all;
                    break;
                }
            }
            if (match) bits |= rule.effect;
        }
        return bits;
    }

    std::uint32_t kept_effects(Slot slot, const std::vector<Rule>& rules, ArticleTexts& texts) const {
        ArticleTexts::Answers& kept = texts.answers(slot);
        if (!kept.effects_known) {
            kept.effects = run(rules, texts, 0);
            kept.effects_known = true;
        }
        return kept.effects;
    }

    Rule author_rule(const AuthorMatcher& m, std::uint32_t effect) {
        Rule rule;
        rule.effect = effect;
        if (m.name) rule.steps.push_back(text_step(NameSlot, *m.name, false));
        if (m.address) rule.steps.push_back(text_step(AddressSlot, *m.address, false));
        return rule;
    }

    Step step_of(const ConditionTest& c) {
        if (const auto* t = std::get_if<ConditionTest::Text>(&c.kind))
            return text_step(slot_of(t->field), t->pattern, t->negate);
        Step step;
        if (const auto* n = std::get_if<ConditionTest::Number>(&c.kind)) {
            step.kind = Step::Kind::Number;
            step.field = n->field;
            step.op = n->op;
            step.value = n->value;
            step.cost = 1;
        }
        return step;
    }

    Step text_step(Slot slot, const filters::Pattern& p, bool negate) {
        using P = filters::PatternParts;
        Step step;
        step.kind = Step::Kind::Text;
        step.slot = slot;
        step.negate = negate;
        step.pattern = &p;
        if (ArticleTexts::keeps_answers(slot) && answers_[slot] < 64) step.answer = std::uint64_t{1} << answers_[slot]++;
        LiteralSet& set = literals_[slot];
        const bool cs = P::case_sensitive(p);
        // Every bit of `need`, or nothing when the slot's set is full.
        auto all_of = [&](const std::vector<std::string>& literals, bool case_sensitive) -> std::optional<std::uint64_t> {
            std::uint64_t need = 0;
            for (const std::string& l : literals) {
                std::uint64_t bit = set.add(l, case_sensitive);
                if (!bit) return std::nullopt;
                need |= bit;
            }
            return need;
        };
        if (P::fast(p) && !P::anchored(p) && P::pieces(p).size() == 1) {
            if (auto need = all_of(P::pieces(p), cs)) {
                step.mode = Step::Mode::Literal;
                step.need = *need;
            }
        } else if (P::fast(p)) {
            auto need = P::anchored(p) ? std::optional<std::uint64_t>(0) : all_of(P::pieces(p), cs);
            if (need) {
                step.mode = Step::Mode::Pieces;
                step.need = *need;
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
                step.mode = Step::Mode::Glob;
                step.need = *need;
            }
        } else if (!P::atoms(p).empty()) {
            // Atoms are sought in the lowered text whether or not case counts.
            std::vector<std::uint64_t> bits;
            for (const std::string& atom : P::atoms(p)) bits.push_back(set.add(atom, false));
            if (std::find(bits.begin(), bits.end(), 0) == bits.end()) {
                step.mode = Step::Mode::Atoms;
                for (std::uint64_t b : bits) step.need |= b;
                if (P::has_atom_table(p)) step.atom_bits = std::move(bits);
            }
        }
        static constexpr int mode_cost[] = {2, 3, 4, 8, 12};
        static constexpr int slot_cost[SlotCount] = {1, 2, 1, 3, 1, 1};
        step.cost = mode_cost[static_cast<int>(step.mode)] + slot_cost[slot];
        return step;
    }

    bool holds(const Step& step, ArticleTexts& texts) const {
        switch (step.kind) {
            case Step::Kind::Number: {
                auto x = number_of(step.field, texts.article(), now_);
                return x && compare(*x, step.op, step.value);
            }
            case Step::Kind::Text: {
                if (!step.answer) return text_holds(step, texts) != step.negate;
                ArticleTexts::Answers& kept = texts.answers(step.slot);
                if (!(kept.known & step.answer)) {
                    kept.known |= step.answer;
                    if (text_holds(step, texts)) kept.held |= step.answer;
                }
                return ((kept.held & step.answer) != 0) != step.negate;
            }
            default: return false;
        }
    }

    static bool text_holds(const Step& step, ArticleTexts& texts) {
        using P = filters::PatternParts;
        const ArticleTexts::TextSlot& slot = texts.get(step.slot);
        const filters::Pattern& p = *step.pattern;
        const filters::Pattern::Prepared& t = slot.prepared;
        // The lowered text is made only once the literals found leave the
        // answer open.
        auto lowered = [&]() -> const filters::Pattern::Prepared& { return texts.get_lowered(step.slot).prepared; };
        switch (step.mode) {
            case Step::Mode::Literal:
                if (P::direct(p, t)) return (slot.found & step.need) != 0;
                break;
            case Step::Mode::Pieces:
                if (P::direct(p, t)) return (slot.found & step.need) == step.need && P::fast_search(p, lowered());
                break;
            case Step::Mode::Glob:
                if (!t.non_ascii) return (slot.found & step.need) == step.need && P::glob_search(p, lowered());
                break;
            case Step::Mode::Atoms:
                if (P::direct(p, t)) {
                    if (!(slot.found & step.need)) return false;
                    std::size_t set = 1;
                    if (!step.atom_bits.empty()) {
                        set = 0;
                        for (std::size_t i = 0; i < step.atom_bits.size(); ++i)
                            if (slot.found & step.atom_bits[i]) set |= std::size_t{1} << i;
                    }
                    return P::atoms_pass(p, set) && P::engine_search(p, t);
                }
                break;
            case Step::Mode::Search: break;
        }
        return p.search(lowered());
    }

    std::int64_t now_;
    // Rules that read only the subject, only the author (its name, address or
    // both as "from"), and the rest.
    std::vector<Rule> by_subject_, by_author_, by_article_;
    LiteralSet literals_[SlotCount];
    unsigned answers_[SlotCount] = {};  // tests given a bit in each slot's kept answers
};

}  // namespace

std::vector<FilterVerdict> CompiledFilters::evaluate(std::span<const FilterInput> articles) const {
    std::vector<FilterVerdict> verdicts(articles.size());
    if (filters.empty() && bozos.empty() && notables.empty()) return verdicts;

    MarkTable marks;
    ArticleTexts texts;
    texts.keep_answers(articles.size());
    const Plan plan(*this, texts);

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
        texts.reset(a);
        const std::uint32_t bits = plan.judge(texts);
        verdicts[i] = verdict_of(bits);
        if (bits >> thread_shift) marks.add(a.message_id, verdict_of(bits >> thread_shift));
    }

    if (marks.empty()) return verdicts;
    marks.index();
    for (std::size_t i = 0; i < articles.size(); ++i) {
        FilterVerdict& v = verdicts[i];
        for (const std::string& ref : articles[i].references) {
            const FilterVerdict* m = marks.find(ref);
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
