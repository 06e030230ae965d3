#include "app/ui_host.h"

#include <array>
#include <cstring>

#include "base/siphash.h"

namespace rv {

namespace {

// A fixed key: ids must be the same in every run, and nothing here is secret.
constexpr siphash::Key kIdKey{0x726176'6c6f'5f69ULL, 0x6477'6964'6765'7473ULL};

std::uint64_t combine(std::uint64_t base, std::string_view part) {
    std::string bytes(sizeof base, '\0');
    std::memcpy(bytes.data(), &base, sizeof base);
    bytes.append(part);
    return siphash::hash13(kIdKey, bytes);
}

}  // namespace

WidgetId WidgetId::named(std::string_view name) { return WidgetId{siphash::hash13(kIdKey, name)}; }

WidgetId WidgetId::with(std::string_view part) const { return WidgetId{combine(value, part)}; }

WidgetId WidgetId::with(std::uint64_t part) const {
    std::array<char, sizeof part> bytes{};
    std::memcpy(bytes.data(), &part, sizeof part);
    // The base is altered first, so that a number never gives the same id
    // as the eight-byte text holding the same bytes.
    return WidgetId{combine(value ^ 0x9e3779b97f4a7c15ULL, std::string_view(bytes.data(), bytes.size()))};
}

std::optional<std::string> UiStorage::get_string(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void UiStorage::set_string(std::string key, std::string value) {
    entries_.insert_or_assign(std::move(key), std::move(value));
}

void UiStorage::remove(std::string_view key) {
    auto it = entries_.find(key);
    if (it != entries_.end()) entries_.erase(it);
}

}  // namespace rv
