// The gauge's picture, pixel by pixel: bars, pie, needle, frame and text.
#include "tests/gauge/gauge_fixture.h"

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

QColor At(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

std::string Describe(const QColor& color)
{
    return color.name().toStdString();
}

bool Inside(const raster::TRect& r, int x, int y)
{
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// A bar picture: black outside R, ForeColor in the filled rectangle, BackColor
// in the rest of R. Reports the first mismatches with their coordinates.
::testing::AssertionResult IsBar(const QImage& image, const raster::TRect& r, const raster::TRect& filled)
{
    int mismatches = 0;
    std::ostringstream first;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor expected = !Inside(r, x, y) ? kBlack : Inside(filled, x, y) ? kAmber : kStripGrey;
            if (At(image, x, y) != expected && mismatches++ < 5)
                first << " (" << x << "," << y << ") is " << Describe(At(image, x, y)) << " not "
                      << Describe(expected) << ";";
        }
    }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " pixels differ:" << first.str();
}

struct BarCase {
    const char* Name;
    TGaugeKind Kind;
    TBorderStyle Border;
    int Width;
    int Height;
    int Percent;
    raster::TRect R;
    raster::TRect Filled; // left/top included, right/bottom excluded
};

TEST(GaugePicture, BarsFillExactlyTheirShare)
{
    const BarCase cases[] = {
        // The main window's strip: frame black, rows 1..23, columns 1..192 filled.
        {"strip 50 %", gkHorizontalBar, bsSingle, 387, 25, 50, {1, 1, 386, 24}, {1, 1, 193, 24}},
        {"strip 0 %", gkHorizontalBar, bsSingle, 387, 25, 0, {1, 1, 386, 24}, {0, 0, 0, 0}},
        {"strip 100 %", gkHorizontalBar, bsSingle, 387, 25, 100, {1, 1, 386, 24}, {1, 1, 386, 24}},
        {"strip 1 %", gkHorizontalBar, bsSingle, 387, 25, 1, {1, 1, 386, 24}, {1, 1, 3, 24}},
        // Without a border W = 388: 194 columns at 50 %.
        {"no border 50 %", gkHorizontalBar, bsNone, 387, 25, 50, {0, 0, 387, 25}, {0, 0, 194, 25}},
        // W = 100: the filled length is 4 at 5 %, 9 at 10 %, 50 at 50 %.
        {"S=100 5 %", gkHorizontalBar, bsNone, 99, 8, 5, {0, 0, 99, 8}, {0, 0, 4, 8}},
        {"S=100 10 %", gkHorizontalBar, bsNone, 99, 8, 10, {0, 0, 99, 8}, {0, 0, 9, 8}},
        {"S=100 50 %", gkHorizontalBar, bsNone, 99, 8, 50, {0, 0, 99, 8}, {0, 0, 50, 8}},
        // Vertical bars grow from the bottom; at 100 % the fill is limited to
        // H - 1 rows, which without a border leaves the top row unfilled.
        {"vertical 100 %", gkVerticalBar, bsSingle, 100, 100, 100, {1, 1, 99, 99}, {1, 1, 99, 99}},
        {"vertical no border 100 %", gkVerticalBar, bsNone, 100, 100, 100, {0, 0, 100, 100}, {0, 1, 100, 100}},
        {"vertical 50 %", gkVerticalBar, bsSingle, 100, 100, 50, {1, 1, 99, 99}, {1, 50, 99, 99}},
        {"vertical 0 %", gkVerticalBar, bsSingle, 100, 100, 0, {1, 1, 99, 99}, {0, 0, 0, 0}},
        {"text kind", gkText, bsSingle, 60, 20, 70, {1, 1, 59, 19}, {0, 0, 0, 0}},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGauge gauge;
        gauge.resize(c.Width, c.Height);
        gauge.SetKind(c.Kind);
        gauge.SetBorderStyle(c.Border);
        gauge.SetShowText(false);
        gauge.SetForeColor(kAmber);
        gauge.SetBackColor(kStripGrey);
        gauge.SetProgress(c.Percent);
        const QImage picture = gauge.Picture();
        ASSERT_EQ(picture.size(), QSize(c.Width, c.Height));
        EXPECT_TRUE(IsBar(picture, c.R, c.Filled));
    }
}

TEST(GaugePicture, ScreenShowsThePicture)
{
    ShownGauge shown;
    ASSERT_TRUE(shown.OnScreen());
    TGauge& gauge = *shown.Gauge;
    gauge.resize(387, 25);
    gauge.SetForeColor(kAmber);
    gauge.SetBackColor(kStripGrey);
    gauge.SetProgress(37);
    const QImage onScreen = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen, gauge.Picture());
}

// A round gauge, 100 x 100 with a border: R = (1, 1, 99, 99), centre (50, 50).
TGauge* RoundGauge(TGauge& gauge, TGaugeKind kind, int percent)
{
    gauge.SetKind(kind);
    gauge.SetShowText(false);
    gauge.SetForeColor(kAmber);
    gauge.SetBackColor(kStripGrey);
    gauge.SetColor(kAround);
    gauge.SetProgress(percent);
    return &gauge;
}

struct PieCase {
    int Percent;
    bool UpperRight;
    bool LowerRight;
    bool LowerLeft;
    bool UpperLeft;
};

TEST(GaugePicture, PieGrowsClockwiseFromTwelve)
{
    const PieCase cases[] = {
        {0, false, false, false, false},
        {25, true, false, false, false},
        {50, true, true, false, false},
        {75, true, true, true, false},
        {100, true, true, true, true},
    };
    for (const PieCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Percent) + " %");
        TGauge gauge;
        const QImage picture = RoundGauge(gauge, gkPie, c.Percent)->Picture();
        const auto filled = [&](bool yes) { return Describe(yes ? kAmber : kStripGrey); };
        EXPECT_EQ(Describe(At(picture, 70, 30)), filled(c.UpperRight));
        EXPECT_EQ(Describe(At(picture, 70, 70)), filled(c.LowerRight));
        EXPECT_EQ(Describe(At(picture, 30, 70)), filled(c.LowerLeft));
        EXPECT_EQ(Describe(At(picture, 30, 30)), filled(c.UpperLeft));
        // Around the disc: the gauge's Color; the frame stays black.
        EXPECT_EQ(At(picture, 3, 3), kAround);
        EXPECT_EQ(At(picture, 96, 96), kAround);
        EXPECT_EQ(At(picture, 0, 0), kBlack);
        EXPECT_EQ(At(picture, 99, 50), kBlack);
        // The outline of the disc is drawn in the fore colour at every percentage.
        EXPECT_EQ(At(picture, 1, 50), kAmber);
        EXPECT_EQ(At(picture, 50, 1), kAmber);
    }
}

TEST(GaugePicture, PieWedgeStartsAtTwelveOClock)
{
    TGauge gauge;
    const QImage quarter = RoundGauge(gauge, gkPie, 25)->Picture();
    EXPECT_EQ(At(quarter, 55, 15), kAmber);      // just right of twelve
    EXPECT_EQ(At(quarter, 44, 15), kStripGrey);  // just left of it
    EXPECT_EQ(At(quarter, 85, 45), kAmber);      // just above three
    EXPECT_EQ(At(quarter, 85, 56), kStripGrey);  // just below it

    // 1 %: a sliver two pixels wide at the top of the disc.
    const QImage onePercent = RoundGauge(gauge, gkPie, 1)->Picture();
    EXPECT_EQ(At(onePercent, 50, 5), kAmber);
    EXPECT_EQ(At(onePercent, 51, 5), kAmber);
    EXPECT_EQ(At(onePercent, 53, 5), kStripGrey);
    EXPECT_EQ(At(onePercent, 47, 5), kStripGrey);
    EXPECT_EQ(At(onePercent, 60, 30), kStripGrey);
}

// Needle pixels inside the dial, away from its outline: rows 60..90, columns 10..90.
std::vector<int> NeedleColumns(const QImage& picture)
{
    std::vector<int> columns;
    for (int y = 60; y <= 90; ++y)
        for (int x = 10; x <= 90; ++x)
            if (At(picture, x, y) == kAmber)
                columns.push_back(x);
    return columns;
}

TEST(GaugePicture, NeedleSweepsFromLeftOverTopToRight)
{
    TGauge gauge;

    const QImage none = RoundGauge(gauge, gkNeedle, 0)->Picture();
    EXPECT_TRUE(NeedleColumns(none).empty());
    EXPECT_EQ(At(none, 50, 50), kStripGrey);  // inside the dial
    EXPECT_EQ(At(none, 50, 10), kStripGrey);
    EXPECT_EQ(At(none, 3, 3), kAround);       // above the half dial, beside it

    const QImage quarter = RoundGauge(gauge, gkNeedle, 25)->Picture();
    const std::vector<int> left = NeedleColumns(quarter);
    ASSERT_FALSE(left.empty());
    EXPECT_LT(*std::max_element(left.begin(), left.end()), 50);

    const QImage upright = RoundGauge(gauge, gkNeedle, 50)->Picture();
    const std::vector<int> middle = NeedleColumns(upright);
    ASSERT_FALSE(middle.empty());
    EXPECT_TRUE(std::all_of(middle.begin(), middle.end(), [](int x) { return x == 50; }));
    EXPECT_EQ(At(upright, 50, 10), kAmber);   // up to the top of the dial
    EXPECT_EQ(At(upright, 50, 97), kAmber);

    const QImage threeQuarters = RoundGauge(gauge, gkNeedle, 75)->Picture();
    const std::vector<int> right = NeedleColumns(threeQuarters);
    ASSERT_FALSE(right.empty());
    EXPECT_GT(*std::min_element(right.begin(), right.end()), 50);

    // At 100 % the needle lies flat to the right along the bottom row of R.
    const QImage full = RoundGauge(gauge, gkNeedle, 100)->Picture();
    EXPECT_TRUE(NeedleColumns(full).empty());
    EXPECT_EQ(At(full, 90, 98), kAmber);
    EXPECT_EQ(At(none, 90, 98), kAround);
    EXPECT_EQ(At(full, 10, 98), kAround);
}

// Pixels the text changed, comparing the picture with and without it.
struct TextChange {
    int Count = 0;
    int InvertedExactly = 0;
    int WhiteOverFill = 0;
    int BlackOverBackground = 0;
    int OutsideR = 0;
    int MinX = 1 << 30;
    int MaxX = -1;
};

TextChange CompareText(TGauge& gauge, const raster::TRect& r, int fillRight)
{
    gauge.SetShowText(false);
    const QImage plain = gauge.Picture();
    gauge.SetShowText(true);
    const QImage text = gauge.Picture();
    TextChange change;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb before = plain.pixel(x, y) & 0xFFFFFF;
            const QRgb after = text.pixel(x, y) & 0xFFFFFF;
            if (before == after)
                continue;
            ++change.Count;
            change.InvertedExactly += after == (before ^ 0xFFFFFFu) ? 1 : 0;
            change.OutsideR += Inside(r, x, y) ? 0 : 1;
            if (x < fillRight && after == 0xFFFFFF)
                ++change.WhiteOverFill;
            if (x >= fillRight && after == 0)
                ++change.BlackOverBackground;
            change.MinX = std::min(change.MinX, x);
            change.MaxX = std::max(change.MaxX, x);
        }
    }
    return change;
}

TEST(GaugePicture, TextIsDrawnInvertedOverWhatLiesBeneath)
{
    TGauge gauge;
    gauge.resize(200, 40);
    QFont font("Liberation Sans");
    font.setBold(true);
    font.setPixelSize(24);
    gauge.setFont(font);
    gauge.SetProgress(50); // black fill on columns 1..99, white from 100
    const raster::TRect r{1, 1, 199, 39};
    const TextChange change = CompareText(gauge, r, 100);
    ASSERT_GT(change.Count, 50);
    EXPECT_EQ(change.InvertedExactly, change.Count);
    EXPECT_GT(change.WhiteOverFill, 0);
    EXPECT_GT(change.BlackOverBackground, 0);
    EXPECT_EQ(change.OutsideR, 0);
    // "50%" is centred: its ink straddles the middle at about the same distance.
    EXPECT_LT(change.MinX, 100);
    EXPECT_GT(change.MaxX, 100);
    EXPECT_LE(std::abs((change.MinX + change.MaxX) / 2 - 100), 4);
}

TEST(GaugePicture, TextIsClippedToTheFrame)
{
    TGauge gauge;
    gauge.resize(30, 12);
    QFont font("Liberation Sans");
    font.setPixelSize(30);
    gauge.setFont(font);
    gauge.SetProgress(88);
    const TextChange change = CompareText(gauge, {1, 1, 29, 11}, 0);
    EXPECT_GT(change.Count, 0);
    EXPECT_EQ(change.OutsideR, 0);
}

} // namespace
