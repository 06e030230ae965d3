#pragma once
// X-Face sender pictures: the compface encoding of a 48 x 48 black-and-white
// bitmap in printable ASCII, as found in the X-Face header.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace rv {

// A decoded picture: 48 rows of 48 pixels, row-major from the top left;
// 1 is an inked (black) pixel, 0 a blank one.
struct XFace {
    static constexpr int width = 48;
    static constexpr int height = 48;
    std::array<std::uint8_t, width * height> pixels{};

    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    bool operator==(const XFace&) const = default;
};

// Why an X-Face header gives no picture.
struct XFaceError {
    // The header holds no digit at all.
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    // The digits do not make up a face.
    struct Invalid {
        bool operator==(const Invalid&) const = default;
    };

    std::variant<Empty, Invalid> kind;

    template <class V>
        requires std::is_constructible_v<std::variant<Empty, Invalid>, V&&>
    constexpr XFaceError(V&& v) : kind(std::forward<V>(v)) {}

    bool operator==(const XFaceError&) const = default;

    // The text shown to the user.
    std::string_view text() const;
};

namespace xface {

// Decodes an X-Face header value (raw bytes; folding white space and any
// other byte outside "!".."~" is skipped). The result is bit-identical to
// the compface reference decoder. Pure; safe on any thread.
std::expected<XFace, XFaceError> decode(std::string_view header);

}  // namespace xface
}  // namespace rv
