#include "ui/gauge_picture.h"

#include "ui/blt_bitmap.h"
#include "ui/gauge_arithmetic.h"
#include "ui/gauge_raster.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <cmath>
#include <numbers>

namespace {

using raster::TRect;

// Nearest integer, ties to even (the default rounding mode).
int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

void DrawTextKind(QImage& overlay, const TRect& r, const TGaugeAppearance& look)
{
    raster::FillRect(overlay, r, look.BackColor);
}

// Bars: W and H are one more than R's size, and the filled length is used as
// a right or bottom edge, not as a width or height.
void DrawHorizontalBar(QImage& overlay, const TRect& r, const TGaugeAppearance& look)
{
    const int w = r.Right - r.Left + 1;
    const int h = r.Bottom - r.Top + 1;
    raster::FillRect(overlay, r, look.BackColor);
    int length = GaugeFilledLength(w, look.Percentage);
    if (length > w)
        length = w;
    if (length >= 1)
        raster::FillRect(overlay, {r.Left, r.Top, length, h}, look.ForeColor);
}

void DrawVerticalBar(QImage& overlay, const TRect& r, const TGaugeAppearance& look)
{
    const int w = r.Right - r.Left + 1;
    const int h = r.Bottom - r.Top + 1;
    raster::FillRect(overlay, r, look.BackColor);
    int length = GaugeFilledLength(h, look.Percentage);
    if (length >= h)
        length = h - 1;
    raster::FillRect(overlay, {r.Left, h - length, w, h}, look.ForeColor);
}

// The right and bottom edges used by the pie and the dial: R's size, plus one
// with a border (which makes them R's own right and bottom edges).
int ExtentRight(const TRect& r, const TGaugeAppearance& look)
{
    return r.Right - r.Left + (look.BorderStyle == bsSingle ? 1 : 0);
}

int ExtentBottom(const TRect& r, const TGaugeAppearance& look)
{
    return r.Bottom - r.Top + (look.BorderStyle == bsSingle ? 1 : 0);
}

// The wedge starts at twelve o'clock and grows clockwise.
void DrawPie(QImage& overlay, const TRect& r, const TGaugeAppearance& look)
{
    const int w = ExtentRight(r, look);
    const int h = ExtentBottom(r, look);
    const TRect box{r.Left, r.Top, w, h};
    raster::FillRect(overlay, r, look.Color);
    raster::Ellipse(overlay, box, look.ForeColor, look.BackColor);
    if (look.Percentage <= 0)
        return;
    const int hx = w / 2;
    const int hy = h / 2;
    const double angle = std::numbers::pi * (look.Percentage / 50.0 + 0.5);
    const QPoint start(RoundEven(hx * (1 - std::cos(angle))), RoundEven(hy * (1 - std::sin(angle))));
    raster::Pie(overlay, box, start, QPoint(hx, 0), look.ForeColor, look.ForeColor);
}

// The upper half of an ellipse as the dial, a base line under it, and the
// needle from the middle: left at 0 %, straight up at 50 %, right at 100 %.
void DrawNeedle(QImage& overlay, const TRect& r, const TGaugeAppearance& look)
{
    const int x = r.Left;
    const int y = r.Top;
    const int w = ExtentRight(r, look);
    const int h = ExtentBottom(r, look);
    raster::FillRect(overlay, r, look.Color);
    raster::Pie(overlay, {x, y, w, 2 * h - 1}, QPoint(x + w, r.Bottom - 1), QPoint(x, r.Bottom - 1),
        look.ForeColor, look.BackColor);
    raster::Line(overlay, QPoint(x, r.Bottom), QPoint(x + w, r.Bottom), look.ForeColor);
    if (look.Percentage <= 0)
        return;
    const int hx = look.Width / 2; // the control's middle, not R's
    const double angle = std::numbers::pi * look.Percentage / 100.0;
    const QPoint tip(RoundEven(hx * (1 - std::cos(angle))), RoundEven((r.Bottom - 1) * (1 - std::sin(angle))));
    raster::Line(overlay, QPoint(hx, r.Bottom - 1), tip, look.ForeColor);
}

void DrawKind(QImage& overlay, const TRect& r, const TGaugeAppearance& look)
{
    switch (look.Kind) {
    case gkText:
        DrawTextKind(overlay, r, look);
        return;
    case gkHorizontalBar:
        DrawHorizontalBar(overlay, r, look);
        return;
    case gkVerticalBar:
        DrawVerticalBar(overlay, r, look);
        return;
    case gkPie:
        DrawPie(overlay, r, look);
        return;
    case gkNeedle:
        DrawNeedle(overlay, r, look);
        return;
    }
}

// The percentage, white on a black layer, centred by the size of the text
// (X and Y are picture coordinates, not offsets from R's corner), clipped to R.
void DrawPercentageText(TBltBitmap& picture, const TRect& r, const TGaugeAppearance& look)
{
    TBltBitmap layer;
    layer.MakeLike(picture);
    layer.Blacken();
    if (r.Right > r.Left && r.Bottom > r.Top) {
        const QString text = QString::number(look.Percentage) + QLatin1Char('%');
        QFont font = look.Font;
        font.setStyleStrategy(QFont::NoAntialias); // whole pixels only: XOR inverts them exactly
        QPainter painter(&layer.Image());
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(font);
        const QFontMetrics metrics = painter.fontMetrics();
        const int x = (r.Right - r.Left + 1 - metrics.horizontalAdvance(text)) / 2;
        const int y = (r.Bottom - r.Top + 1 - metrics.height()) / 2;
        painter.setClipRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(x, y + metrics.ascent(), text);
    }
    picture.CombineXor(layer);
}

} // namespace

QImage ComposeGaugePicture(const TGaugeAppearance& look)
{
    TBltBitmap picture;
    picture.SetSize(look.Width, look.Height);
    picture.Blacken();

    TRect r{0, 0, look.Width, look.Height};
    if (look.BorderStyle == bsSingle)
        r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};

    // Outside R the overlay stays black: with a border that is the black frame.
    TBltBitmap overlay;
    overlay.MakeLike(picture);
    overlay.Blacken();
    DrawKind(overlay.Image(), r, look);
    picture.CombineXor(overlay);

    if (look.ShowText)
        DrawPercentageText(picture, r, look);
    return picture.Image();
}
