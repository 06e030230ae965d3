/*
 * Turns TOML text into lists of batches and back, and loads and saves them as a file. Loading runs
 * from bytes through a UTF-8 check to from_toml, where nested readers build the value; to_toml and
 * save share one writer. Failures travel as std::expected: frame_error relates them to the text,
 * then load puts the path in front. The key list, the switch in read_batch and write_batches must
 * be kept in step by hand.
 */
#include "config/batches.h"

#include "base/text.h"
#include "config/file_util.h"
#include "config/toml_read.h"
#include "config/toml_write.h"

namespace rv {

namespace toml_read {
template <>
struct Keywords<BatchAction> {
    static constexpr std::array<std::string_view, 2> names = {"headers", "headers-and-text"};
};
}  // namespace toml_read

using namespace toml_read;

namespace {

constexpr std::array<std::string_view, 1> batches_keys = {"batch"};
// The position of a key here is the case number in read_batch, so reordering one without the other
// would put values in the wrong fields.
constexpr std::array<std::string_view, 5> batch_keys = {"name", "groups", "action", "every_minutes", "at_startup"};

// One (server, group) pair: an array of at least two strings; more are not read.
Read<std::pair<std::string, std::string>> read_pair(const toml::node& v) {
    const toml::array* array = v.as_array();
    if (!array) return std::unexpected(invalid_type(v, "a tuple of size 2"));
    // ["News"] fails with "invalid length 1", while ["News", "comp.misc", "x"] passes and loses
    // the "x". The check also makes both get calls below find an element.
    if (array->size() < 2)
        return std::unexpected(ReadError{
            "invalid length " + std::to_string(array->size()) + ", expected a tuple of size 2", v.source(), {}});
    auto server = read_text(*array->get(0));
    if (!server) return std::unexpected(std::move(server.error()));
    auto group = read_text(*array->get(1));
    if (!group) return std::unexpected(std::move(group.error()));
    return std::pair{std::move(*server), std::move(*group)};
}

Read<Batch> read_batch(const toml::node& v) {
    return read_record<Batch>(
        v, "struct Batch", batch_keys,
        [](Batch& r, std::size_t i, const toml::node& n) -> Done {
            switch (i) {
                case 0: return assign(r.name, read_text(n));
                case 1: return assign(r.groups, read_list<std::pair<std::string, std::string>>(n, read_pair));
                case 2: return assign(r.action, read_enum<BatchAction>(n));
                case 3: return assign(r.every_minutes, read_uint<std::uint32_t>(n));
                // Index 4, at_startup, ends up here; a sixth key would too unless it gets a case
                // of its own.
                default: return assign(r.at_startup, read_bool(n));
            }
        },
        Batch{}, true);
}

Read<Batches> read_batches(const toml::node& v) {
    return read_record<Batches>(
        v, "struct Batches", batches_keys,
        [](Batches& r, std::size_t, const toml::node& n) -> Done {
            return assign(r.batch, read_list<Batch>(n, read_batch));
        },
        Batches{}, true);
}

// Writes every field, defaults included, so a saved file shows all the keys a batch can have.
// Returns the Writer rather than its text because save must ask it about lossy values first.
toml_write::Writer write_batches(const Batches& b) {
    toml_write::Writer w;
    for (const Batch& batch : b.batch) {
        w.table({"batch"}, true);
        w.text("name", batch.name);
        w.text_pairs("groups", batch.groups);
        w.text("action", keyword(batch.action));
        w.integer("every_minutes", batch.every_minutes);
        w.boolean("at_startup", batch.at_startup);
    }
    return w;
}

}  // namespace

std::expected<Batches, TomlError> Batches::from_toml(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    auto batches = read_batches(*doc);
    // The read error is framed with the same text that was parsed, since its position refers to
    // that text.
    if (!batches) return std::unexpected(frame_error(text, std::move(batches.error())));
    return std::move(*batches);
}

// Gives the bare tables: the header line and the refusal of lossy text belong to save.
std::string Batches::to_toml() const { return write_batches(*this).take(); }

std::expected<Batches, std::string> Batches::load(const std::filesystem::path& path) {
    std::string text;
    std::error_code ec = file_util::read_file(path, text);
    // Only a missing file counts as an empty list; other read errors are returned, so an
    // unreadable file isn't taken for one without batches.
    if (ec == std::errc::no_such_file_or_directory) return Batches{};
    // Checked only after a successful read, so that it can't replace the real read error.
    if (!ec && !text::is_valid_utf8(text)) ec = std::make_error_code(std::errc::illegal_byte_sequence);
    if (ec) return std::unexpected(path.string() + ": " + ec.message());
    auto batches = from_toml(text);
    if (!batches) return std::unexpected(path.string() + ": " + batches.error().text());
    return std::move(*batches);
}

std::expected<void, std::string> Batches::save(const std::filesystem::path& path) const {
    // The whole text is built in memory first, so a refused value leaves the file on disk
    // untouched.
    toml_write::Writer w = write_batches(*this);
    // Text that is not UTF-8 cannot be written as TOML; refuse rather than alter it.
    if (w.lossy()) return std::unexpected(path.string() + ": " + std::make_error_code(std::errc::illegal_byte_sequence).message());
    std::string text(batches_header);
    text += "\n\n";
    text += w.out();
    if (std::error_code ec = file_util::write_file_replacing(path, text))
        return std::unexpected(path.string() + ": " + ec.message());
    return {};
}

}  // namespace rv
