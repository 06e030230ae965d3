// Registry export bytes of any shape must decode, and then give a key tree
// or a line-numbered error, never a crash; a tree must keep sibling names
// distinct under the letter-case rule, and its XanaNews settings must map
// and merge. The same bytes also go through the reader of Wine's registry
// file, which never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "base/text.h"
#include "import/reg.h"
#include "import/xananews.h"
#include "platform/registry.h"

namespace {

void check_names(const rv::RegKey& root) {
    std::vector<const rv::RegKey*> pending{&root};
    while (!pending.empty()) {
        const rv::RegKey* k = pending.back();
        pending.pop_back();
        std::set<std::string> seen;
        for (const auto& v : k->values)
            if (!seen.insert(rv::text::ascii_lower(v.name)).second) std::abort();
        seen.clear();
        for (const auto& s : k->subkeys) {
            if (s.name.empty() || !seen.insert(rv::text::ascii_lower(s.name)).second) std::abort();
            pending.push_back(&s);
        }
    }
}

void check_mapping(const rv::RegKey& key) {
    rv::ImportedSettings s = rv::xananews::map_settings(key);
    std::set<std::string> paths;
    for (const auto& sig : s.signatures) {
        std::string p = sig.path.string();
        if (!p.starts_with("signatures/") || !paths.insert(rv::text::ascii_lower(p)).second) std::abort();
    }
    for (const auto& server : s.servers) {
        if (server.connections < 1 || server.connections > 20) std::abort();
        for (const auto& [name, group] : server.group)
            for (std::size_t pos = 0; pos < name.size();)
                if (rv::text::is_white_space(rv::text::next_scalar(name, pos))) std::abort();
    }
    rv::Config config;
    auto lines = rv::xananews::merge_into(config, s);
    if (lines.size() < s.servers.size() + s.identities.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text = rv::reg::decode_text(bytes);
    if (!rv::text::is_valid_utf8(text)) std::abort();
    auto root = rv::reg::parse(text);
    if (root) {
        check_names(*root);
        check_mapping(*root);
        if (const rv::RegKey* x = root->find_path("HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews")) check_mapping(*x);
    } else {
        std::size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (root.error().line < 1 || root.error().line > lines) std::abort();
        (void)root.error().text();
    }

    rv::registry::Hive hive = rv::registry::parse_wine_registry(rv::text::to_utf8_lossy(bytes));
    for (const auto& node : hive.nodes)
        for (std::size_t c : node.children)
            if (c == 0 || c >= hive.nodes.size()) std::abort();
    return 0;
}
