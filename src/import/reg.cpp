/*
 * Builds in-memory trees of registry keys from two sources, the text of an export file and the
 * live registry, and answers typed lookups on them. File bytes are meant to pass through
 * decode_text first, then parse, whose Parser gathers keys in a flat node list and turns that into
 * a RegKey tree at the end. Live keys are read recursively by read_key. Both routes use
 * RegData::from_raw to turn a type number and bytes into typed data. Syntax errors travel as a
 * thrown Fault that parse turns into its return value; registry errors are handed up level by
 * level.
 */
#include "import/reg.h"

#include <limits>

#include <fmt/format.h>

#include "base/charset.h"
#include "base/text.h"

namespace rv {

// ---------------------------------------------------------------- the key tree

RegKey::~RegKey() {
    // Hand every subtree to a work list before it is dropped, so the
    // destructor of each key only ever sees keys without subkeys.
    if (subkeys.empty()) return;
    std::vector<RegKey> pending = std::move(subkeys);
    while (!pending.empty()) {
        // The key is moved out before pop_back destroys its slot; the slot's own list is then
        // empty, so that destructor returns at once. For a chain A, B, C, dropping A makes pending
        // hold B, then C, then nothing, without nesting.
        RegKey last = std::move(pending.back());
        pending.pop_back();
        for (auto& k : last.subkeys) pending.push_back(std::move(k));
        // What remains here are moved-from keys with no subkeys. Clearing them lets the destructor
        // of `last` leave at its first check.
        last.subkeys.clear();
    }
}

// A linear scan. The pointer goes into `subkeys`, so it is good only until that vector grows or is
// moved from.
const RegKey* RegKey::child(std::string_view key_name) const {
    for (const auto& k : subkeys) {
        if (reg::same_name(k.name, key_name)) return &k;
    }
    return nullptr;
}

// An existing key keeps its own spelling, a new one takes the spelling passed in. A later
// insertion under the same parent may move the vector's elements and so invalidate the returned
// reference.
RegKey& RegKey::child_or_insert(std::string_view key_name) {
    for (auto& k : subkeys) {
        if (reg::same_name(k.name, key_name)) return k;
    }
    return subkeys.emplace_back(std::string(key_name));
}

const RegKey* RegKey::find_path(std::string_view path) const {
    const RegKey* key = this;
    for (auto part : registry::split_path(path)) {
        key = key->child(part);
        // Stops before child would be called on a null key; the null is then the result.
        if (key == nullptr) break;
    }
    return key;
}

// An empty name finds the key's default value, which is stored under the empty name.
const RegValue* RegKey::value(std::string_view value_name) const {
    for (const auto& v : values) {
        if (reg::same_name(v.name, value_name)) return &v;
    }
    return nullptr;
}

// None stands both for a missing value and for data without a text form (MultiStr, Raw); value()
// tells the two apart.
std::optional<std::string> RegKey::string_value(std::string_view value_name) const {
    const RegValue* v = value(value_name);
    if (v == nullptr) return std::nullopt;
    return reg::string_of(v->data);
}

// Numbers print unsigned: a Dword of 0xFFFFFFFF gives "4294967295" here, while int_value reads the
// same data as -1.
std::optional<std::string> reg::string_of(const RegData& data) {
    if (auto* s = std::get_if<RegData::Str>(&data.kind)) return s->text;
    if (auto* d = std::get_if<RegData::Dword>(&data.kind)) return std::to_string(d->value);
    if (auto* q = std::get_if<RegData::Qword>(&data.kind)) return std::to_string(q->value);
    return std::nullopt;
}

namespace {

// An optional sign and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A sign with nothing after it is not a number, so "-" gives none and not 0.
    if (s.empty()) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    std::uint64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > max + 1) return std::nullopt;
    }
    // Negating in unsigned arithmetic avoids a signed overflow for the lowest value: a magnitude
    // of 2^63 becomes -9223372036854775808, and 5 becomes -5.
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    // 2^63 fits only with a minus sign; the same digits without one give none.
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<std::int64_t> RegKey::int_value(std::string_view value_name) const {
    const RegValue* v = value(value_name);
    if (v == nullptr) return std::nullopt;
    // decimal accepts no spaces, so they are trimmed here: " 42 " gives 42, "4 2" gives none.
    if (auto* s = std::get_if<RegData::Str>(&v->data.kind)) return decimal(text::trim(s->text));
    // The cast to 32 bits has to come before the widening, or 0xFFFFFFFF would read as 4294967295
    // and not as -1.
    if (auto* d = std::get_if<RegData::Dword>(&v->data.kind)) return static_cast<std::int32_t>(d->value);
    if (auto* q = std::get_if<RegData::Qword>(&v->data.kind)) return static_cast<std::int64_t>(q->value);
    return std::nullopt;
}

// Negative numbers count as true. Text such as "true" gives none, because int_value takes digits
// only.
std::optional<bool> RegKey::bool_value(std::string_view value_name) const {
    auto n = int_value(value_name);
    if (!n) return std::nullopt;
    return *n != 0;
}

// Trimming only decides whether there is a text; the outer spaces stay in the result. Numbers pass
// too, a Dword of 0 as "0".
std::optional<std::string> RegKey::nonblank_string(std::string_view value_name) const {
    auto s = string_value(value_name);
    if (!s || text::trim(*s).empty()) return std::nullopt;
    return s;
}

// ---------------------------------------------------------------- typed data

RegData RegData::from_raw(std::uint32_t type, std::string bytes) {
    switch (type) {
        case 1:
        // REG_SZ and REG_EXPAND_SZ both become Str, so the difference is lost; %NAME% references
        // stay unexpanded.
        case 2: {
            std::string t = reg::utf16le_text(bytes);
            while (!t.empty() && t.back() == '\0') t.pop_back();
            return Str{std::move(t)};
        }
        case 4:
            if (bytes.size() == 4) {
                std::uint32_t v = 0;
                // Starts at the highest byte: 01 02 00 00 gives 0x00000201, or 513. The cast to
                // unsigned char keeps a byte of 0x80 or more from being sign-extended over the
                // bits already gathered.
                for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
                return Dword{v};
            }
            // Data of the wrong length ends up as Raw with its bytes kept, and the number lookups
            // then give none for it.
            break;
        case 7: {
            std::string t = reg::utf16le_text(bytes);
            MultiStr m;
            std::size_t start = 0;
            // Text "a", NUL, "b", NUL, NUL gives "a" and "b"; empty pieces are dropped. Without a
            // further NUL the end of the text serves as one, which puts `start` past the size and
            // ends the loop.
            while (start <= t.size()) {
                std::size_t nul = t.find('\0', start);
                if (nul == std::string::npos) nul = t.size();
                if (nul > start) m.texts.push_back(t.substr(start, nul - start));
                start = nul + 1;
            }
            return m;
        }
        case 11:
            if (bytes.size() == 8) {
                std::uint64_t v = 0;
                for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
                return Qword{v};
            }
            break;
        default:
            break;
    }
    // The cases above only read `bytes`, so it is still whole here when one of them breaks out.
    return Raw{type, std::move(bytes)};
}

std::string RegParseError::text() const { return fmt::format("line {}: {}", line, message); }

namespace reg {

bool same_name(std::string_view a, std::string_view b) { return text::iequals_ascii(a, b); }

std::string utf16le_text(std::string_view bytes) {
    // Clearing the lowest bit rounds the length down to whole 16-bit units: 5 bytes become 4.
    return charset::decode(charset::Encoding::Utf16Le, bytes.substr(0, bytes.size() & ~std::size_t{1}));
}

std::string decode_text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return charset::decode(charset::Encoding::Utf16Le, bytes.substr(2));
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    // The Encoding Standard's decode with windows-1252 as the fallback.
    if (bytes.starts_with("\xEF\xBB\xBF")) return charset::decode(charset::Encoding::Utf8, bytes.substr(3));
    // Whatever gets this far has failed the UTF-8 test. FE and FF never occur in valid UTF-8, so a
    // UTF-16BE file with its mark lands here.
    if (bytes.starts_with("\xFE\xFF")) return charset::decode(charset::Encoding::Utf16Be, bytes.substr(2));
    // Reached only when EF BB BF was dropped in front of FF FE; otherwise the first test has
    // already returned.
    if (bytes.starts_with("\xFF\xFE")) return charset::decode(charset::Encoding::Utf16Le, bytes.substr(2));
    // A lone byte E4, for example, is invalid as UTF-8 and is read as "ä" here.
    return charset::decode_windows1252(bytes);
}

// ---------------------------------------------------------------- the export parser

namespace {

// Thrown by fail from any depth of the parser and caught in parse, so the parsing methods need no
// error results of their own.
struct Fault {
    RegParseError error;
};

// Since this does not return, callers use a checked optional right after the call without a
// branch.
[[noreturn]] void fail(std::string message, std::uint64_t line) { throw Fault{{std::move(message), line}}; }

// An optional "+" and hexadecimal digits; none when empty, malformed or above `limit`.
std::optional<std::uint32_t> hex_number(std::string_view s, std::uint32_t limit) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(d);
        // Checking after every digit keeps `v` within 32 bits before the next multiplication, so
        // the 64-bit sum cannot wrap. With a limit of 0xFF, "1FF" goes 1, 0x1F, 0x1FF and gives
        // none; leading zeros do no harm.
        if (v > limit) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// The first `n` characters of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    // Counts characters and not bytes, so a cut error message does not end inside a multi-byte
    // character.
    for (std::size_t i = 0; i < n && pos < s.size(); ++i) text::next_scalar(s, pos);
    return s.substr(0, pos);
}

// One pass over the text: `pos_` is the next unread byte and `line_` the line it is on, so
// whatever consumes an LF must also count it. The text is viewed, not copied, and must outlive the
// parser.
class Parser {
public:
    explicit Parser(std::string_view text) : t_(text) { nodes_.emplace_back(); }

    // The first character after white space picks the handler, which consumes at least that
    // character, so the loop advances. Call it once: tree moves the keys out of the nodes.
    RegKey run() {
        for (;;) {
            skip_white_space();
            if (pos_ >= t_.size()) return tree(0);
            switch (t_[pos_]) {
                case ';': rest_of_line(); break;
                case '[': key_line(); break;
                case '@':
                case '"': value_line(); break;
                default: other_line(); break;
            }
        }
    }

private:
    void skip_white_space() {
        while (pos_ < t_.size()) {
            std::size_t next = pos_;
            char32_t c = text::next_scalar(t_, next);
            if (!text::is_white_space(c)) return;
            if (c == '\n') ++line_;
            pos_ = next;
        }
    }

    void skip_blanks() {
        while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
    }

    // Up to the next LF (consumed), without any CR.
    std::string rest_of_line() {
        std::size_t end = t_.find('\n', pos_);
        if (end == std::string_view::npos) end = t_.size();
        std::string out;
        out.reserve(end - pos_);
        for (std::size_t i = pos_; i < end; ++i) {
            if (t_[i] != '\r') out.push_back(t_[i]);
        }
        pos_ = end;
        if (pos_ < t_.size()) {
            ++pos_;
            // The line number moves on together with the LF, so callers that report an error store
            // `line_` before calling this.
            ++line_;
        }
        return out;
    }

    void other_line() {
        std::uint64_t at = line_;
        std::string l = rest_of_line();
        std::string_view s = text::trim(l);
        // The header line is accepted at any place in the file, and a file without one is parsed
        // all the same.
        if (s == "REGEDIT4" || s.starts_with("Windows Registry Editor")) return;
        fail(fmt::format("unexpected line: {}", first_chars(s, 40)), at);
    }

    void key_line() {
        std::uint64_t at = line_;
        std::string l = rest_of_line();
        std::string_view s = text::trim_end(l);
        // Only the last bracket ends the name, so a key name may itself contain "]". Text after
        // the closing bracket, a comment for instance, makes the line fail.
        if (s.size() < 2 || s.front() != '[' || s.back() != ']') fail("unterminated key name", at);
        std::string_view path = s.substr(1, s.size() - 2);
        if (path.starts_with('-')) {
            // Without a current key, the value lines of a deletion section are still checked but
            // not stored. The section removes nothing gathered earlier.
            current_.reset();
            return;
        }
        auto parts = registry::split_path(path);
        // Must come before the insertion, because tree recurses once per level: 512 parts pass,
        // 513 fail.
        if (parts.size() > max_depth) fail("key path too deep", at);
        std::size_t key = 0;
        // Starts at the root and creates missing parents on the way. A key that appears twice
        // leads to the same node, so its values are merged.
        for (auto part : parts) key = child_or_insert(key, part);
        current_ = key;
    }

    // The subkey of that name (letters A to Z folded), appended when new.
    std::size_t child_or_insert(std::size_t parent, std::string_view name) {
        // The index stored for a new name is the one the next node will get, so the node must be
        // appended right away. Including the parent in the lookup keeps equal names under
        // different keys apart.
        auto [it, added] = keys_by_name_.try_emplace(registry::NameKey(parent, name), nodes_.size());
        if (added) {
            nodes_.emplace_back().key.name = std::string(name);
            // The parent is looked up by index after emplace_back, which may have moved all nodes;
            // a reference taken earlier could dangle.
            nodes_[parent].children.push_back(it->second);
        }
        return it->second;
    }

    // The key tree below a node; max_depth bounds the recursion.
    RegKey tree(std::size_t node) {
        // Takes the name and values out of the node. Subkeys follow in the order in which they
        // first appeared.
        RegKey key = std::move(nodes_[node].key);
        key.subkeys.reserve(nodes_[node].children.size());
        for (std::size_t c : nodes_[node].children) key.subkeys.push_back(tree(c));
        return key;
    }

    std::string quoted_string() {
        std::uint64_t start_line = line_;
        ++pos_;  // the opening quotation mark
        std::string out;
        for (;;) {
            if (pos_ >= t_.size()) fail("unterminated string", start_line);
            char c = t_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                ++pos_;
                if (pos_ >= t_.size()) fail("unterminated string", line_);
                if (t_[pos_] == '\n' || (t_[pos_] == '\r' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '\n')) {
                    // A backslash at the end of a line stands for the line end.
                    pos_ += t_[pos_] == '\r' ? 2 : 1;
                    ++line_;
                    out.push_back('\n');
                    continue;
                }
                std::size_t next = pos_;
                text::next_scalar(t_, next);
                out.append(t_.substr(pos_, next - pos_));
                pos_ = next;
                continue;
            }
            // Drops the CR of a CR LF pair, so a text over several lines holds LF alone; a CR on
            // its own is kept.
            if (c == '\r' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '\n') {
                ++pos_;
                continue;
            }
            if (c == '\n') ++line_;
            out.push_back(c);
            ++pos_;
        }
    }

    std::string hex_list() {
        std::uint64_t last = line_;
        std::string piece(text::trim(rest_of_line()));
        std::string joined;
        // Joins continued lines before splitting at commas: "01,\" followed by "  02" becomes
        // "01,02". A blank line after a backslash ends the list, and so does the end of the text.
        while (!piece.empty()) {
            if (piece.back() != '\\') {
                joined += piece;
                break;
            }
            piece.pop_back();
            joined += piece;
            if (pos_ >= t_.size()) break;
            // Bytes are checked after joining, so a bad one is reported with the last line of the
            // list, whichever line it was on.
            last = line_;
            piece = std::string(text::trim(rest_of_line()));
        }
        std::string bytes;
        std::string_view rest = joined;
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            std::string_view p = text::trim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            // Empty items are skipped: "01,,02," gives two bytes, and an empty list gives empty
            // data.
            if (p.empty()) continue;
            auto b = hex_number(p, 0xFF);
            if (!b) fail("bad hex byte", last);
            bytes.push_back(static_cast<char>(*b));
        }
        return bytes;
    }

    void value_line() {
        std::string name;
        // "@" leaves the name empty, which marks the default value.
        if (t_[pos_] == '@') ++pos_;
        else name = quoted_string();
        // Skips spaces and tabs but no line ends, so the "=" must follow on the line where the
        // name closes.
        skip_blanks();
        if (pos_ >= t_.size() || t_[pos_] != '=') fail("expected '=' after the value name", line_);
        ++pos_;
        std::uint64_t at = line_;
        skip_blanks();

        std::optional<RegData> data;
        if (pos_ < t_.size() && t_[pos_] == '"') {
            data = RegData::Str{quoted_string()};
            // Text after the closing quotation mark is dropped unchecked.
            rest_of_line();
        } else if (pos_ < t_.size() && t_[pos_] == '-') {
            rest_of_line();  // a value deletion: nothing is removed
            return;
        } else {
            // Whichever comes first decides: an LF before a colon means that the line has no type
            // word.
            std::size_t end = t_.find_first_of(":\n", pos_);
            if (end == std::string_view::npos || t_[end] == '\n') {
                rest_of_line();
                fail("expected a value", at);
            }
            std::string word = text::ascii_lower(text::trim(t_.substr(pos_, end - pos_)));
            pos_ = end + 1;
            if (word == "dword") {
                std::string l = rest_of_line();
                auto v = hex_number(text::trim(l), 0xFFFFFFFF);
                if (!v) fail("bad dword", at);
                data = RegData::Dword{*v};
            } else if (word == "hex") {
                // Plain "hex" is type 3 (REG_BINARY), which from_raw keeps as Raw.
                data = RegData::from_raw(3, hex_list());
            } else if (text::char_count(word) >= 5 && word.starts_with("hex(") && word.ends_with(')')) {
                // Cuts out what stands between the brackets and reads it as hexadecimal: "hex(b)"
                // gives type 11, a Qword when 8 bytes follow. "hex()" leaves nothing and fails as
                // a bad type.
                auto type = hex_number(std::string_view(word).substr(4, word.size() - 5), 0xFFFFFFFF);
                if (!type) fail("bad hex type", at);
                data = RegData::from_raw(*type, hex_list());
            } else {
                fail(fmt::format("unknown value type '{}'", word), at);
            }
        }
        // Tested only after parsing, so a malformed value fails the parse even where it would not
        // be stored.
        if (!current_) return;  // before any key, or in a deletion section
        auto& values = nodes_[*current_].key.values;
        // As with keys, the index stored is the position the new value is about to take.
        auto [it, added] = values_by_name_.try_emplace(registry::NameKey(*current_, name), values.size());
        if (!added) {
            // For a repeated name the later data wins, while the value keeps its first position
            // and spelling.
            values[it->second].data = std::move(*data);
            return;
        }
        values.push_back(RegValue{std::move(name), std::move(*data)});
    }

    // Keys are gathered flat with their names indexed, so that a key with
    // very many subkeys or values costs no more per entry than a small one;
    // the tree is built once at the end.
    struct Node {
        RegKey key;  // name and values; subkeys come from `children`
        std::vector<std::size_t> children;
    };

    std::string_view t_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
    // Nodes refer to each other by index, which stays right when the vector grows; nothing is
    // erased from it.
    std::vector<Node> nodes_;  // nodes_[0] is the root
    // From parent node and name to the node's index in `nodes_`.
    registry::NameIndex keys_by_name_;
    // From node and value name to the position in that node's `values`.
    registry::NameIndex values_by_name_;
    // The node that receives values; none before the first key line and within a deletion section.
    std::optional<std::size_t> current_;
};

}  // namespace

std::expected<RegKey, RegParseError> parse(std::string_view text) {
    // Malformed UTF-8 is read with U+FFFD in its place, so every position
    // below starts a whole character.
    std::string valid;
    if (!text::is_valid_utf8(text)) {
        valid = text::to_utf8_lossy(text);
        // The parser views this copy, which is why `valid` is declared outside the block and lives
        // until run is done.
        text = valid;
    }
    try {
        return Parser(text).run();
    } catch (Fault& f) {
        // Catches syntax errors alone; other exceptions, such as running out of memory, pass
        // through to the caller.
        return std::unexpected(std::move(f.error));
    }
}

// ---------------------------------------------------------------- the live registry

std::expected<RegKey, RegistryError> read_key(const registry::Key& key, std::string_view name) {
    RegKey out{std::string(name)};
    for (std::size_t i = 0;; ++i) {
        auto v = key.value_at(i);
        if (!v) return std::unexpected(v.error());
        // value_at has three outcomes: an error, an empty optional past the last value, or the
        // value itself. subkey_at below follows the same pattern.
        if (!*v) break;
        out.values.push_back(RegValue{std::move((*v)->name), RegData::from_raw((*v)->type, std::move((*v)->bytes))});
    }
    for (std::size_t i = 0;; ++i) {
        auto sub_name = key.subkey_at(i);
        if (!sub_name) return std::unexpected(sub_name.error());
        if (!*sub_name) break;
        auto sub = key.open(**sub_name);
        // A subkey that cannot be opened fails the whole read and is not skipped, so a returned
        // tree has no silent gaps.
        if (!sub) return std::unexpected(sub.error());
        auto tree = read_key(*sub, **sub_name);
        if (!tree) return std::unexpected(tree.error());
        out.subkeys.push_back(std::move(*tree));
    }
    return out;
}

std::expected<RegKey, RegistryError> read_key_tree(std::string_view path) {
    auto key = registry::open_current_user(path);
    if (!key) return std::unexpected(key.error());
    std::size_t sep = path.rfind('\\');
    // Names the result after the last part, so "Software\Foo" gives "Foo"; a path without a
    // backslash is used whole.
    return read_key(*key, sep == std::string_view::npos ? path : path.substr(sep + 1));
}

}  // namespace reg
}  // namespace rv
