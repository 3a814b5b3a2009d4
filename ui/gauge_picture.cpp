#include "ui/gauge_picture.h"

#include "ui/offscreen_bitmap.h"
#include "ui/gauge_arithmetic.h"
#include "ui/gauge_raster.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <cmath>
#include <numbers>

namespace {

using raster::EdgeRect;

// Nearest integer, ties to even (the default rounding mode).
int roundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

void drawTextKind(QImage& overlay, const EdgeRect& r, const GaugeAppearance& look)
{
    raster::fillRect(overlay, r, look.backColor);
}

// Bars: W and H are one more than R's size, and the filled length is used as
// a right or bottom edge, not as a width or height.
void drawHorizontalBar(QImage& overlay, const EdgeRect& r, const GaugeAppearance& look)
{
    const int w = r.right - r.left + 1;
    const int h = r.bottom - r.top + 1;
    raster::fillRect(overlay, r, look.backColor);
    int length = gaugeFilledLength(w, look.percentage);
    if (length > w)
        length = w;
    if (length >= 1)
        raster::fillRect(overlay, {r.left, r.top, length, h}, look.foreColor);
}

void drawVerticalBar(QImage& overlay, const EdgeRect& r, const GaugeAppearance& look)
{
    const int w = r.right - r.left + 1;
    const int h = r.bottom - r.top + 1;
    raster::fillRect(overlay, r, look.backColor);
    int length = gaugeFilledLength(h, look.percentage);
    if (length >= h)
        length = h - 1;
    raster::fillRect(overlay, {r.left, h - length, w, h}, look.foreColor);
}

// The right and bottom edges used by the pie and the dial: R's size, plus one
// with a border (which makes them R's own right and bottom edges).
int extentRight(const EdgeRect& r, const GaugeAppearance& look)
{
    return r.right - r.left + (look.border == GaugeBorder::Single ? 1 : 0);
}

int extentBottom(const EdgeRect& r, const GaugeAppearance& look)
{
    return r.bottom - r.top + (look.border == GaugeBorder::Single ? 1 : 0);
}

// The wedge starts at twelve o'clock and grows clockwise.
void drawPie(QImage& overlay, const EdgeRect& r, const GaugeAppearance& look)
{
    const int w = extentRight(r, look);
    const int h = extentBottom(r, look);
    const EdgeRect box {r.left, r.top, w, h};
    raster::fillRect(overlay, r, look.color);
    raster::ellipse(overlay, box, look.foreColor, look.backColor);
    if (look.percentage <= 0)
        return;
    const int hx = w / 2;
    const int hy = h / 2;
    const double angle = std::numbers::pi * (look.percentage / 50.0 + 0.5);
    const QPoint start(roundEven(hx * (1 - std::cos(angle))), roundEven(hy * (1 - std::sin(angle))));
    raster::pie(overlay, box, start, QPoint(hx, 0), look.foreColor, look.foreColor);
}

// The upper half of an ellipse as the dial, a base line under it, and the
// needle from the middle: left at 0 %, straight up at 50 %, right at 100 %.
void drawNeedle(QImage& overlay, const EdgeRect& r, const GaugeAppearance& look)
{
    const int x = r.left;
    const int y = r.top;
    const int w = extentRight(r, look);
    const int h = extentBottom(r, look);
    raster::fillRect(overlay, r, look.color);
    raster::pie(overlay, {x, y, w, 2 * h - 1}, QPoint(x + w, r.bottom - 1), QPoint(x, r.bottom - 1), look.foreColor,
                look.backColor);
    raster::line(overlay, QPoint(x, r.bottom), QPoint(x + w, r.bottom), look.foreColor);
    if (look.percentage <= 0)
        return;
    const int hx = look.width / 2; // the control's middle, not R's
    const double angle = std::numbers::pi * look.percentage / 100.0;
    const QPoint tip(roundEven(hx * (1 - std::cos(angle))), roundEven((r.bottom - 1) * (1 - std::sin(angle))));
    raster::line(overlay, QPoint(hx, r.bottom - 1), tip, look.foreColor);
}

void drawKind(QImage& overlay, const EdgeRect& r, const GaugeAppearance& look)
{
    switch (look.kind) {
    case GaugeKind::Text: drawTextKind(overlay, r, look); return;
    case GaugeKind::HorizontalBar: drawHorizontalBar(overlay, r, look); return;
    case GaugeKind::VerticalBar: drawVerticalBar(overlay, r, look); return;
    case GaugeKind::Pie: drawPie(overlay, r, look); return;
    case GaugeKind::Needle: drawNeedle(overlay, r, look); return;
    }
}

// The percentage, white on a black layer, centred by the size of the text
// (X and Y are picture coordinates, not offsets from R's corner), clipped to R.
void drawPercentageText(OffscreenBitmap& picture, const EdgeRect& r, const GaugeAppearance& look)
{
    OffscreenBitmap layer;
    layer.makeLike(picture);
    layer.blacken();
    if (r.right > r.left && r.bottom > r.top) {
        const QString text = QString::number(look.percentage) + QLatin1Char('%');
        QFont font = look.font;
        font.setStyleStrategy(QFont::NoAntialias); // whole pixels only: XOR inverts them exactly
        QPainter painter(&layer.image());
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(font);
        const QFontMetrics metrics = painter.fontMetrics();
        const int x = (r.right - r.left + 1 - metrics.horizontalAdvance(text)) / 2;
        const int y = (r.bottom - r.top + 1 - metrics.height()) / 2;
        painter.setClipRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(x, y + metrics.ascent(), text);
    }
    picture.combineXor(layer);
}

} // namespace

QImage composeGaugePicture(const GaugeAppearance& look)
{
    OffscreenBitmap picture;
    picture.setSize(look.width, look.height);
    picture.blacken();

    EdgeRect r {0, 0, look.width, look.height};
    if (look.border == GaugeBorder::Single)
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};

    // Outside R the overlay stays black: with a border that is the black frame.
    OffscreenBitmap overlay;
    overlay.makeLike(picture);
    overlay.blacken();
    drawKind(overlay.image(), r, look);
    picture.combineXor(overlay);

    if (look.showText)
        drawPercentageText(picture, r, look);
    return picture.image();
}
