// Pictures from strangers' articles turned into pixels, each format by its
// own maintained decoder: PNG by libpng, JPEG by libjpeg-turbo, GIF by
// giflib, WebP by libwebp; BMP, for which no such library is packaged, by a
// small reader of our own that checks every offset. The size a picture
// claims is read from its header and checked before a single pixel is
// decoded, so a small file that claims to be huge costs nothing; and a
// picture is decoded straight to the size it is wanted at (JPEG and WebP
// scale while decoding, the others are shrunk row by row as they are read),
// so a large one never needs its full size in memory.
//
// Decoding is slow for large pictures: callers run it off the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/background.h"
#include "platform/clipboard.h"

namespace rv::app {

// The most a picture copied to the clipboard may take: width × height × 4.
inline constexpr std::uint64_t picture_byte_limit = std::uint64_t{512} << 20;

enum class PictureFormat { Png, Jpeg, Gif, Bmp, WebP };

// The format the bytes begin like; none for anything else.
std::optional<PictureFormat> picture_format(std::string_view bytes);

// What a picture's header says, read without decoding any pixel.
struct PictureInfo {
    PictureFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture's format and claimed size; none when the header is missing,
// damaged or claims an empty picture.
std::optional<PictureInfo> picture_info(std::string_view bytes);

// What a picture may claim before it is decoded, and the most memory its
// decoder may hold at once (the decoders that need the whole picture at
// once: interlaced PNG and GIF, lossless WebP, progressive JPEG).
struct PictureLimits {
    std::uint32_t max_side = 0;
    std::uint64_t max_bytes = 0;       // claimed width × height × 4
    std::uint64_t max_work_bytes = 0;  // held by the decoder beyond the result
};

// Pictures below an article's text: at most 8192 pixels a side.
inline constexpr PictureLimits inline_picture_limits{8192, std::uint64_t{256} << 20, std::uint64_t{64} << 20};
// A sender's picture, shown at 48 points: far smaller pictures only.
inline constexpr PictureLimits face_picture_limits{512, std::uint64_t{1} << 20, std::uint64_t{1} << 20};
// A picture copied to the clipboard, at its full size.
inline constexpr PictureLimits clipboard_picture_limits{65535, picture_byte_limit, picture_byte_limit};

// The largest result wanted: the picture is made smaller by a whole factor
// until neither side is above these and its pixels take at most max_bytes.
struct PictureFit {
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
    std::uint64_t max_bytes = 0;
};

// The picture as 8-bit RGBA, not premultiplied, top row first, shrunk to
// `fit`; none when the bytes are not one of the five formats, are damaged,
// or claim more than `limits` allow. Animated pictures give their first
// frame.
std::optional<RgbaImage> decode_picture(std::string_view bytes, const PictureLimits& limits, const PictureFit& fit);

// The picture at its full size, within clipboard_picture_limits.
std::optional<RgbaImage> decode_picture(std::string_view bytes);

// The smallest whole factor that brings a width × height picture within `fit`.
std::uint64_t fit_factor(std::uint64_t width, std::uint64_t height, const PictureFit& fit);

// The picture shrunk by a whole factor (each pixel the average of a square
// of the original) until neither side is above `max_side` and its pixels
// take at most `max_bytes`; the picture itself when it fits already.
RgbaImage fit_picture(RgbaImage image, std::uint32_t max_side, std::uint64_t max_bytes);

// The pictures of the open article, decoded on the background threads one
// at a time (so one article's pictures never hold more than one decoder's
// memory at once), by their source names. The main thread asks for a
// picture, draws its place while it waits, and takes the pixels when they
// are there; only the header is read on the main thread.
class PictureJobs {
public:
    enum class State { Waiting, Ready, Failed };
    struct Picture {
        PictureInfo info{};
        State state = State::Waiting;
        // The decoded pixels until the caller takes them.
        std::optional<RgbaImage> image;
        std::uint64_t job = 0;
    };

    PictureJobs();

    // The picture under `source`, asked for now when it was not known: its
    // header is read at once (a picture whose claim is beyond `limits` fails
    // here), its decoding to `fit` is queued on `work`.
    Picture& request(BackgroundWork& work, const std::string& source, std::shared_ptr<const std::string> bytes,
                     const PictureLimits& limits, const PictureFit& fit);
    Picture* find(std::string_view source);
    // Drops what is known of a picture; a decoding under way is let run and
    // its answer dropped.
    void forget(std::string_view source);
    // Pictures queued or being decoded.
    std::size_t waiting() const;

private:
    struct Queued {
        std::string source;
        std::uint64_t job = 0;
        std::shared_ptr<const std::string> bytes;
        PictureLimits limits;
        PictureFit fit;
    };
    struct Shared {
        std::map<std::string, Picture, std::less<>> pictures;
        std::deque<Queued> queue;
        bool busy = false;
        std::uint64_t next_job = 0;
    };
    static void start_next(const std::shared_ptr<Shared>& shared, BackgroundWork& work);

    std::shared_ptr<Shared> shared_;
};

}  // namespace rv::app
