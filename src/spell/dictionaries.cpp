#include "spell/dictionaries.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/text.h"
#include "platform/known_folders.h"

// The embedded files (builtin_data.S): each blob followed by its size.
#define RV_BUILTIN_BLOB(sym)                 \
    extern "C" const char sym[];             \
    extern "C" const std::uint64_t sym##_size;
RV_BUILTIN_BLOB(rv_builtin_en_US_aff)
RV_BUILTIN_BLOB(rv_builtin_en_US_dic)
RV_BUILTIN_BLOB(rv_builtin_en_GB_aff)
RV_BUILTIN_BLOB(rv_builtin_en_GB_dic)
RV_BUILTIN_BLOB(rv_builtin_en_CA_aff)
RV_BUILTIN_BLOB(rv_builtin_en_CA_dic)
RV_BUILTIN_BLOB(rv_builtin_en_AU_aff)
RV_BUILTIN_BLOB(rv_builtin_en_AU_dic)
#undef RV_BUILTIN_BLOB

namespace rv {

namespace fs = std::filesystem;

namespace {

std::string lossy_name(const fs::path& p) { return text::to_utf8_lossy(p.filename().native()); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A real folder: readable metadata, the directory attribute, not a link.
bool is_real_folder(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    return !ec && st.type() == fs::file_type::directory;
}

// The entries of a folder; nothing when it cannot be listed. Entries that
// cannot be read end the listing's contribution at that point only.
std::vector<fs::path> folder_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    return out;
}

// The entries named "dict-..." of a folder, in the order the system lists them.
void append_dict_entries(const fs::path& folder, std::vector<fs::path>& roots) {
    for (const fs::path& entry : folder_entries(folder)) {
        if (starts_with(lossy_name(entry), "dict-")) roots.push_back(entry);
    }
}

}  // namespace

std::string DictionaryInfo::label() const {
    if (const auto* found = std::get_if<Found>(&location)) {
        return name + " (" + text::to_utf8_lossy(found->dic.native()) + ")";
    }
    return name + " (built in)";
}

namespace spell {

const std::vector<BuiltInTexts>& built_in_dictionaries() {
    static const std::vector<BuiltInTexts> table = {
        {"en_US", {rv_builtin_en_US_aff, rv_builtin_en_US_aff_size}, {rv_builtin_en_US_dic, rv_builtin_en_US_dic_size}},
        {"en_GB", {rv_builtin_en_GB_aff, rv_builtin_en_GB_aff_size}, {rv_builtin_en_GB_dic, rv_builtin_en_GB_dic_size}},
        {"en_CA", {rv_builtin_en_CA_aff, rv_builtin_en_CA_aff_size}, {rv_builtin_en_CA_dic, rv_builtin_en_CA_dic_size}},
        {"en_AU", {rv_builtin_en_AU_aff, rv_builtin_en_AU_aff_size}, {rv_builtin_en_AU_dic, rv_builtin_en_AU_dic_size}},
    };
    return table;
}

std::vector<fs::path> search_roots() {
    std::vector<fs::path> roots = {"/usr/share/hunspell", "/usr/share/myspell"};

    // An installed LibreOffice keeps its bundled dictionaries as "dict-"
    // extensions: Debian's package under /usr/lib, the project's own
    // packages under /opt/libreoffice<version>.
    append_dict_entries("/usr/lib/libreoffice/share/extensions", roots);
    std::vector<fs::path> opt;
    for (const fs::path& entry : folder_entries("/opt")) {
        if (starts_with(lossy_name(entry), "libreoffice")) opt.push_back(entry);
    }
    std::sort(opt.begin(), opt.end());
    for (const fs::path& install : opt) append_dict_entries(install / "share/extensions", roots);

    // Extensions the user installed into the LibreOffice profile: one folder
    // per installation, each holding the unpacked extension (whatever its
    // name, since downloaded dictionaries are not always called "dict-...").
    if (auto config = known_folders::roaming_app_data()) {
        fs::path packages = *config / "libreoffice/4/user/uno_packages/cache/uno_packages";
        for (const fs::path& install : folder_entries(packages)) {
            if (!is_real_folder(install)) continue;
            for (const fs::path& extension : folder_entries(install)) {
                if (is_real_folder(extension)) roots.push_back(extension);
            }
        }
    }
    return roots;
}

void scan_folder(const fs::path& folder, std::vector<DictionaryInfo>& found) {
    std::vector<fs::path> entries = folder_entries(folder);
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        std::string file_name = lossy_name(entry);
        if (is_real_folder(entry)) {
            if (starts_with(file_name, "dict-")) scan_folder(entry, found);
            continue;
        }
        fs::path ext = entry.extension();
        if (!text::iequals_ascii(ext.native(), ".dic")) continue;
        fs::path aff = entry;
        aff.replace_extension("aff");
        std::error_code ec;
        auto st = fs::symlink_status(aff, ec);
        if (ec || st.type() != fs::file_type::regular) continue;
        std::string name = text::to_utf8_lossy(entry.stem().native());
        if (starts_with(name, "hyph_") || starts_with(name, "th_")) continue;
        found.push_back(DictionaryInfo{std::move(name), DictionaryInfo::Found{std::move(aff), entry}});
    }
}

std::vector<DictionaryInfo> list_dictionaries(const std::vector<fs::path>& extra_folders) {
    std::vector<DictionaryInfo> result;
    for (const BuiltInTexts& b : built_in_dictionaries()) {
        result.push_back(DictionaryInfo{std::string(b.name), DictionaryInfo::BuiltIn{}});
    }
    std::vector<DictionaryInfo> found;
    for (const fs::path& root : search_roots()) scan_folder(root, found);
    for (const fs::path& folder : extra_folders) scan_folder(folder, found);
    for (DictionaryInfo& d : found) {
        bool taken = std::any_of(result.begin(), result.end(),
                                 [&](const DictionaryInfo& r) { return r.name == d.name; });
        if (!taken) result.push_back(std::move(d));
    }
    return result;
}

}  // namespace spell
}  // namespace rv
