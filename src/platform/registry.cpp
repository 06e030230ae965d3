/*
 * Gives read access to the current user's registry as Wine stores it in the text file user.reg.
 * Opening a key finds the file, takes its parsed tree from a one-entry cache or reads and parses
 * it, then walks the tree from the root one name at a time. Nodes refer to each other by index,
 * and one hash index finds a child by its parent and its name. The tree does not change once it is
 * parsed, so keys and threads share it. The cache has a mutex, which is not held while a file is
 * read.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "base/charset.h"
#include "base/text.h"

namespace rv::registry {

namespace {

// ---------------------------------------------------------------- Wine's text form
//
// user.reg looks like this (keys relative to HKEY_CURRENT_USER, backslashes
// inside names doubled, strings with C-like escapes, "#" lines carrying
// Wine's own metadata):
//
//   WINE REGISTRY Version 2
//   [Software\\Woozle\\XanaNews\\Accounts\\News] 1700000000
//   #time=1da1b2c3d4e5f60
//   "Account Name"="News"
//   "Max Connections"=dword:00000004
//   "Notes"=str(2):"%HOME%\\notes"
//   "Blob"=hex:01,02,03
//
// A long hex list goes on over several lines, each but the last ending in a
// backslash.

using Units = std::u16string;

// Above U+FFFF a character takes two units. U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D,
// give D83D and its lower ten, 0x200, give DE00.
void append_units(Units& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Gives -1 for any other character, so callers test the sign before they use the value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An escaped string from `pos` up to the unescaped `end` character, which
// is consumed; none when the line ends first.
std::optional<Units> unescape(std::string_view s, std::size_t& pos, char end) {
    // The result is UTF-16 units and not text, because an escape can give one half of a pair and
    // the other half follows in the next escape.
    Units out;
    while (pos < s.size()) {
        char c = s[pos];
        if (c == end) {
            ++pos;
            return out;
        }
        // A backslash that is the last character has nothing to escape and stands for itself.
        if (c != '\\' || pos + 1 >= s.size()) {
            append_units(out, text::next_scalar(s, pos));
            continue;
        }
        char e = s[pos + 1];
        pos += 2;
        switch (e) {
            case 'a': out.push_back(7); break;
            case 'b': out.push_back(8); break;
            case 'e': out.push_back(27); break;
            case 'f': out.push_back(12); break;
            case 'n': out.push_back(10); break;
            case 'r': out.push_back(13); break;
            case 't': out.push_back(9); break;
            case 'v': out.push_back(11); break;
            case 'x': {
                // Takes up to four hex digits: \x20ac gives 0x20AC, and a fifth digit would be an
                // ordinary character. With no digit at all the x itself is kept.
                unsigned v = 0;
                int n = 0;
                while (n < 4 && pos < s.size() && hex_digit(s[pos]) >= 0) v = v * 16 + hex_digit(s[pos++]), ++n;
                out.push_back(n == 0 ? u'x' : static_cast<char16_t>(v));
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    // Up to three octal digits, the first of them already in v: \101 goes 1, 8,
                    // 65, which is A.
                    for (int n = 1; n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++n)
                        v = v * 8 + static_cast<unsigned>(s[pos++] - '0');
                    out.push_back(static_cast<char16_t>(v));
                } else {
                    --pos;  // the escaped character itself, which may be several bytes long
                    append_units(out, text::next_scalar(s, pos));
                }
        }
    }
    // The closing character never came; the callers drop such a line.
    return std::nullopt;
}

std::string units_to_bytes(const Units& units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    // The low byte goes first whatever the machine's own byte order: 0x20AC becomes AC 20.
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::string units_to_text(const Units& units) {
    return charset::decode(charset::Encoding::Utf16Le, units_to_bytes(units));
}

std::optional<std::uint32_t> hex_number(std::string_view s) {
    // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow.
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

// "aa,bb,cc" (white space allowed around the pieces) as bytes.
std::optional<std::string> hex_bytes(std::string_view list) {
    std::string out;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view piece = text::trim_ascii(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        // Empty pieces are passed over, so "01,,02," gives two bytes. A piece that is no number,
        // or is above FF, refuses the whole list.
        if (piece.empty()) continue;
        auto v = hex_number(piece);
        if (!v || *v > 0xFF) return std::nullopt;
        out.push_back(static_cast<char>(*v));
    }
    return out;
}

class WineParser {
public:
    // The text is only viewed, so it must outlive the parser.
    WineParser(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {
        // Node 0 is the root, which has no name; paths are walked from it.
        hive_.nodes.emplace_back();
    }

    Hive run() {
        while (pos_ < text_.size()) {
            std::string_view line = next_line();
            if (line.empty()) continue;
            if (line.front() == '[') key_line(line);
            else if (line.front() == '"' || line.front() == '@') value_line(line);
            // Everything else: the header, ";" comments, "#" metadata.
        }
        // The tree is moved out, so a parser can run only once.
        return std::move(hive_);
    }

private:
    std::string_view next_line() {
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view line = text_.substr(pos_, end - pos_);
        // After a last line without a line break the position is the end of the text, which stops
        // the loop in run.
        pos_ = end < text_.size() ? end + 1 : end;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    std::size_t child(std::size_t parent, std::string_view name) {
        // The index stored is the one the new node is about to get, so the push must follow at
        // once. Letter case is folded in the lookup, and the node keeps the spelling seen first.
        auto [it, added] = hive_.children_by_name.try_emplace(NameKey(parent, name), hive_.nodes.size());
        if (!added) return it->second;
        hive_.nodes.push_back(Hive::Node{std::string(name), {}, {}});
        hive_.nodes[parent].children.push_back(it->second);
        return it->second;
    }

    void key_line(std::string_view line) {
        // Cleared before anything can fail: the values under a broken or too deep header are then
        // dropped and do not land in the key before it.
        current_.reset();
        std::size_t pos = 1;
        // Reading stops at the bracket, so the time stamp after it is ignored.
        auto path = unescape(line, pos, ']');
        if (!path) return;
        std::string joined = units_to_text(*path);
        // The split comes after the escapes are undone, when each doubled backslash has become a
        // single separator.
        auto parts = split_path(joined);
        if (parts.size() > max_depth_) return;
        std::size_t node = 0;
        // Parents that have no header of their own are made on the way.
        for (auto part : parts) node = child(node, part);
        current_ = node;
    }

    void value_line(std::string_view line) {
        std::size_t pos = 0;
        std::string name;
        // The at sign stands for the key's default value, whose name stays empty.
        if (line[0] == '@') {
            pos = 1;
        } else {
            pos = 1;
            auto units = unescape(line, pos, '"');
            if (!units) return;
            name = units_to_text(*units);
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') return;
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::string_view data = line.substr(pos);

        std::optional<RawValue> value;
        if (data.starts_with('"')) {
            value = string_value(data, 1, 1);
        } else if (data.starts_with("str(")) {
            // In str(2):"x" the bracket is at 5, the type is the one digit from 4, and the text
            // starts at 8, which is close + 3.
            std::size_t close = data.find(')');
            auto type = close == std::string_view::npos ? std::nullopt : hex_number(data.substr(4, close - 4));
            if (type && data.substr(close + 1).starts_with(":\"")) value = string_value(data, close + 3, *type);
        } else if (data.starts_with("dword:")) {
            if (auto v = hex_number(text::trim_ascii(data.substr(6)))) {
                std::string bytes(4, '\0');
                // The lowest byte goes first: dword:00000004 is stored as 04 00 00 00.
                for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((*v >> (8 * i)) & 0xFF);
                value = RawValue{{}, 4, std::move(bytes)};
            }
        } else if (data.starts_with("hex")) {
            std::uint32_t type = 3;
            std::size_t colon = data.find(':');
            std::string_view word = data.substr(0, colon);
            bool ok = colon != std::string_view::npos;
            if (ok && word != "hex") {
                // "hex(" and ")" make five characters, so a longer word has at least one digit
                // between them; for hex(7) that is one character from position 4.
                ok = word.size() > 5 && word.starts_with("hex(") && word.ends_with(")");
                auto t = ok ? hex_number(word.substr(4, word.size() - 5)) : std::nullopt;
                ok = t.has_value();
                if (t) type = *t;
            }
            if (ok) {
                std::string list(data.substr(colon + 1));
                // Long lists go on over several lines, each but the last
                // ending in a backslash. Only the end of what is gathered is
                // looked at and cut, so a long list costs its length once.
                for (;;) {
                    std::size_t end = list.size();
                    while (end > 0 && is_ascii_blank(list[end - 1])) --end;
                    if (end == 0 || list[end - 1] != '\\' || pos_ >= text_.size()) break;
                    list.resize(end - 1);
                    // This moves the parser's own position, so run does not meet the continuation
                    // lines again.
                    list += next_line();
                }
                std::string_view trimmed = text::trim_ascii(list);
                // A backslash is still here when the text ended right after it.
                if (trimmed.ends_with('\\')) trimmed.remove_suffix(1);
                if (auto bytes = hex_bytes(trimmed)) value = RawValue{{}, type, std::move(*bytes)};
            }
        }
        // The test for a current key waits until here so that a long list under a dropped key is
        // still read to its end.
        if (!value || !current_) return;
        value->name = std::move(name);
        auto& values = hive_.nodes[*current_].values;
        // A value named twice in one key keeps its first place and spelling and takes the later
        // type and data.
        auto [it, added] = values_by_name_.try_emplace(NameKey(*current_, value->name), values.size());
        if (!added) {
            auto& existing = values[it->second];
            existing.type = value->type;
            existing.bytes = std::move(value->bytes);
            return;
        }
        values.push_back(std::move(*value));
    }

    // A quoted string starting after its opening quote, stored as UTF-16LE
    // with its terminating NUL, as the registry holds string data.
    static std::optional<RawValue> string_value(std::string_view data, std::size_t pos, std::uint32_t type) {
        auto units = unescape(data, pos, '"');
        if (!units) return std::nullopt;
        // With the NUL, "News" is five units and so ten bytes.
        units->push_back(0);
        return RawValue{{}, type, units_to_bytes(*units)};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t max_depth_;
    Hive hive_;
    // The key that value lines go to; none before the first header and after a refused one.
    std::optional<std::size_t> current_;
    NameIndex values_by_name_;  // (key, value name) to the value's index in its key
};

// ---------------------------------------------------------------- the file and its cache

struct Cached {
    std::filesystem::path path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::shared_ptr<const Hive> hive;

    // A file put in place of the old one shows by its inode, one rewritten in place by its size or
    // time.
    bool same_file(const std::filesystem::path& p, const struct stat& st) const {
        return p == path && st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
               st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec;
    }
};

std::mutex cache_mutex;
// Holds one file at a time; loading another path, or a changed file, replaces it. Keys opened
// earlier share the old tree and keep it alive.
std::optional<Cached> cache;

RegistryError file_error(const std::filesystem::path& path, int error) {
    // The first member is false here and true for a missing key, so a caller can tell absence from
    // a failure to read.
    return RegistryError{false, fmt::format("{}: {}", path.string(), std::strerror(error))};
}

RegistryError missing_key(std::string_view path) {
    return RegistryError{true, fmt::format("HKEY_CURRENT_USER\\{} does not exist", path)};
}

std::expected<std::shared_ptr<const Hive>, RegistryError> load(const std::filesystem::path& file,
                                                               std::string_view key_path) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // No file, or no such folder on the way to it, is told as a missing key and not as a read
        // failure.
        if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(missing_key(key_path));
        return std::unexpected(file_error(file, errno));
    }
    {
        std::lock_guard lock(cache_mutex);
        if (cache && cache->same_file(file, st)) return cache->hive;
    }
    // Read and parsed without the lock, so that a thread asking about the
    // cached file never waits for another one's long read.

    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which the check
    // of the file type below then refuses.
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(missing_key(key_path));
        return std::unexpected(file_error(file, errno));
    }
    std::string bytes;
    int error = 0;
    // Asked again on the open descriptor, so that the identity stored in the cache belongs to the
    // file that is read, even if another took its path since the first look.
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(RegistryError{false, fmt::format("{} is not a regular file", file.string())});
    } else {
        const auto too_large = [&] {
            ::close(fd);
            return std::unexpected(RegistryError{false, fmt::format("{}: file is too large", file.string())});
        };
        if (static_cast<std::uintmax_t>(st.st_size) > max_file_bytes) return too_large();
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Kept now, because close may change errno.
            if (n < 0) error = errno;
            if (n <= 0) break;
            // The file may grow while it is read.
            if (bytes.size() + static_cast<std::size_t>(n) > max_file_bytes) return too_large();
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (error != 0) return std::unexpected(file_error(file, error));

    // The text given to the parser is a temporary that ends with this statement.
    auto hive = std::make_shared<const Hive>(parse_wine_registry(text::to_utf8_lossy(bytes)));
    std::lock_guard lock(cache_mutex);
    // The size and time are from before the reading, so a file that grew meanwhile differs at the
    // next look and is read again. Two threads may both have parsed it; the later store stays.
    cache = Cached{file, st.st_dev, st.st_ino, st.st_size, st.st_mtim, hive};
    return hive;
}

std::optional<std::size_t> find_child(const Hive& hive, std::size_t node, std::string_view name) {
    if (auto it = hive.children_by_name.find(NameKey(node, name)); it != hive.children_by_name.end()) return it->second;
    return std::nullopt;
}

}  // namespace

NameKey::NameKey(std::size_t owner_index, std::string_view name) : owner(owner_index), folded(text::ascii_lower(name)) {}

std::size_t NameKeyHash::operator()(const NameKey& key) const noexcept {
    const std::size_t h = std::hash<std::string_view>{}(key.folded);
    // The owner is mixed in because the same name occurs under many keys.
    return h ^ (key.owner + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Empty parts are left out, so leading, doubled and trailing backslashes do not matter, and an
    // empty path has no parts. The parts are views into the path and must not outlive it.
    while (start <= path.size()) {
        std::size_t sep = path.find('\\', start);
        if (sep == std::string_view::npos) sep = path.size();
        if (sep > start) parts.push_back(path.substr(start, sep - start));
        start = sep + 1;
    }
    return parts;
}

Hive parse_wine_registry(std::string_view text, std::size_t max_depth) {
    return WineParser(text, max_depth).run();
}

std::optional<std::filesystem::path> current_user_file() {
    // A prefix that is set wins even if it has no user.reg; home is not tried after it.
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && prefix[0] != '\0')
        return std::filesystem::path(prefix) / "user.reg";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::filesystem::path(home) / ".wine" / "user.reg";
    return std::nullopt;
}

std::expected<Key, RegistryError> open_current_user(std::string_view path) {
    auto file = current_user_file();
    if (!file) return std::unexpected(missing_key(path));
    auto hive = load(*file, path);
    if (!hive) return std::unexpected(hive.error());
    std::size_t node = 0;
    // An empty path has no parts and opens the root.
    for (auto part : split_path(path)) {
        auto next = find_child(**hive, node, part);
        if (!next) return std::unexpected(missing_key(path));
        node = *next;
    }
    // The key takes a share of the tree, so it stays valid when the cache moves on.
    return Key(std::move(*hive), node);
}

std::expected<std::optional<RawValue>, RegistryError> Key::value_at(std::size_t index) const {
    const auto& values = hive_->nodes[node_].values;
    // An index past the end is a success without a value, so a caller can count up until nothing
    // comes.
    if (index >= values.size()) return std::optional<RawValue>{};
    return std::optional<RawValue>{values[index]};
}

std::expected<std::optional<std::string>, RegistryError> Key::subkey_at(std::size_t index) const {
    const auto& children = hive_->nodes[node_].children;
    if (index >= children.size()) return std::optional<std::string>{};
    return std::optional<std::string>{hive_->nodes[children[index]].name};
}

std::expected<Key, RegistryError> Key::open(std::string_view name) const {
    // Looks one level down only. The name is not split, so a path with backslashes is not found
    // here.
    auto c = find_child(*hive_, node_, name);
    if (!c) return std::unexpected(RegistryError{true, fmt::format("the subkey {} does not exist", name)});
    return Key(hive_, *c);
}

}  // namespace rv::registry
