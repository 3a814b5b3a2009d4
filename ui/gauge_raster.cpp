#include "ui/gauge_raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace raster {

namespace {

__extension__ typedef __int128 Int128;

void PutPixel(QImage& image, int x, int y, QRgb color)
{
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = color;
}

// A box with its edges in order, so a box given right-to-left means the same.
TRect Normalized(const TRect& box)
{
    return {std::min(box.Left, box.Right), std::min(box.Top, box.Bottom),
        std::max(box.Left, box.Right), std::max(box.Top, box.Bottom)};
}

// Doubled coordinates measured from the centre of a box: a pixel is judged by
// its centre (x + 0.5, y + 0.5), and all sums stay whole numbers. The y axis
// points up, so counter-clockwise on the screen is the usual positive turn.
struct Vector {
    std::int64_t X;
    std::int64_t Y;
};

Vector FromCentre(const TRect& box, std::int64_t doubledX, std::int64_t doubledY)
{
    return {doubledX - (std::int64_t{box.Left} + box.Right),
        (std::int64_t{box.Top} + box.Bottom) - doubledY};
}

Vector PixelFromCentre(const TRect& box, int x, int y)
{
    return FromCentre(box, 2 * std::int64_t{x} + 1, 2 * std::int64_t{y} + 1);
}

Vector PointFromCentre(const TRect& box, QPoint point)
{
    return FromCentre(box, 2 * std::int64_t{point.x()}, 2 * std::int64_t{point.y()});
}

Int128 Cross(const Vector& a, const Vector& b) { return Int128(a.X) * b.Y - Int128(a.Y) * b.X; }
Int128 Dot(const Vector& a, const Vector& b) { return Int128(a.X) * b.X + Int128(a.Y) * b.Y; }

// Whether the pixel's centre lies inside (or on) the ellipse inscribed in box.
bool InEllipse(const TRect& box, int x, int y)
{
    const Int128 width = box.Right - box.Left;
    const Int128 height = box.Bottom - box.Top;
    if (width <= 0 || height <= 0)
        return false;
    const Vector v = PixelFromCentre(box, x, y);
    return Int128(v.X) * v.X * height * height + Int128(v.Y) * v.Y * width * width
        <= width * width * height * height;
}

// The part of the plane swept counter-clockwise from one radial to another.
class TSweep {
public:
    TSweep(Vector start, Vector end) : Start(start), End(end)
    {
        const bool undefined = (start.X == 0 && start.Y == 0) || (end.X == 0 && end.Y == 0);
        Whole = undefined || (Cross(start, end) == 0 && Dot(start, end) > 0);
    }

    bool Contains(const Vector& v) const
    {
        if (Whole)
            return true;
        if (Cross(Start, End) > 0) // less than half a turn
            return Cross(Start, v) >= 0 && Cross(v, End) >= 0;
        // Half a turn or more: everything but the inside of the other side.
        return !(Cross(End, v) > 0 && Cross(v, Start) > 0);
    }

private:
    Vector Start;
    Vector End;
    bool Whole = false;
};

// Paints a region given by a membership test: pixels with a 4-neighbour outside
// the region form the outline, the others the interior.
template <typename Inside>
void PaintRegion(QImage& image, const TRect& box, Inside inside, const QColor& pen,
    const QColor& brush)
{
    const int left = std::max(box.Left, 0);
    const int top = std::max(box.Top, 0);
    const int right = std::min(box.Right, image.width());
    const int bottom = std::min(box.Bottom, image.height());
    const QRgb penColor = pen.rgb();
    const QRgb brushColor = brush.rgb();
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (!inside(x, y))
                continue;
            const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1)
                || !inside(x, y + 1);
            PutPixel(image, x, y, edge ? penColor : brushColor);
        }
    }
}

} // namespace

void FillRect(QImage& image, const TRect& rect, const QColor& color)
{
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, image.width());
    const int bottom = std::min(rect.Bottom, image.height());
    const QRgb value = color.rgb();
    for (int y = top; y < bottom; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + left, line + std::max(left, right), value);
    }
}

void Ellipse(QImage& image, const TRect& box, const QColor& pen, const QColor& brush)
{
    const TRect bounds = Normalized(box);
    PaintRegion(
        image, bounds, [&](int x, int y) { return InEllipse(bounds, x, y); }, pen, brush);
}

void Pie(QImage& image, const TRect& box, QPoint start, QPoint end, const QColor& pen,
    const QColor& brush)
{
    const TRect bounds = Normalized(box);
    const TSweep sweep(PointFromCentre(bounds, start), PointFromCentre(bounds, end));
    PaintRegion(
        image, bounds,
        [&](int x, int y) {
            return InEllipse(bounds, x, y) && sweep.Contains(PixelFromCentre(bounds, x, y));
        },
        pen, brush);
}

void Line(QImage& image, QPoint from, QPoint to, const QColor& pen)
{
    // Bresenham's walk along the longer axis; it stops one step short of `to`.
    const QRgb color = pen.rgb();
    const std::int64_t dx = std::abs(std::int64_t{to.x()} - from.x());
    const std::int64_t dy = -std::abs(std::int64_t{to.y()} - from.y());
    const int stepX = from.x() < to.x() ? 1 : -1;
    const int stepY = from.y() < to.y() ? 1 : -1;
    std::int64_t error = dx + dy;
    int x = from.x();
    int y = from.y();
    while (x != to.x() || y != to.y()) {
        PutPixel(image, x, y, color);
        const std::int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

} // namespace raster
