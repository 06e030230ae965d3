/*
 * Recognises a picture by its first bytes, reads its size from the header and decodes it to RGBA,
 * shrinking it by a whole factor as the rows arrive. decode_picture checks the claimed size
 * against the limits before a decoder runs, and each decoder gives up if it then reads another
 * size. PNG, JPEG, GIF and BMP rows pass through a Shrinker, while WebP is scaled by its library.
 * PictureJobs decodes in the background, one picture at a time, and keeps the results by source in
 * a state that its callbacks share.
 */
#include "app/picture_decode.h"

// Each format's own decoder. libpng and libjpeg report errors by longjmp:
// the functions that call into them keep every C++ object in their caller
// and hold only plain values themselves, so a jump skips no destructor.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace rv::app {

namespace {

// substr stops at the end of the data, so bytes shorter than the prefix just compare unequal.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// The caller must know that two bytes are there; nothing is checked here. Each char goes through
// uint8_t first, as a signed char of 0xFF would otherwise widen to a number with all upper bits
// set.
std::uint32_t be16(std::string_view b, std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(b[at])} << 8 | static_cast<std::uint8_t>(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8 | static_cast<std::uint8_t>(b[at]);
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }

// Takes 64-bit sides because the product needs them: 50000 × 50000 × 4 bytes is 10,000,000,000,
// more than 32 bits hold. A picture without width or height is refused as well.
bool within(std::uint64_t width, std::uint64_t height, const PictureLimits& limits) {
    return width > 0 && height > 0 && width <= limits.max_side && height <= limits.max_side &&
           width * height * 4 <= limits.max_bytes;
}

// Division rounded up, for b above 0: 10 by 4 is 13 / 4 = 3.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Takes the picture's rows top first and keeps each square of k × k pixels
// as their average, so only one row of sums is ever held beyond the result.
class Shrinker {
public:
    // k must be at least 1, which fit_factor sees to. A picture of 10 × 7 at k = 4 becomes 3 × 2;
    // the squares at the right and bottom edges are then smaller than k × k.
    Shrinker(std::uint32_t width, std::uint32_t height, std::uint64_t k) : width_(width), height_(height), k_(k) {
        out_.width = static_cast<std::uint32_t>(ceil_div(width, k));
        out_.height = static_cast<std::uint32_t>(ceil_div(height, k));
        out_.pixels.resize(std::size_t{out_.width} * out_.height * 4);
        if (k_ > 1) sums_.assign(std::size_t{out_.width} * 4, 0);
    }

    std::uint32_t width() const { return width_; }

    // The next row: width × 4 bytes of RGBA.
    void row(const std::uint8_t* rgba) {
        // Rows beyond the announced height are ignored, as they would be written past the end of
        // the result.
        if (y_ >= height_) return;
        if (k_ == 1) {
            // With k = 1 the result is as wide as the picture, so rows are copied straight to
            // their place and no sums exist.
            std::memcpy(&out_.pixels[std::size_t{y_} * width_ * 4], rgba, std::size_t{width_} * 4);
            ++y_;
            return;
        }
        std::uint64_t* sum = sums_.data();
        std::uint64_t in_square = 0;
        for (std::uint32_t x = 0; x < width_; ++x) {
            for (int c = 0; c < 4; ++c) sum[c] += rgba[std::size_t{x} * 4 + c];
            // After k pixels the sums move on to the next square. A last square cut short by the
            // edge just stays the current one until the row ends.
            if (++in_square == k_) {
                in_square = 0;
                sum += 4;
            }
        }
        ++y_;
        // A band of squares is finished after k rows or with the last row, whichever comes first.
        if (y_ % k_ == 0 || y_ == height_) flush();
    }

    bool complete() const { return y_ == height_; }
    // Moves the pixels out, so call it once, after the last row. It does not check that the rows
    // are complete; finished() does so for the decoders that may stop early.
    RgbaImage take() { return std::move(out_); }

private:
    // Writes one row of the result and clears the sums for the next band. It divides by the pixels
    // really added rather than by k × k, or squares at the edges would come out too dark.
    void flush() {
        const std::uint64_t rows = y_ - band_start_;
        std::uint8_t* q = &out_.pixels[std::size_t{out_row_} * out_.width * 4];
        for (std::uint32_t ox = 0; ox < out_.width; ++ox) {
            // For width 10 and k = 4, the third square covers min(10, 12) - 8 = 2 columns. With 3
            // rows in the band, it averages 6 pixels.
            const std::uint64_t cols = std::min<std::uint64_t>(width_, (ox + 1) * k_) - ox * k_;
            const std::uint64_t count = cols * rows;
            for (int c = 0; c < 4; ++c) {
                std::uint64_t& s = sums_[std::size_t{ox} * 4 + c];
                // Adding half the count rounds to the nearest value: a sum of 7 over 4 pixels
                // gives 9 / 4 = 2.
                q[std::size_t{ox} * 4 + c] = static_cast<std::uint8_t>((s + count / 2) / count);
                s = 0;
            }
        }
        band_start_ = y_;
        ++out_row_;
    }

    std::uint32_t width_, height_;
    std::uint64_t k_;
    // The rows taken so far, the first row of the band being summed, and the next row of the
    // result to write.
    std::uint32_t y_ = 0, band_start_ = 0, out_row_ = 0;
    // Four sums per square. They have 64 bits because k × k pixels of up to 255 each no longer fit
    // in 32 bits once k is above 4104.
    std::vector<std::uint64_t> sums_;
    RgbaImage out_;
};

// No sink means that decoding failed before the size was confirmed; an incomplete one lacks rows.
// Neither gives a picture.
std::optional<RgbaImage> finished(std::optional<Shrinker>& sink) {
    if (!sink || !sink->complete()) return std::nullopt;
    return sink->take();
}

// ---- PNG ----

struct PngInput {
    std::string_view bytes;
    // How far libpng has read. It never passes bytes.size(), so the subtraction in png_read_bytes
    // can't wrap.
    std::size_t pos = 0;
};

// Owns the two libpng structures in the caller of png_rows, so they are freed after a jump too.
// libpng accepts a null png here, which covers a creation that failed.
struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in png_rows,
// which then returns false.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, std::size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // png_error does not come back, so the copy below runs only when enough bytes are left.
    if (count > input->bytes.size() - input->pos) png_error(png, "truncated");
    std::memcpy(out, input->bytes.data() + input->pos, count);
    input->pos += count;
}

// Reads the whole picture into sink and returns false for any failure, including one that jumps.
// The sink and the buffer are passed in because they allocate memory, which a jump out of this
// function would leak if they lived here.
bool png_rows(PngDecoder& d, PngInput& input, const PictureInfo& claimed, const PictureLimits& limits,
              const PictureFit& fit, std::optional<Shrinker>& sink, std::vector<std::uint8_t>& buffer) {
    // Set before the first libpng call that may fail, since png_fail needs a place to jump to.
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &input, png_read_bytes);
    png_set_user_limits(d.png, limits.max_side, limits.max_side);
    // Text and profile chunks are not needed; their size is bounded anyway.
    png_set_chunk_malloc_max(d.png, std::size_t{8} << 20);
    png_read_info(d.png, d.info);
    const png_uint_32 w = png_get_image_width(d.png, d.info), h = png_get_image_height(d.png, d.info);
    // The limits were checked for the claimed size, so a different one must not go any further.
    if (w != claimed.width || h != claimed.height) return false;
    const int color = png_get_color_type(d.png, d.info);
    const int depth = png_get_bit_depth(d.png, d.info);
    const bool transparency = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    // These steps bring each colour type to 8-bit RGBA: palette and grey become RGB, a tRNS chunk
    // becomes alpha, and 16-bit samples lose their lower byte.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    if (transparency) png_set_tRNS_to_alpha(d.png);
    if (depth == 16) png_set_strip_16(d.png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
    // An opaque alpha byte is added just where neither the colour type nor a tRNS chunk supplies
    // one.
    if (!(color & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(d.png);
    // Has to follow all the settings above: only then does libpng report the row size after the
    // conversions.
    png_read_update_info(d.png, d.info);
    const std::size_t row_bytes = std::size_t{w} * 4;
    // png_read_row writes as many bytes as libpng reports, so a row that is not exactly four bytes
    // per pixel would not match the buffer.
    if (png_get_rowbytes(d.png, d.info) != row_bytes) return false;
    sink.emplace(w, h, fit_factor(w, h, fit));
    if (passes == 1) {
        buffer.resize(row_bytes);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(d.png, buffer.data(), nullptr);
            sink->row(buffer.data());
        }
        return true;
    }
    // An interlaced picture comes in seven passes over the whole of it.
    if (std::uint64_t{row_bytes} * h > limits.max_work_bytes) return false;
    // The same memory serves all the passes: each fills in its own pixels between those of the
    // earlier ones, so no row can go to the sink before the last pass.
    buffer.assign(row_bytes * h, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(d.png, &buffer[row_bytes * y], nullptr);
    for (png_uint_32 y = 0; y < h; ++y) sink->row(&buffer[row_bytes * y]);
    return true;
}

std::optional<RgbaImage> decode_png(std::string_view bytes, const PictureInfo& claimed, const PictureLimits& limits,
                                    const PictureFit& fit) {
    PngDecoder d;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!d.png) return std::nullopt;
    d.info = png_create_info_struct(d.png);
    if (!d.info) return std::nullopt;
    // The input, the sink and the buffer live here, outside the function that may be jumped out
    // of, so their destructors run in either case.
    PngInput input{bytes};
    std::optional<Shrinker> sink;
    std::vector<std::uint8_t> buffer;
    if (!png_rows(d, input, claimed, limits, fit, sink, buffer)) return std::nullopt;
    return finished(sink);
}

// ---- JPEG ----

// A progressive picture may take many scans for nothing; real ones take
// about ten.
constexpr int jpeg_scan_limit = 500;

struct JpegDecoder {
    // Starts zeroed, so the destructor can hand it to libjpeg even if decoding stopped before
    // anything was created.
    jpeg_decompress_struct cinfo{};
    // mgr must stay the first member: libjpeg knows only its address, and jpeg_fail casts that
    // back to Errors to reach the jump buffer.
    struct Errors {
        jpeg_error_mgr mgr;
        std::jmp_buf jump;
    } errors{};
    jpeg_progress_mgr progress{};
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegDecoder::Errors*>(cinfo->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}
// libjpeg calls this as it makes progress, also while it reads through scans that bring no new
// rows. Past the limit the decode ends like any other error.
void jpeg_count_scans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > jpeg_scan_limit)
        jpeg_fail(cinfo);
}

// Coefficients of the whole picture, which a decoder of several scans keeps.
std::uint64_t jpeg_coefficient_bytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t total = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // Each block has 64 coefficients, and 8 blocks are added per side as a margin for rounding
        // up. A grey picture of 1000 × 1000 has 125 × 125 blocks, counted as 133 × 133 × 64 × 2 =
        // 2,264,192 bytes with 2-byte coefficients.
        total += std::uint64_t{comp.width_in_blocks + 8} * (comp.height_in_blocks + 8) * DCTSIZE2 * sizeof(JCOEF);
    }
    return total;
}

bool jpeg_rows(JpegDecoder& d, std::string_view bytes, const PictureInfo& claimed, const PictureLimits& limits,
               const PictureFit& fit, std::optional<Shrinker>& sink, std::vector<std::uint8_t>& buffer) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    // The error handlers and the jump point are set up before jpeg_create_decompress, which can
    // already report an error.
    cinfo.err = jpeg_std_error(&d.errors.mgr);
    d.errors.mgr.error_exit = jpeg_fail;
    d.errors.mgr.emit_message = jpeg_quiet;
    d.errors.mgr.output_message = jpeg_quiet_output;
    if (setjmp(d.errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    // Set only now, because jpeg_create_decompress clears the structure apart from its error
    // manager. The same goes for the memory limit below.
    d.progress.progress_monitor = jpeg_count_scans;
    cinfo.progress = &d.progress;
    // The field is a long, which has 32 bits on some platforms, so the limit is cut to what it can
    // hold.
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limits.max_work_bytes, LONG_MAX));
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (cinfo.image_width != claimed.width || cinfo.image_height != claimed.height) return false;
    // Refused before decompression starts, as that is when the decoder would set aside memory for
    // all the coefficients.
    if (jpeg_has_multiple_scans(&cinfo) && jpeg_coefficient_bytes(cinfo) > limits.max_work_bytes) return false;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so those pictures are
    // converted by hand below. Both output formats have four bytes per pixel, so the buffer is the
    // same.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // The decoder scales by 1/2, 1/4 or 1/8 on its own, skipping work; the
    // rest of the way is averaged. Its step divides the whole factor, or
    // is small beside it, so the result is (nearly) as large as asked.
    const std::uint64_t k = fit_factor(claimed.width, claimed.height, fit);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    // The largest step that suits is taken. For k = 12, 8 does not divide it but 4 does, which
    // leaves 3 to average; k = 70 is at least 64, so 8 is taken though it does not divide evenly;
    // k = 3 takes none.
    for (unsigned step : {8u, 4u, 2u})
        if (k % step == 0 || k >= 8 * step) {
            cinfo.scale_denom = step;
            break;
        }
    if (!jpeg_start_decompress(&cinfo)) return false;
    // The row buffer and the loop depend on four bytes per pixel and on a size above zero.
    if (cinfo.output_components != 4 || cinfo.output_width == 0 || cinfo.output_height == 0) return false;
    const std::uint32_t w = cinfo.output_width, h = cinfo.output_height;
    // The factor is worked out again from the size the decoder now delivers, so only the rest of
    // the shrinking is left to the sink.
    sink.emplace(w, h, fit_factor(w, h, fit));
    buffer.resize(std::size_t{w} * 4);
    while (cinfo.output_scanline < h) {
        JSAMPROW row = buffer.data();
        // A call that delivers no row would not advance output_scanline, and the loop would never
        // end.
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
        if (cmyk) {
            // Stored inverted, as every program that writes CMYK JPEG does.
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = &buffer[std::size_t{x} * 4];
                const unsigned key = p[3];
                // As 255 means no ink here, colour times key gives the RGB value directly: 200
                // with key 128 is (25600 + 127) / 255 = 100. The key is read before its byte is
                // overwritten with the opaque alpha.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * key + 127) / 255);
                p[3] = 255;
            }
        }
        sink->row(buffer.data());
    }
    return true;
}

std::optional<RgbaImage> decode_jpeg(std::string_view bytes, const PictureInfo& claimed, const PictureLimits& limits,
                                     const PictureFit& fit) {
    JpegDecoder d;
    std::optional<Shrinker> sink;
    std::vector<std::uint8_t> buffer;
    if (!jpeg_rows(d, bytes, claimed, limits, fit, sink, buffer)) return std::nullopt;
    return finished(sink);
}

// ---- GIF ----

struct GifInput {
    std::string_view bytes;
    std::size_t pos = 0;
};

int gif_read_bytes(GifFileType* gif, GifByteType* out, int count) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    // Hands out what is left when more is asked for; giflib takes a short count as a read error. A
    // negative count is treated as 0.
    const std::size_t take = std::min(static_cast<std::size_t>(std::max(count, 0)), input->bytes.size() - input->pos);
    std::memcpy(out, input->bytes.data() + input->pos, take);
    input->pos += take;
    return static_cast<int>(take);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Decodes the first frame alone, laid on a transparent screen of the claimed size. Later frames
// are not read.
std::optional<RgbaImage> decode_gif(std::string_view bytes, const PictureInfo& claimed, const PictureLimits& limits,
                                    const PictureFit& fit) {
    GifInput input{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, gif_read_bytes, &error));
    if (!gif) return std::nullopt;
    const std::uint32_t sw = static_cast<std::uint32_t>(gif->SWidth), sh = static_cast<std::uint32_t>(gif->SHeight);
    if (sw != claimed.width || sh != claimed.height) return std::nullopt;
    // -1 matches no colour index, so without a transparent colour each pixel of the frame is
    // opaque.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::nullopt;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::nullopt;
            // The graphic control block: flags, delay, the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 1) ? block[4] : -1;
            // All the sub-blocks have to be read, or the next record type would be taken from the
            // middle of this extension. The block becomes null after the last one.
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::nullopt;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return std::nullopt;  // the end, before any picture
        break;
    }
    // Fills in gif->Image, so the frame's size and colours can be read only after it.
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::nullopt;
    const GifImageDesc& image = gif->Image;
    // The frame's own colours go before those shared by the whole screen.
    const ColorMapObject* colors = image.ColorMap ? image.ColorMap : gif->SColorMap;
    // The frame has its own size, which may be larger than the screen's, so it is checked against
    // the limits too before a line of it is allocated.
    if (!colors || !colors->Colors || image.Width <= 0 || image.Height <= 0 ||
        !within(static_cast<std::uint32_t>(image.Width), static_cast<std::uint32_t>(image.Height), limits))
        return std::nullopt;
    const std::uint32_t left = static_cast<std::uint32_t>(image.Left), top = static_cast<std::uint32_t>(image.Top);
    const std::uint32_t iw = static_cast<std::uint32_t>(image.Width), ih = static_cast<std::uint32_t>(image.Height);
    // The part of the frame on the screen.
    const std::uint32_t vis_w = left < sw ? std::min(iw, sw - left) : 0;
    const std::uint32_t vis_h = top < sh ? std::min(ih, sh - top) : 0;

    std::vector<GifPixelType> line(iw);
    std::vector<std::uint8_t> row(std::size_t{sw} * 4, 0);
    // Turns one line of colour indexes into a screen row. The row is cleared first because
    // transparent pixels are skipped and would otherwise keep the colour of the row before. An
    // index beyond the colour table becomes opaque black.
    auto paint = [&](const GifPixelType* indexes) {
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < vis_w; ++x) {
            const int index = indexes[x];
            std::uint8_t* p = &row[std::size_t{left + x} * 4];
            if (index == transparent) continue;
            if (index < colors->ColorCount) {
                p[0] = colors->Colors[index].Red;
                p[1] = colors->Colors[index].Green;
                p[2] = colors->Colors[index].Blue;
            }
            p[3] = 255;
        }
    };
    Shrinker sink(sw, sh, fit_factor(sw, sh, fit));
    const std::vector<std::uint8_t> clear(std::size_t{sw} * 4, 0);
    if (!image.Interlace) {
        for (std::uint32_t y = 0; y < sh; ++y) {
            // Rows above and below the frame are handed over as transparent ones, so the sink gets
            // exactly sh rows and its result is complete.
            if (y < top || y >= top + vis_h) {
                sink.row(clear.data());
                continue;
            }
            // A full frame line is read even if only part of it shows, since the pixels are one
            // compressed stream that has to be read in order.
            if (DGifGetLine(gif.get(), line.data(), static_cast<int>(iw)) == GIF_ERROR) return std::nullopt;
            paint(line.data());
            sink.row(row.data());
        }
        return sink.take();
    }
    // Interlaced rows come in four passes: keep the visible ones whole.
    if (std::uint64_t{vis_w} * vis_h > limits.max_work_bytes) return std::nullopt;
    std::vector<GifPixelType> frame(std::size_t{vis_w} * vis_h);
    // The first row and the step of each pass. A frame of 10 rows comes as 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    constexpr std::uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = starts[pass]; y < ih; y += steps[pass]) {
            // Rows below the screen are read as well, to stay in step with the stream, but not
            // kept.
            if (DGifGetLine(gif.get(), line.data(), static_cast<int>(iw)) == GIF_ERROR) return std::nullopt;
            if (y < vis_h) std::copy_n(line.begin(), vis_w, frame.begin() + std::ptrdiff_t{y} * vis_w);
        }
    for (std::uint32_t y = 0; y < sh; ++y) {
        if (y < top || y >= top + vis_h) {
            sink.row(clear.data());
            continue;
        }
        // The frame holds only visible pixels, so its rows are vis_w apart and start at the
        // frame's top.
        paint(frame.data() + std::size_t{y - top} * vis_w);
        sink.row(row.data());
    }
    return sink.take();
}

// ---- WebP ----

std::optional<RgbaImage> decode_webp(std::string_view bytes, const PictureInfo& claimed, const PictureLimits& limits,
                                     const PictureFit& fit) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    // Fails when the library does not match the version of the header this was built with.
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) return std::nullopt;
    const WebPBitstreamFeatures& features = config.input;
    // Animated files need another decoder interface, so they are refused.
    if (features.has_animation || features.width <= 0 || features.height <= 0) return std::nullopt;
    const auto w = static_cast<std::uint32_t>(features.width), h = static_cast<std::uint32_t>(features.height);
    if (w != claimed.width || h != claimed.height) return std::nullopt;
    // Only the lossy decoder works a few rows at a time; the others hold
    // the whole picture.
    constexpr int lossy = 1;
    if (features.format != lossy && std::uint64_t{w} * h * 4 > limits.max_work_bytes) return std::nullopt;
    const std::uint64_t k = fit_factor(w, h, fit);
    RgbaImage out;
    // Rounded up as in the Shrinker, so a picture gets the same size for a factor whatever its
    // format.
    out.width = static_cast<std::uint32_t>(ceil_div(w, k));
    out.height = static_cast<std::uint32_t>(ceil_div(h, k));
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    if (k > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(out.width);
        config.options.scaled_height = static_cast<int>(out.height);
    }
    config.output.colorspace = MODE_RGBA;
    // The library writes straight into out.pixels, so the vector must not be resized between here
    // and the decode.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(out.width * 4);
    config.output.u.RGBA.size = out.pixels.size();
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    // Called before the status is looked at, so that it runs after a failure too. It leaves
    // external memory alone, so the pixels stay valid.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    return out;
}

// ---- BMP ----

struct BmpHeader {
    std::uint32_t width = 0, height = 0;
    bool top_down = false;
    std::uint32_t bits = 0;
    std::size_t data = 0;  // where the rows start
    std::size_t palette = 0;
    std::uint32_t palette_size = 0;  // entries
    std::uint32_t palette_entry = 4;  // bytes per entry
    std::uint32_t masks[4] = {0, 0, 0, 0};
    bool bitfields = false;
    // The bytes from one stored row to the next, padding included.
    std::uint64_t stride = 0;
};

std::optional<BmpHeader> bmp_header(std::string_view b) {
    // 26 bytes are the file header of 14 and the smallest picture header of 12, so the fields read
    // before the header's kind is known are there.
    if (b.size() < 26 || !starts_with(b, "BM")) return std::nullopt;
    BmpHeader h;
    const std::uint32_t header_size = le32(b, 14);
    h.data = le32(b, 10);
    std::uint32_t planes = 0, compression = 0, used = 0;
    std::int64_t height = 0;
    // The smallest header has 16-bit sizes without a sign and palette entries of three bytes
    // instead of four.
    if (header_size == 12) {
        h.width = le16(b, 18);
        height = le16(b, 20);
        planes = le16(b, 22);
        h.bits = le16(b, 24);
        h.palette_entry = 3;
    } else if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
               header_size == 124) {
        // Has to precede the reads below, which go up to byte 49.
        if (b.size() < 14 + std::size_t{header_size}) return std::nullopt;
        const auto width = static_cast<std::int32_t>(le32(b, 18));
        if (width <= 0) return std::nullopt;
        h.width = static_cast<std::uint32_t>(width);
        height = static_cast<std::int32_t>(le32(b, 22));
        planes = le16(b, 26);
        h.bits = le16(b, 28);
        compression = le32(b, 30);
        used = le32(b, 46);
    } else {
        return std::nullopt;
    }
    // A negative height means that the top row is stored first. It is held in 64 bits because the
    // smallest 32-bit value has no positive counterpart in 32 bits.
    if (height < 0) {
        h.top_down = true;
        height = -height;
    }
    h.height = static_cast<std::uint32_t>(height);
    if (planes != 1 || h.width == 0 || h.height == 0) return std::nullopt;
    std::size_t after_header = 14 + std::size_t{header_size};
    constexpr std::uint32_t rgb = 0, bitfields = 3, alpha_bitfields = 6;
    if (compression == bitfields || compression == alpha_bitfields) {
        if (h.bits != 16 && h.bits != 32) return std::nullopt;
        const std::size_t count = compression == alpha_bitfields ? 4 : 3;
        // Inside the larger headers; after the smallest one.
        const std::size_t at = 54;
        if (header_size == 40) after_header += count * 4;
        if (b.size() < at + count * 4) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) h.masks[i] = le32(b, at + i * 4);
        // Headers of 56 bytes and more have a field for the alpha mask at 14 + 52 = 66, which
        // counts even when the compression value names just three masks.
        if (header_size >= 56) h.masks[3] = le32(b, 66);
        h.bitfields = true;
    } else if (compression != rgb) {
        return std::nullopt;  // run-length coded pictures are not read
    }
    switch (h.bits) {
    case 1: case 4: case 8: {
        h.palette = after_header;
        const std::uint32_t full = 1u << h.bits;
        // 0 stands for a full palette, which is 16 entries at 4 bits; larger numbers are cut to
        // that.
        h.palette_size = used == 0 || used > full ? full : used;
        // A palette cut short by the rows leaves the rest black.
        const std::size_t room = h.data > h.palette ? (h.data - h.palette) / h.palette_entry : 0;
        // With the palette at 54, the rows at 62 and 4 bytes per entry, there is room for 2
        // entries. As decode_bmp makes sure that the rows start inside the data, palette reads
        // stay inside it as well.
        h.palette_size = static_cast<std::uint32_t>(std::min<std::size_t>(h.palette_size, room));
        break;
    }
    case 16:
        // Without masks in the file, 16 bits are five each for red, green and blue. The alpha mask
        // stays 0, which makes the pixels opaque.
        if (!h.bitfields) {
            h.masks[0] = 0x7C00;
            h.masks[1] = 0x03E0;
            h.masks[2] = 0x001F;
        }
        break;
    case 24: break;
    case 32:
        // Without masks in the file, the bytes are blue, green, red and a fourth taken as alpha
        // for now; decode_bmp drops it if it is zero throughout.
        if (!h.bitfields) {
            h.masks[0] = 0x00FF0000;
            h.masks[1] = 0x0000FF00;
            h.masks[2] = 0x000000FF;
            h.masks[3] = 0xFF000000;
        }
        break;
    default: return std::nullopt;
    }
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) /
    // 32 × 4 = 12 bytes for 9 bytes of colour.
    h.stride = (std::uint64_t{h.width} * h.bits + 31) / 32 * 4;
    return h;
}

// One channel of a pixel stored under a bit mask, widened to 8 bits.
struct MaskChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t top = 0;  // the largest value the channel holds
    // The mask 0x7C00 gives shift 10 and top 31. The 1 is shifted in 64 bits, because a mask of
    // all 32 bits would otherwise need a shift by the full width, which is undefined.
    explicit MaskChannel(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        top = (std::uint64_t{1} << std::bit_width(mask >> shift)) - 1;
    }
    // Scales to 0 to 255, rounded to the nearest: 16 of 31 is (4080 + 15) / 31 = 132. A zero mask
    // returns the caller's value for an absent channel, which also keeps the division from meeting
    // a top of 0.
    std::uint8_t operator()(std::uint32_t pixel, std::uint8_t absent) const {
        if (mask == 0) return absent;
        return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255 + top / 2) / top);
    }
};

// Takes no limits, unlike the other decoders: it reads the rows in place from the data and holds
// only one converted row beside the sink.
std::optional<RgbaImage> decode_bmp(std::string_view b, const PictureInfo& claimed, const PictureFit& fit) {
    const auto header = bmp_header(b);
    if (!header || header->width != claimed.width || header->height != claimed.height) return std::nullopt;
    const BmpHeader& h = *header;
    // The start is compared first, so the subtraction can't wrap. After this, each stored row lies
    // wholly inside the data.
    if (h.data > b.size() || h.stride * h.height > b.size() - h.data) return std::nullopt;
    const std::uint32_t bytes_per_pixel = h.bits / 8;
    auto pixel_at = [&](const char* p) {
        std::uint32_t v = 0;
        // The lowest byte comes first, whatever the byte order of the machine.
        for (std::uint32_t i = 0; i < bytes_per_pixel; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(p[i])} << (8 * i);
        return v;
    };
    const MaskChannel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
    MaskChannel alpha(h.masks[3]);
    auto row_start = [&](std::uint32_t y) {
        // Rows are normally stored bottom first, while the sink wants the top first: with 5 rows,
        // row 0 is the stored row 4.
        const std::uint32_t stored = h.top_down ? y : h.height - 1 - y;
        return b.data() + h.data + h.stride * stored;
    };
    if (h.bits == 32 && alpha.mask != 0) {
        // Many writers leave the fourth byte zero: then it is no alpha.
        bool any = false;
        for (std::uint32_t y = 0; y < h.height && !any; ++y)
            for (std::uint32_t x = 0; x < h.width && !any; ++x) any = (pixel_at(row_start(y) + std::size_t{x} * 4) & alpha.mask) != 0;
        // The empty mask makes the channel answer with the absent value, 255, so the picture is
        // opaque instead of invisible.
        if (!any) alpha = MaskChannel(0);
    }
    Shrinker sink(h.width, h.height, fit_factor(h.width, h.height, fit));
    std::vector<std::uint8_t> row(std::size_t{h.width} * 4);
    for (std::uint32_t y = 0; y < h.height; ++y) {
        const char* src = row_start(y);
        for (std::uint32_t x = 0; x < h.width; ++x) {
            std::uint8_t* p = &row[std::size_t{x} * 4];
            if (h.bits <= 8) {
                const std::uint32_t per_byte = 8 / h.bits;
                const auto byte = static_cast<std::uint8_t>(src[x / per_byte]);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 is in byte 1 with
                // a shift of 8 - 4 × 2 = 0, the lower half of that byte.
                const std::uint32_t shift = 8 - h.bits * (x % per_byte + 1);
                const std::uint32_t index = (byte >> shift) & ((1u << h.bits) - 1);
                p[0] = p[1] = p[2] = 0;
                if (index < h.palette_size) {
                    const char* entry = b.data() + h.palette + std::size_t{index} * h.palette_entry;
                    // Palette entries are stored blue, green, red, so they are read backwards.
                    p[0] = static_cast<std::uint8_t>(entry[2]);
                    p[1] = static_cast<std::uint8_t>(entry[1]);
                    p[2] = static_cast<std::uint8_t>(entry[0]);
                }
                p[3] = 255;
            } else if (h.bits == 24) {
                const char* q = src + std::size_t{x} * 3;
                p[0] = static_cast<std::uint8_t>(q[2]);
                p[1] = static_cast<std::uint8_t>(q[1]);
                p[2] = static_cast<std::uint8_t>(q[0]);
                p[3] = 255;
            } else {
                const std::uint32_t v = pixel_at(src + std::size_t{x} * bytes_per_pixel);
                p[0] = red(v, 0);
                p[1] = green(v, 0);
                p[2] = blue(v, 0);
                // A missing colour mask gives 0, a missing alpha mask 255.
                p[3] = alpha(v, 255);
            }
        }
        sink.row(row.data());
    }
    return sink.take();
}

// The size in a JPEG's frame header, found by walking the segments before it.
std::optional<PictureInfo> jpeg_info(std::string_view b) {
    // Starts behind the two bytes of the start marker.
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (static_cast<std::uint8_t>(b[pos]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<std::uint8_t>(b[pos + 1]);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame header
        const std::size_t length = be16(b, pos + 2);
        // The markers from C0 to CF start a frame, except for C4, C8 and CC, which have other
        // uses.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || pos + 9 > b.size()) return std::nullopt;
            // The height comes before the width in the segment, hence offset 7 ahead of 5.
            return PictureInfo{PictureFormat::Jpeg, be16(b, pos + 7), be16(b, pos + 5)};
        }
        // The length counts its own two bytes, so less than 2 is broken. This also means that each
        // step moves forward, which ends the walk.
        if (length < 2) return std::nullopt;
        pos += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

// Goes by the leading bytes alone. A match says nothing yet about the rest of the data.
std::optional<PictureFormat> picture_format(std::string_view bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff")) return PictureFormat::Jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return PictureFormat::Gif;
    if (starts_with(bytes, "BM")) return PictureFormat::Bmp;
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return PictureFormat::WebP;
    return std::nullopt;
}

// Reads just the header and decodes no pixels, so it can be called before any limit is checked. A
// size with a zero side counts as no picture for each format.
std::optional<PictureInfo> picture_info(std::string_view bytes) {
    const auto format = picture_format(bytes);
    if (!format) return std::nullopt;
    std::optional<PictureInfo> info;
    switch (*format) {
    case PictureFormat::Png:
        // The size is taken at fixed places: 8 bytes of signature, 4 of length and the name IHDR,
        // then the width at 16 and the height at 20.
        if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR")
            info = PictureInfo{*format, be32(bytes, 16), be32(bytes, 20)};
        break;
    case PictureFormat::Jpeg: info = jpeg_info(bytes); break;
    case PictureFormat::Gif:
        // This is the size of the whole screen; the frames have their own.
        if (bytes.size() >= 10) info = PictureInfo{*format, le16(bytes, 6), le16(bytes, 8)};
        break;
    case PictureFormat::Bmp:
        if (auto h = bmp_header(bytes)) info = PictureInfo{*format, h->width, h->height};
        break;
    case PictureFormat::WebP: {
        int w = 0, h = 0;
        if (WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &w, &h) && w > 0 && h > 0)
            info = PictureInfo{*format, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
        break;
    }
    }
    if (!info || info->width == 0 || info->height == 0) return std::nullopt;
    return info;
}

std::optional<RgbaImage> decode_picture(std::string_view bytes, const PictureLimits& limits, const PictureFit& fit) {
    // Only the five formats, and only what their headers allow.
    const auto info = picture_info(bytes);
    if (!info || !within(info->width, info->height, limits)) return std::nullopt;
    switch (info->format) {
    case PictureFormat::Png: return decode_png(bytes, *info, limits, fit);
    case PictureFormat::Jpeg: return decode_jpeg(bytes, *info, limits, fit);
    case PictureFormat::Gif: return decode_gif(bytes, *info, limits, fit);
    case PictureFormat::Bmp: return decode_bmp(bytes, *info, fit);
    case PictureFormat::WebP: return decode_webp(bytes, *info, limits, fit);
    }
    return std::nullopt;
}

// Decodes in full size: with the largest possible bounds, fit_factor returns 1. Only the clipboard
// limits still apply.
std::optional<RgbaImage> decode_picture(std::string_view bytes) {
    constexpr auto all = std::numeric_limits<std::uint32_t>::max();
    return decode_picture(bytes, clipboard_picture_limits, PictureFit{all, all, std::numeric_limits<std::uint64_t>::max()});
}

// Returns the k at which both sides and the bytes fit. For 4000 × 3000 within 1000 × 1000 and
// 1,000,000 bytes, the sides ask for 4. The root is 6.9, so the search starts at 5 and stops at 7,
// where 572 × 429 × 4 = 981,552.
std::uint64_t fit_factor(std::uint64_t width, std::uint64_t height, const PictureFit& fit) {
    if (width == 0 || height == 0) return 1;
    // The bounds are raised to one pixel and its 4 bytes. That avoids a division by zero and makes
    // sure that the search ends, at 1 × 1 at the latest.
    const std::uint64_t max_w = std::max<std::uint64_t>(fit.max_width, 1), max_h = std::max<std::uint64_t>(fit.max_height, 1);
    const std::uint64_t max_bytes = std::max<std::uint64_t>(fit.max_bytes, 4);
    std::uint64_t k = std::max({ceil_div(width, max_w), ceil_div(height, max_h), std::uint64_t{1}});
    // The byte bound: start near the answer, then step up to it.
    const double by_bytes = std::sqrt(static_cast<double>(width) * static_cast<double>(height) * 4 / static_cast<double>(max_bytes));
    // Starts one below the whole part of the root, so that rounding in the double can't skip a
    // smaller factor that fits.
    if (by_bytes > 2) k = std::max(k, static_cast<std::uint64_t>(by_bytes) - 1);
    while (ceil_div(width, k) * ceil_div(height, k) * 4 > max_bytes) ++k;
    return k;
}

RgbaImage fit_picture(RgbaImage image, std::uint32_t max_side, std::uint64_t max_bytes) {
    const std::uint64_t w = image.width, h = image.height;
    // A picture whose pixels do not match its size is returned as it came, since the rows below
    // would be read from wrong places.
    if (w == 0 || h == 0 || image.pixels.size() != w * h * 4) return image;
    const std::uint64_t k = fit_factor(w, h, PictureFit{max_side, max_side, max_bytes});
    if (k == 1) return image;
    Shrinker sink(image.width, image.height, k);
    for (std::uint64_t y = 0; y < h; ++y) sink.row(&image.pixels[y * w * 4]);
    return sink.take();
}

// The state is held by a shared_ptr and copied into the callbacks, so a decode that ends after
// this object is gone still has valid memory to write to.
PictureJobs::PictureJobs() : shared_(std::make_shared<Shared>()) {}

PictureJobs::Picture& PictureJobs::request(BackgroundWork& work, const std::string& source,
                                           std::shared_ptr<const std::string> bytes, const PictureLimits& limits,
                                           const PictureFit& fit) {
    // A known source returns its entry in whatever state it is, failed included; the new bytes and
    // limits are then ignored. To try again, call forget first.
    auto found = shared_->pictures.find(source);
    if (found != shared_->pictures.end()) return found->second;
    Picture& picture = shared_->pictures[source];
    // The number ties the entry to its decode, so the result of an earlier request for the same
    // source can be told apart.
    picture.job = ++shared_->next_job;
    const auto info = bytes ? picture_info(*bytes) : std::nullopt;
    // Missing bytes, an unknown format and a size over the limits fail at once, without taking a
    // place in the queue.
    if (!info || !within(info->width, info->height, limits)) {
        picture.state = State::Failed;
        return picture;
    }
    picture.info = *info;
    shared_->queue.push_back(Queued{source, picture.job, std::move(bytes), limits, fit});
    start_next(shared_, work);
    return picture;
}

void PictureJobs::start_next(const std::shared_ptr<Shared>& shared, BackgroundWork& work) {
    // One decode runs at a time; the others wait their turn in the order of their requests.
    if (shared->busy || shared->queue.empty()) return;
    Queued next = std::move(shared->queue.front());
    shared->queue.pop_front();
    shared->busy = true;
    // The first function gets its own copies and a share in the bytes, and touches no common
    // state. The second changes that state without a lock, so it has to run on the thread that
    // calls request and forget. The work object is held by reference and must outlive the decodes.
    work.submit(
        [bytes = next.bytes, limits = next.limits, fit = next.fit] { return decode_picture(*bytes, limits, fit); },
        [shared, &work, source = std::move(next.source), job = next.job](std::optional<RgbaImage> image) {
            shared->busy = false;
            auto it = shared->pictures.find(source);
            // The source may have been forgotten meanwhile, or forgotten and requested again under
            // a new number. In both cases this result is dropped.
            if (it != shared->pictures.end() && it->second.job == job) {
                it->second.state = image ? State::Ready : State::Failed;
                it->second.image = std::move(image);
            }
            // Goes on with the queue whatever became of this result, or a failed or forgotten
            // picture would hold up the rest.
            start_next(shared, work);
        });
}

PictureJobs::Picture* PictureJobs::find(std::string_view source) {
    auto it = shared_->pictures.find(source);
    return it == shared_->pictures.end() ? nullptr : &it->second;
}

// A decode still in the queue is taken out. One that is already running goes on to its end, and
// its callback then finds no entry with its number.
void PictureJobs::forget(std::string_view source) {
    auto it = shared_->pictures.find(source);
    if (it == shared_->pictures.end()) return;
    // Read before the erase, which makes the iterator invalid.
    const std::uint64_t job = it->second.job;
    shared_->pictures.erase(it);
    std::erase_if(shared_->queue, [&](const Queued& q) { return q.job == job; });
}

// Counts the running decode too, even if its source has been forgotten.
std::size_t PictureJobs::waiting() const { return shared_->queue.size() + (shared_->busy ? 1 : 0); }

}  // namespace rv::app
