// The banner picture: the stream the program carries, and the decoder's
// handling of streams it cannot draw.
#include "app/banner.h"
#include "data/embedded.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Banner()
{
    const auto jpeg = embedded::bannerJpeg();
    return {jpeg.begin(), jpeg.end()};
}

// Offset of the first marker FF xx (xx = code) in the stream, or npos.
std::size_t FindMarker(const std::vector<unsigned char>& jpeg, unsigned char code)
{
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code)
            return i;
    return std::string::npos;
}

} // namespace

TEST(Banner, CarriedStreamIsAProgressiveJfifPicture)
{
    const std::vector<unsigned char> jpeg = Banner();
    EXPECT_GT(jpeg.size(), 14000u);
    EXPECT_LT(jpeg.size(), 18000u);

    // JFIF 1.01, dots per inch, 96 x 96.
    const std::size_t app0 = FindMarker(jpeg, 0xE0);
    ASSERT_EQ(app0, 2u);
    const std::vector<unsigned char> jfif(jpeg.begin() + 4, jpeg.begin() + 18);
    const std::vector<unsigned char> expected = {0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 1, 1, 1, 0x00, 96, 0x00, 96};
    EXPECT_EQ(jfif, expected);

    // Progressive frame: 1000 x 176, three components, Y 2x2, Cb and Cr 1x1.
    EXPECT_EQ(FindMarker(jpeg, 0xC0), std::string::npos) << "no baseline frame";
    const std::size_t sof2 = FindMarker(jpeg, 0xC2);
    ASSERT_NE(sof2, std::string::npos);
    const unsigned char* f = &jpeg[sof2 + 4];
    EXPECT_EQ(f[0], 8); // precision
    EXPECT_EQ(f[1] << 8 | f[2], 176);
    EXPECT_EQ(f[3] << 8 | f[4], 1000);
    ASSERT_EQ(f[5], 3);
    EXPECT_EQ(f[7], 0x22);
    EXPECT_EQ(f[10], 0x11);
    EXPECT_EQ(f[13], 0x11);
}

TEST(Banner, DecodesAtFullSizeIntoTwentyFourBitColour)
{
    const QImage image = decodeJpeg(embedded::bannerJpeg());
    EXPECT_EQ(image.size(), QSize(1000, 176));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    // Dark on the left where the title is drawn, amber bands on the right.
    EXPECT_LT(image.pixelColor(40, 110).lightness(), 60);
    int amber = 0;
    for (int x = 800; x < 1000; ++x) {
        const QColor c = image.pixelColor(x, 60);
        amber += c.red() > 150 && c.green() > 100 && c.blue() < 110;
    }
    EXPECT_GT(amber, 20);
}

TEST(Banner, DamagedStreamsRaiseAClearError)
{
    const std::vector<unsigned char> good = Banner();
    const std::size_t sof2 = FindMarker(good, 0xC2);
    ASSERT_NE(sof2, std::string::npos);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    const std::string text = "not a picture at all";
    cases.push_back({"not a JPEG", {text.begin(), text.end()}});
    cases.push_back({"header only", {good.begin(), good.begin() + static_cast<long>(sof2 + 19)}});
    cases.push_back({"cut in the middle", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}});
    cases.push_back({"end marker missing", {good.begin(), good.end() - 2}});
    std::vector<unsigned char> precision = good;
    precision[sof2 + 4] = 12;
    cases.push_back({"unsupported precision", precision});
    std::vector<unsigned char> size = good;
    size[sof2 + 5] = 0;
    size[sof2 + 6] = 0;
    cases.push_back({"zero height", size});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)decodeJpeg(c.bytes);
            ADD_FAILURE() << "decoded without an error";
        } catch (const JpegError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Corrupt JPEG picture: ", 0), 0u) << message;
            EXPECT_GT(message.size(), std::string("Corrupt JPEG picture: ").size()) << "says why";
        }
    }
    // The decoder is left in a sound state: the good stream still decodes.
    EXPECT_EQ(decodeJpeg(good).size(), QSize(1000, 176));
}
