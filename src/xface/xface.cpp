#include "xface/xface.h"

#include "xface/xface_tables.h"

#include <cstddef>
#include <cstring>

namespace rv {

std::string_view XFaceError::text() const {
    if (std::holds_alternative<Empty>(kind)) return "the X-Face header is empty";
    return "the X-Face header isn't a valid face";
}

namespace xface {
namespace {

constexpr int kSize = XFace::width;
// The big number never needs more than two bits per pixel.
constexpr std::size_t kMaxBytes = XFace::width * XFace::height * 2 / 8;

// An unsigned integer as little-endian bytes, always without leading zero
// bytes (zero has no bytes), so its length is the number of bytes it needs.
// The bytes live in bytes_[begin_, end_): dividing by 256 only moves begin_.
class BigNum {
public:
    bool empty() const { return begin_ == end_; }

    // this = this * m, with 1 <= m <= 256. False when the result would need
    // more than kMaxBytes bytes.
    [[nodiscard]] bool mul(unsigned m) {
        if (m == 1 || empty()) return true;
        unsigned carry = 0;
        for (std::size_t i = begin_; i < end_; ++i) {
            unsigned v = bytes_[i] * m + carry;
            bytes_[i] = static_cast<std::uint8_t>(v & 0xff);
            carry = v >> 8;
        }
        return carry == 0 || push(carry);
    }

    // this = this + a, with a < 256. False on growth past kMaxBytes bytes.
    [[nodiscard]] bool add(unsigned a) {
        unsigned carry = a;
        for (std::size_t i = begin_; i < end_ && carry != 0; ++i) {
            unsigned v = bytes_[i] + carry;
            bytes_[i] = static_cast<std::uint8_t>(v & 0xff);
            carry = v >> 8;
        }
        return carry == 0 || push(carry);
    }

    // Divides by 256 and gives the remainder (0 for zero).
    unsigned div256() {
        if (empty()) return 0;
        return bytes_[begin_++];
    }

private:
    // Appends a new most significant byte.
    bool push(unsigned byte) {
        if (end_ - begin_ == kMaxBytes) return false;
        if (end_ == bytes_.size()) {
            std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        bytes_[end_++] = static_cast<std::uint8_t>(byte);
        return true;
    }

    std::array<std::uint8_t, 4 * kMaxBytes> bytes_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

struct Prob {
    std::uint8_t range;  // 0 matches nothing and multiplies by 256
    std::uint8_t offset;
};

// Probabilities of a block being inked (0), split (1) or blank (2), per level
// of the quadtree (16, 8, 4 and 2 pixels wide).
constexpr Prob kLevels[4][3] = {
    {{1, 255}, {251, 0}, {4, 251}},
    {{1, 255}, {200, 0}, {55, 200}},
    {{33, 223}, {159, 0}, {64, 159}},
    {{131, 0}, {0, 0}, {125, 131}},
};

// Probabilities of the 16 patterns of a 2 x 2 cell of an inked block.
constexpr Prob kFreqs[16] = {
    {0, 0},    {38, 0},   {38, 38},  {13, 152}, {38, 76},  {13, 165}, {13, 178}, {6, 230},
    {38, 114}, {13, 191}, {13, 204}, {6, 236},  {13, 217}, {6, 242},  {5, 248},  {3, 253},
};

struct Decoder {
    BigNum b;
    std::array<std::uint8_t, kSize * kSize> f{};
    bool failed = false;

    // Takes one symbol off the number with a probability table; -1 on failure.
    template <std::size_t N>
    int pop(const Prob (&table)[N]) {
        unsigned r = b.div256();
        for (std::size_t i = 0; i < N; ++i) {
            unsigned lo = table[i].offset;
            unsigned hi = lo + table[i].range;
            if (r >= lo && r < hi) {
                unsigned range = table[i].range == 0 ? 256 : table[i].range;
                if (!b.mul(range) || !b.add(r - lo)) break;
                return static_cast<int>(i);
            }
        }
        failed = true;
        return -1;
    }

    // Fills an inked block of size s with top-left corner (x, y).
    void greys(int x, int y, int s) {
        if (failed) return;
        if (s > 3) {
            s /= 2;
            greys(x, y, s);
            greys(x + s, y, s);
            greys(x, y + s, s);
            greys(x + s, y + s, s);
            return;
        }
        int p = pop(kFreqs);
        if (p < 0) return;
        std::size_t at = static_cast<std::size_t>(y * kSize + x);
        if (p & 1) f[at] = 1;
        if (p & 2) f[at + 1] = 1;
        if (p & 4) f[at + kSize] = 1;
        if (p & 8) f[at + kSize + 1] = 1;
    }

    // Decodes the block of size s at (x, y) and quadtree level `level`. The
    // depth is bounded (16 -> 2 pixels), so recursion is safe here.
    void block(int x, int y, int s, int level) {
        if (failed) return;
        switch (pop(kLevels[level])) {
            case 0: greys(x, y, s); return;
            case 1:
                s /= 2;
                ++level;
                block(x, y, s, level);
                block(x + s, y, s, level);
                block(x, y + s, s, level);
                block(x + s, y + s, s, level);
                return;
            default: return;
        }
    }

    // The generation pass: each pixel is exclusive-ored with a guess made from
    // the pixels above it and to its left, in row-major order, each pixel
    // changed before the next one is guessed.
    void generate() {
        using namespace tables;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                unsigned k = 0;
                for (int l = x - 2; l <= x + 2; ++l) {
                    for (int m = y - 2; m <= y; ++m) {
                        if (l >= x && m == y) continue;
                        // As in the reference: column 0 and row 0 never count, and
                        // "column 48" is the first pixel of the next row. Every encoded
                        // face depends on exactly this neighbourhood.
                        if (l > 0 && l <= kSize && m > 0) k = 2 * k + (f[static_cast<std::size_t>(l + kSize * m)] != 0);
                    }
                }
                const std::uint8_t* g;
                const int row = y == 1 ? 2 : y == 2 ? 1 : 0;
                switch (x) {
                    case 1: g = row == 2 ? g_22 : row == 1 ? g_21 : g_20; break;
                    case 2: g = row == 2 ? g_12 : row == 1 ? g_11 : g_10; break;
                    case kSize - 1: g = row == 2 ? g_42 : row == 1 ? g_41 : g_40; break;
                    default: g = row == 2 ? g_02 : row == 1 ? g_01 : g_00; break;
                }
                f[static_cast<std::size_t>(x + kSize * y)] ^= (g[k >> 3] >> (k & 7)) & 1;
            }
        }
    }
};

}  // namespace

std::expected<XFace, XFaceError> decode(std::string_view header) {
    Decoder d;
    bool any_digit = false;
    for (unsigned char c : header) {
        if (c < '!' || c > '~') continue;
        any_digit = true;
        if (!d.b.mul(94) || !d.b.add(c - '!')) return std::unexpected(XFaceError::Invalid{});
    }
    if (!any_digit) return std::unexpected(XFaceError::Empty{});

    static constexpr int kCorners[9][2] = {{0, 0},   {16, 0}, {32, 0},  {0, 16}, {16, 16},
                                           {32, 16}, {0, 32}, {16, 32}, {32, 32}};
    for (const auto& c : kCorners) d.block(c[0], c[1], 16, 0);
    if (d.failed) return std::unexpected(XFaceError::Invalid{});
    d.generate();

    XFace face;
    for (std::size_t i = 0; i < face.pixels.size(); ++i) face.pixels[i] = d.f[i] != 0 ? 1 : 0;
    return face;
}

}  // namespace xface
}  // namespace rv
