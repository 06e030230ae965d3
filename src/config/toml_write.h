// A small TOML writer: keys in the order the caller gives them, tables and
// arrays of tables under dotted headers, floats in their shortest
// single-precision form. (toml++'s own writer sorts keys and writes doubles.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rv::toml_write {

// A key as TOML needs it: bare when it is made of A-Z a-z 0-9 _ -, else quoted
// (bad UTF-8 as in string()).
std::string key(std::string_view k, bool& lossy);

// A basic string with escapes. Text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes and sets `lossy`.
std::string string(std::string_view text, bool& lossy);

// The shortest decimal form that reads back as the same float, with ".0" on
// whole numbers; nan, inf, -inf.
std::string f32(float value);

class Writer {
public:
    // "[a.b]" (or "[[a.b]]" for an element of an array of tables), preceded by
    // an empty line unless it is the first line.
    void table(std::initializer_list<std::string_view> path, bool array_element = false);
    void table(const std::vector<std::string>& path, bool array_element = false);

    void text(std::string_view k, std::string_view value);
    void path(std::string_view k, const std::filesystem::path& value) { text(k, value.string()); }
    void integer(std::string_view k, std::int64_t value);
    void boolean(std::string_view k, bool value);
    void f32(std::string_view k, float value);
    void texts(std::string_view k, const std::vector<std::string>& values);
    void paths(std::string_view k, const std::vector<std::filesystem::path>& values);
    void text_pairs(std::string_view k, const std::vector<std::pair<std::string, std::string>>& values);

    // One "key = value" line with the value already in TOML form (an inline
    // table or a multi-line array the helpers above do not write).
    void line(std::string_view k, std::string_view value);

    const std::string& out() const { return out_; }
    std::string take() { return std::move(out_); }
    // True when some text was not valid UTF-8 and was written with U+FFFD.
    bool lossy() const { return lossy_; }

private:
    std::string out_;
    bool lossy_ = false;
};

}  // namespace rv::toml_write
