// Sender pictures from the Face and X-Face headers of a raw article.
#include "app/faces.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include "app/test_pictures.h"
#include "base/log.h"
#include "message/compose.h"

namespace rv {
namespace {

using namespace rv::testing;

// An X-Face whose only ink is the top left pixel.
constexpr std::string_view corner_xface = "@V9?k-Pb-]o";

// Adds the blank line that ends the header section, so each header passed in must bring its own CR
// LF. With no extra headers the result still has a complete section of From and Subject.
std::string article(std::string_view headers, std::string_view body = "Hello\r\n") {
    return "From: ann@example.invalid\r\nSubject: Hi\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

// The PNG's pixels as grey values, with its channel count.
std::vector<std::uint8_t> grey_pixels(const std::string& png, int& channels) {
    int w = 0, h = 0;
    stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &w, &h, &channels);
    // The last argument asks for one grey byte per pixel whatever the file holds, while channels
    // still receives the file's own count. That lets a test tell a real greyscale PNG from a
    // colour one that was converted on loading.
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &w,
                                        &h, &channels, 1);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 48);
    // A failed load returns a null pointer; the range is then empty, and a caller that checks the
    // size sees 0 instead of 2304.
    std::vector<std::uint8_t> out(px, px + (px ? 48 * 48 : 0));
    stbi_image_free(px);
    return out;
}

TEST(FacesHeaderValue, FindsTheFirstHeaderOfTheSectionOnly) {
    struct Case {
        const char* what;
        std::string raw;
        const char* name;
        std::optional<std::string> value;
    };
    // The expected value tells a missing header (nullopt) from one that was found. In the folded
    // row the blanks before "cd" and "ef" go but the one after "ef" stays. A line that starts with
    // a blank belongs to the header above it, so " Face: no" is part of Subject.
    const Case cases[] = {
        {"plain", "Face: abc\r\n\r\n", "Face", "abc"},
        {"trimmed", "Face:   abc  \r\n\r\n", "Face", "abc"},
        {"other case", "x-face: abc\r\n\r\n", "X-Face", "abc"},
        {"folded", "Face: ab\r\n  cd\r\n\tef \r\nSubject: s\r\n\r\n", "Face", "abcdef "},
        {"first only", "X-Face: one\r\nX-Face: two\r\n\r\n", "X-Face", "one"},
        {"continuation of another", "Subject: s\r\n Face: no\r\n\r\n", "Face", std::nullopt},
        {"in the body", "Subject: s\r\n\r\nFace: no\r\n", "Face", std::nullopt},
        {"bare newlines", "Subject: s\nFace: yes\n\nFace: no\n", "Face", "yes"},
        {"not a prefix", "Faces: no\r\n\r\n", "Face", std::nullopt},
        {"spaced name", "Face : yes\r\n\r\n", "Face", "yes"},
        {"no colon", "Face\r\n\r\n", "Face", std::nullopt},
        {"no section end", "Face: yes", "Face", "yes"},
        {"empty", "", "Face", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(faces::header_value(c.raw, c.name), c.value) << c.what;
}

TEST(FacesSenderPicture, FaceHeaderGivesItsPng) {
    // A 4 by 3 picture shows that a Face need not be 48 by 48, and comparing the bytes shows that
    // it isn't encoded again.
    const std::string png = png_bytes(4, 3);
    const auto picture = faces::sender_picture(article("Face: " + compose::base64(png) + "\r\n"));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->from_xface);
    EXPECT_EQ(*picture->png, png);

    // Folded over several lines, in lower case, beside an X-Face: the same.
    std::string encoded = compose::base64(png);
    // The cuts at 20 and 50 make three lines, one continued with a space and one with a tab.
    // substr throws when its start lies past the end, so the encoded picture must have at least 50
    // characters. The X-Face comes last and must lose to the Face.
    std::string folded = "face: " + encoded.substr(0, 20) + "\r\n " + encoded.substr(20, 30) + "\r\n\t" +
                         encoded.substr(50) + "\r\nX-Face: " + std::string(corner_xface) + "\r\n";
    const auto again = faces::sender_picture(article(folded));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->from_xface);
    EXPECT_EQ(*again->png, png);
}

TEST(FacesSenderPicture, XFaceBecomesAGreyPngWithInkBlack) {
    const auto picture = faces::sender_picture(article("X-Face: " + std::string(corner_xface) + "\r\n"));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->from_xface);
    int channels = 0;
    const auto pixels = grey_pixels(*picture->png, channels);
    // The converted bitmap must be stored with a single channel, not merely look grey.
    EXPECT_EQ(channels, 1);
    ASSERT_EQ(pixels.size(), 48u * 48u);
    EXPECT_EQ(pixels[0], 0);
    // Starts at 1 because pixel 0 is the one with ink; the other 2303 must be white.
    for (std::size_t i = 1; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 255) << i;

    // An X-Face with ink in every pixel checks the other extreme, and the lower-case header name
    // is matched too.
    const auto inked = faces::sender_picture(article("x-face: " + std::string(inked_xface) + "\r\n"));
    ASSERT_TRUE(inked);
    for (std::uint8_t v : grey_pixels(*inked->png, channels)) ASSERT_EQ(v, 0);
}

TEST(FacesSenderPicture, AFaceThatIsNoPngFallsBackToTheXFace) {
    // The three values fail in different ways: good base64 of a picture that is a JPEG, text with
    // characters outside the base64 alphabet, and a header that is present but empty. None yields
    // bytes with the PNG signature, so each must reach the X-Face.
    for (const std::string& face : {compose::base64(jpeg_bytes(8, 8)), std::string("not*base64!"), std::string()}) {
        const auto picture =
            faces::sender_picture(article("Face: " + face + "\r\nX-Face: " + std::string(corner_xface) + "\r\n"));
        ASSERT_TRUE(picture) << face;
        EXPECT_TRUE(picture->from_xface);
    }
    // Without an X-Face to fall back to: no picture.
    EXPECT_FALSE(faces::sender_picture(article("Face: " + compose::base64(jpeg_bytes(8, 8)) + "\r\n")));
}

TEST(FacesSenderPicture, NoUsableHeaderGivesNoPicture) {
    // An empty X-Face still counts as the first header of its name, so the good one after it is
    // not tried. The last row puts a good X-Face behind the blank line, where the header search
    // has already stopped.
    const std::string cases[] = {
        article(""),
        article("X-Face: \r\n"),
        // A header the decoder refuses.
        article("X-Face: Aobj}Y,3G$=cf$KA+c^;yo<Vq:8K1L0oe+s:8@($ho*1^g^f^=-&hC;m:)N]<'YiDf:UINDH6Rgu=4?X$`6Ce1LulwuMz}{0+_q?R,\"WlX|Q*\\BRtK#h+nZ+S>vS`2U5\"~Eq\\vRx(U(/|{b!Hpoa1T8^wg^w#`531PV-H!}o:).)SlW}Mh]@#Sv^ZriZ@0\"&+78yQyT31o[U?'tFr9U]96dq>xGkgeeWk2F3NySoMjDG)ezAN?`L,*1JJUMYb})E>|),t|Xkau;^.Vk#q`'WMK6)nKTVLGCkQ3]\";GYfsK1WPVYcTFsN\"]UUC_'mTB*bdHW2P{2a<%3R'R_/C{T&,lMcP>^$x9(?uGm}ccmDOX]d*y3)h)Mr0k,|\\w|UtsE{}L$r9aFI.q&>`Bol?`R+8y,`OEI5itf`p}/p.X[S`~bdZ=]J@`Y^kBU.D0Ai>){p!t{hM_WHwdu=#z<N:vDTb!iae{pO~_t-u[\"RnNW@RG9>`kfp]k!0{5UZ}S^#BtB(gQe}\\hQ{r;0U_L+Mf?/F!B{cj&d:1a\\O'8&Xa6;[EmbV]830&46oi}rw;)/INppR]wE^XH7Xp>V[ETSpwwp1M3tNXD'wy3vhxGKya\\MT+,CWSbI#Z.bFB\"GX+TpLY(*Gf}hWA)Wc^\\bwCgX#FKJd\"HyFf@#2upwg'&LL2i<_H4Wp^Kk1j<0!M><zTqwgGuL}\r\n"),
        // The second X-Face is not looked at when the first is bad.
        article("X-Face: \r\nX-Face: " + std::string(corner_xface) + "\r\n"),
        // An X-Face in the body is no header.
        article("", "X-Face: " + std::string(corner_xface) + "\r\n"),
    };
    for (const std::string& raw : cases) EXPECT_FALSE(faces::sender_picture(raw)) << raw;
}

}  // namespace
}  // namespace rv
