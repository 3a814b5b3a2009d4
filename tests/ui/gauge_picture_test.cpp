// The gauge's picture, pixel by pixel: bars, pie, needle, frame and text.
#include "tests/ui/gauge_fixture.h"

#include "ui/gauge.h"
#include "ui/gauge_raster.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

const QColor kAmber(0xE4, 0xAD, 0x47);
const QColor kStripGrey(0x4F, 0x4F, 0x4F);
const QColor kAround(0x10, 0x20, 0x30);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

QColor pixelAt(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

std::string describe(const QColor& color)
{
    return color.name().toStdString();
}

bool inside(const raster::EdgeRect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A bar picture: black outside R, the fore colour in the filled rectangle, the back colour
// in the rest of R. Reports the first mismatches with their coordinates.
::testing::AssertionResult isBar(const QImage& image, const raster::EdgeRect& r, const raster::EdgeRect& filled)
{
    int mismatches = 0;
    std::ostringstream first;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor expected = !inside(r, x, y) ? kBlack : inside(filled, x, y) ? kAmber : kStripGrey;
            if (pixelAt(image, x, y) != expected && mismatches++ < 5)
                first << " (" << x << "," << y << ") is " << describe(pixelAt(image, x, y)) << " not "
                      << describe(expected) << ";";
        }
    }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " pixels differ:" << first.str();
}

struct BarCase {
    const char* name;
    GaugeKind kind;
    GaugeBorder border;
    int width;
    int height;
    int percent;
    raster::EdgeRect r;
    raster::EdgeRect filled; // left/top included, right/bottom excluded
};

TEST(GaugePicture, BarsFillExactlyTheirShare)
{
    const BarCase cases[] = {
        // The main window's strip: frame black, rows 1..23, columns 1..192 filled.
        {"strip 50 %", GaugeKind::HorizontalBar, GaugeBorder::Single, 387, 25, 50, {1, 1, 386, 24}, {1, 1, 193, 24}},
        {"strip 0 %", GaugeKind::HorizontalBar, GaugeBorder::Single, 387, 25, 0, {1, 1, 386, 24}, {0, 0, 0, 0}},
        {"strip 100 %", GaugeKind::HorizontalBar, GaugeBorder::Single, 387, 25, 100, {1, 1, 386, 24}, {1, 1, 386, 24}},
        {"strip 1 %", GaugeKind::HorizontalBar, GaugeBorder::Single, 387, 25, 1, {1, 1, 386, 24}, {1, 1, 3, 24}},
        // Without a border W = 388: 194 columns at 50 %.
        {"no border 50 %", GaugeKind::HorizontalBar, GaugeBorder::None, 387, 25, 50, {0, 0, 387, 25}, {0, 0, 194, 25}},
        // W = 100: the filled length is 4 at 5 %, 9 at 10 %, 50 at 50 %.
        {"S=100 5 %", GaugeKind::HorizontalBar, GaugeBorder::None, 99, 8, 5, {0, 0, 99, 8}, {0, 0, 4, 8}},
        {"S=100 10 %", GaugeKind::HorizontalBar, GaugeBorder::None, 99, 8, 10, {0, 0, 99, 8}, {0, 0, 9, 8}},
        {"S=100 50 %", GaugeKind::HorizontalBar, GaugeBorder::None, 99, 8, 50, {0, 0, 99, 8}, {0, 0, 50, 8}},
        // Vertical bars grow from the bottom; at 100 % the fill is limited to
        // H - 1 rows, which without a border leaves the top row unfilled.
        {"vertical 100 %", GaugeKind::VerticalBar, GaugeBorder::Single, 100, 100, 100, {1, 1, 99, 99}, {1, 1, 99, 99}},
        {"vertical no border 100 %",
         GaugeKind::VerticalBar,
         GaugeBorder::None,
         100,
         100,
         100,
         {0, 0, 100, 100},
         {0, 1, 100, 100}},
        {"vertical 50 %", GaugeKind::VerticalBar, GaugeBorder::Single, 100, 100, 50, {1, 1, 99, 99}, {1, 50, 99, 99}},
        {"vertical 0 %", GaugeKind::VerticalBar, GaugeBorder::Single, 100, 100, 0, {1, 1, 99, 99}, {0, 0, 0, 0}},
        {"text kind", GaugeKind::Text, GaugeBorder::Single, 60, 20, 70, {1, 1, 59, 19}, {0, 0, 0, 0}},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        Gauge gauge;
        gauge.resize(c.width, c.height);
        gauge.setKind(c.kind);
        gauge.setBorder(c.border);
        gauge.setShowText(false);
        gauge.setForeColor(kAmber);
        gauge.setBackColor(kStripGrey);
        gauge.setProgress(c.percent);
        const QImage picture = gauge.picture();
        ASSERT_EQ(picture.size(), QSize(c.width, c.height));
        EXPECT_TRUE(isBar(picture, c.r, c.filled));
    }
}

TEST(GaugePicture, ScreenShowsThePicture)
{
    ShownGauge shown;
    ASSERT_TRUE(shown.onScreen());
    Gauge& gauge = *shown.gauge;
    gauge.resize(387, 25);
    gauge.setForeColor(kAmber);
    gauge.setBackColor(kStripGrey);
    gauge.setProgress(37);
    const QImage onScreen = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen, gauge.picture());
}

// A round gauge, 100 x 100 with a border: R = (1, 1, 99, 99), centre (50, 50).
Gauge* roundGauge(Gauge& gauge, GaugeKind kind, int percent)
{
    gauge.setKind(kind);
    gauge.setShowText(false);
    gauge.setForeColor(kAmber);
    gauge.setBackColor(kStripGrey);
    gauge.setColor(kAround);
    gauge.setProgress(percent);
    return &gauge;
}

struct PieCase {
    int percent;
    bool upperRight;
    bool lowerRight;
    bool lowerLeft;
    bool upperLeft;
};

TEST(GaugePicture, PieGrowsClockwiseFromTwelve)
{
    const PieCase cases[] = {
        {0, false, false, false, false}, {25, true, false, false, false}, {50, true, true, false, false},
        {75, true, true, true, false},   {100, true, true, true, true},
    };
    for (const PieCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + " %");
        Gauge gauge;
        const QImage picture = roundGauge(gauge, GaugeKind::Pie, c.percent)->picture();
        const auto filled = [&](bool yes) { return describe(yes ? kAmber : kStripGrey); };
        EXPECT_EQ(describe(pixelAt(picture, 70, 30)), filled(c.upperRight));
        EXPECT_EQ(describe(pixelAt(picture, 70, 70)), filled(c.lowerRight));
        EXPECT_EQ(describe(pixelAt(picture, 30, 70)), filled(c.lowerLeft));
        EXPECT_EQ(describe(pixelAt(picture, 30, 30)), filled(c.upperLeft));
        // Around the disc: the gauge's color(); the frame stays black.
        EXPECT_EQ(pixelAt(picture, 3, 3), kAround);
        EXPECT_EQ(pixelAt(picture, 96, 96), kAround);
        EXPECT_EQ(pixelAt(picture, 0, 0), kBlack);
        EXPECT_EQ(pixelAt(picture, 99, 50), kBlack);
        // The outline of the disc is drawn in the fore colour at every percentage.
        EXPECT_EQ(pixelAt(picture, 1, 50), kAmber);
        EXPECT_EQ(pixelAt(picture, 50, 1), kAmber);
    }
}

TEST(GaugePicture, PieWedgeStartsAtTwelveOClock)
{
    Gauge gauge;
    const QImage quarter = roundGauge(gauge, GaugeKind::Pie, 25)->picture();
    EXPECT_EQ(pixelAt(quarter, 55, 15), kAmber);     // just right of twelve
    EXPECT_EQ(pixelAt(quarter, 44, 15), kStripGrey); // just left of it
    EXPECT_EQ(pixelAt(quarter, 85, 45), kAmber);     // just above three
    EXPECT_EQ(pixelAt(quarter, 85, 56), kStripGrey); // just below it

    // 1 %: a sliver two pixels wide at the top of the disc.
    const QImage onePercent = roundGauge(gauge, GaugeKind::Pie, 1)->picture();
    EXPECT_EQ(pixelAt(onePercent, 50, 5), kAmber);
    EXPECT_EQ(pixelAt(onePercent, 51, 5), kAmber);
    EXPECT_EQ(pixelAt(onePercent, 53, 5), kStripGrey);
    EXPECT_EQ(pixelAt(onePercent, 47, 5), kStripGrey);
    EXPECT_EQ(pixelAt(onePercent, 60, 30), kStripGrey);
}

// Needle pixels inside the dial, away from its outline: rows 60..90, columns 10..90.
std::vector<int> needleColumns(const QImage& picture)
{
    std::vector<int> columns;
    for (int y = 60; y <= 90; ++y)
        for (int x = 10; x <= 90; ++x)
            if (pixelAt(picture, x, y) == kAmber)
                columns.push_back(x);
    return columns;
}

TEST(GaugePicture, NeedleSweepsFromLeftOverTopToRight)
{
    Gauge gauge;

    const QImage none = roundGauge(gauge, GaugeKind::Needle, 0)->picture();
    EXPECT_TRUE(needleColumns(none).empty());
    EXPECT_EQ(pixelAt(none, 50, 50), kStripGrey); // inside the dial
    EXPECT_EQ(pixelAt(none, 50, 10), kStripGrey);
    EXPECT_EQ(pixelAt(none, 3, 3), kAround); // above the half dial, beside it

    const QImage quarter = roundGauge(gauge, GaugeKind::Needle, 25)->picture();
    const std::vector<int> left = needleColumns(quarter);
    ASSERT_FALSE(left.empty());
    EXPECT_LT(*std::max_element(left.begin(), left.end()), 50);

    const QImage upright = roundGauge(gauge, GaugeKind::Needle, 50)->picture();
    const std::vector<int> middle = needleColumns(upright);
    ASSERT_FALSE(middle.empty());
    EXPECT_TRUE(std::all_of(middle.begin(), middle.end(), [](int x) { return x == 50; }));
    EXPECT_EQ(pixelAt(upright, 50, 10), kAmber); // up to the top of the dial
    EXPECT_EQ(pixelAt(upright, 50, 97), kAmber);

    const QImage threeQuarters = roundGauge(gauge, GaugeKind::Needle, 75)->picture();
    const std::vector<int> right = needleColumns(threeQuarters);
    ASSERT_FALSE(right.empty());
    EXPECT_GT(*std::min_element(right.begin(), right.end()), 50);

    // At 100 % the needle lies flat to the right along the bottom row of R.
    const QImage full = roundGauge(gauge, GaugeKind::Needle, 100)->picture();
    EXPECT_TRUE(needleColumns(full).empty());
    EXPECT_EQ(pixelAt(full, 90, 98), kAmber);
    EXPECT_EQ(pixelAt(none, 90, 98), kAround);
    EXPECT_EQ(pixelAt(full, 10, 98), kAround);
}

// Pixels the text changed, comparing the picture with and without it.
struct TextChange {
    int count = 0;
    int invertedExactly = 0;
    int whiteOverFill = 0;
    int blackOverBackground = 0;
    int outsideR = 0;
    int minX = 1 << 30;
    int maxX = -1;
};

TextChange compareText(Gauge& gauge, const raster::EdgeRect& r, int fillRight)
{
    gauge.setShowText(false);
    const QImage plain = gauge.picture();
    gauge.setShowText(true);
    const QImage text = gauge.picture();
    TextChange change;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb before = plain.pixel(x, y) & 0xFFFFFF;
            const QRgb after = text.pixel(x, y) & 0xFFFFFF;
            if (before == after)
                continue;
            ++change.count;
            change.invertedExactly += after == (before ^ 0xFFFFFFu) ? 1 : 0;
            change.outsideR += inside(r, x, y) ? 0 : 1;
            if (x < fillRight && after == 0xFFFFFF)
                ++change.whiteOverFill;
            if (x >= fillRight && after == 0)
                ++change.blackOverBackground;
            change.minX = std::min(change.minX, x);
            change.maxX = std::max(change.maxX, x);
        }
    }
    return change;
}

TEST(GaugePicture, TextIsDrawnInvertedOverWhatLiesBeneath)
{
    Gauge gauge;
    gauge.resize(200, 40);
    QFont font("Liberation Sans");
    font.setBold(true);
    font.setPixelSize(24);
    gauge.setFont(font);
    gauge.setProgress(50); // black fill on columns 1..99, white from 100
    const raster::EdgeRect r {1, 1, 199, 39};
    const TextChange change = compareText(gauge, r, 100);
    ASSERT_GT(change.count, 50);
    EXPECT_EQ(change.invertedExactly, change.count);
    EXPECT_GT(change.whiteOverFill, 0);
    EXPECT_GT(change.blackOverBackground, 0);
    EXPECT_EQ(change.outsideR, 0);
    // "50%" is centred: its ink straddles the middle at about the same distance.
    EXPECT_LT(change.minX, 100);
    EXPECT_GT(change.maxX, 100);
    EXPECT_LE(std::abs((change.minX + change.maxX) / 2 - 100), 4);
}

TEST(GaugePicture, TextIsClippedToTheFrame)
{
    Gauge gauge;
    gauge.resize(30, 12);
    QFont font("Liberation Sans");
    font.setPixelSize(30);
    gauge.setFont(font);
    gauge.setProgress(88);
    const TextChange change = compareText(gauge, {1, 1, 29, 11}, 0);
    EXPECT_GT(change.count, 0);
    EXPECT_EQ(change.outsideR, 0);
}

} // namespace
