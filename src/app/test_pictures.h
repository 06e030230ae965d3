// Small pictures of every format an article may carry, made in memory for
// tests, and a PNG that lies about its size.
#pragma once

#include <gif_lib.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/binary.h"

namespace rv::testing {

// A w×h RGBA test pattern: red rising to the right, green downwards, blue
// fixed, opaque.
inline std::vector<std::uint8_t> pattern(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            p[2] = 0x40;
            p[3] = 0xFF;
        }
    return px;
}

inline void append_to_string(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

inline std::string png_bytes(int w, int h) {
    std::string out;
    const auto px = pattern(w, h);
    stbi_write_png_to_func(append_to_string, &out, w, h, 4, px.data(), w * 4);
    return out;
}

inline std::string jpeg_bytes(int w, int h) {
    std::string out;
    const auto px = pattern(w, h);
    stbi_write_jpg_to_func(append_to_string, &out, w, h, 4, px.data(), 95);
    return out;
}

inline std::string bmp_bytes(int w, int h) {
    std::string out;
    const auto px = pattern(w, h);
    stbi_write_bmp_to_func(append_to_string, &out, w, h, 4, px.data());
    return out;
}

inline std::string webp_bytes(int w, int h) {
    const auto px = pattern(w, h);
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &encoded);
    std::string out(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    return out;
}

// A 2×1 GIF: a black pixel, then a white one.
inline std::string gif_bytes() {
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,  // screen, 2-colour table
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                                      // black, white
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00,              // image 2×1
        0x02, 0x02, 0x44, 0x0A, 0x00,                                            // LZW: clear, 0, 1, end
        0x3B};
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

inline int append_gif_bytes(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    return size;
}

// A w×h GIF whose even rows are black and odd rows white, its frame placed
// at (left, top) on a screen of screen_w × screen_h; interlaced or not.
inline std::string striped_gif(int w, int h, bool interlaced, int screen_w, int screen_h, int left = 0, int top = 0) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_gif_bytes, &error);
    GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifPutScreenDesc(gif, screen_w, screen_h, 1, 0, map);
    EGifPutImageDesc(gif, left, top, w, h, interlaced, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    auto put = [&](int y) {
        std::fill(line.begin(), line.end(), static_cast<GifPixelType>(y % 2));
        EGifPutLine(gif, line.data(), w);
    };
    if (interlaced) {
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < h; y += steps[pass]) put(y);
    } else {
        for (int y = 0; y < h; ++y) put(y);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

inline void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

inline void put_png_chunk(std::string& out, const std::string& type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put_be32(out, static_cast<std::uint32_t>(
                      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A well-formed PNG header that claims w×h RGBA pixels, with a few bytes of
// compressed data that are nowhere near enough.
inline std::string png_claiming(std::uint32_t w, std::uint32_t h) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    put_png_chunk(out, "IHDR", ihdr);
    put_png_chunk(out, "IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    put_png_chunk(out, "IEND", "");
    return out;
}

// A PNG of real, complete data: w×h pixels of one-bit grey, all black,
// Adam7-interlaced or not. One bit a pixel and rows of zeros compress a
// thousandfold, so a huge picture fits in a small article.
inline std::string blank_png(std::uint32_t w, std::uint32_t h, bool interlaced = false) {
    std::size_t bytes = (1 + (std::size_t{w} + 7) / 8) * h;
    if (interlaced) {
        // Seven passes, each a smaller picture of its own rows.
        constexpr std::uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
        constexpr std::uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
        bytes = 0;
        for (int p = 0; p < 7; ++p) {
            const std::size_t pw = w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
            const std::size_t ph = h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
            if (pw > 0) bytes += (1 + (pw + 7) / 8) * ph;
        }
    }
    std::string raw(bytes, '\0');
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr += std::string("\x01\x00\x00\x00", 4);  // one bit of grey, deflate, filters
    ihdr += interlaced ? '\x01' : '\x00';
    put_png_chunk(out, "IHDR", ihdr);
    put_png_chunk(out, "IDAT", packed);
    put_png_chunk(out, "IEND", "");
    return out;
}

// 73 bytes of JPEG whose Huffman table claims 424 codes, where a table holds
// at most 256: the image decoder used before wrote past its tables on it.
inline std::string jpeg_huffman_overflow() {
    std::string out("\xff\xd8", 2);
    // Baseline frame header: 8 bits, 8×8, one component.
    out += std::string("\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    // The table: length 443, DC table 0, code counts adding up to 424.
    out += std::string("\xff\xc4\x01\xbb\x00", 5);
    for (int i = 0; i < 16; ++i) out += static_cast<char>(i < 8 ? 27 : 26);
    while (out.size() < 71) out += '\x01';
    out += std::string("\xff\xd9", 2);
    return out;
}

// An X-Face that is all ink.
inline constexpr std::string_view inked_xface =
    "'&60&-ifDj0GUxm@Cf*6$heK[btW(8TLSc6uRpvSLw;CV>aG?f!*9#$/L<mV\"R";

// An attachment as the article parser hands it over.
inline Attachment attachment(std::string name, std::string type, std::string data,
                             std::optional<std::string> damage = {}) {
    Attachment a;
    a.name = std::move(name);
    a.mime_type = std::move(type);
    a.data = std::move(data);
    a.damage = std::move(damage);
    return a;
}

}  // namespace rv::testing
