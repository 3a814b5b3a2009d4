#include "ui/gauge_raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace raster {

namespace {

__extension__ typedef __int128 Int128;

void putPixel(QImage& image, int x, int y, QRgb color)
{
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = color;
}

// A box with its edges in order, so a box given right-to-left means the same.
EdgeRect normalized(const EdgeRect& box)
{
    return {std::min(box.left, box.right), std::min(box.top, box.bottom), std::max(box.left, box.right),
            std::max(box.top, box.bottom)};
}

// Doubled coordinates measured from the centre of a box: a pixel is judged by
// its centre (x + 0.5, y + 0.5), and all sums stay whole numbers. The y axis
// points up, so counter-clockwise on the screen is the usual positive turn.
struct Vector {
    std::int64_t x;
    std::int64_t y;
};

Vector fromCentre(const EdgeRect& box, std::int64_t doubledX, std::int64_t doubledY)
{
    return {doubledX - (std::int64_t {box.left} + box.right), (std::int64_t {box.top} + box.bottom) - doubledY};
}

Vector pixelFromCentre(const EdgeRect& box, int x, int y)
{
    return fromCentre(box, 2 * std::int64_t {x} + 1, 2 * std::int64_t {y} + 1);
}

Vector pointFromCentre(const EdgeRect& box, QPoint point)
{
    return fromCentre(box, 2 * std::int64_t {point.x()}, 2 * std::int64_t {point.y()});
}

Int128 cross(const Vector& a, const Vector& b)
{
    return Int128(a.x) * b.y - Int128(a.y) * b.x;
}
Int128 dot(const Vector& a, const Vector& b)
{
    return Int128(a.x) * b.x + Int128(a.y) * b.y;
}

// Whether the pixel's centre lies inside (or on) the ellipse inscribed in box.
bool inEllipse(const EdgeRect& box, int x, int y)
{
    const Int128 width = box.right - box.left;
    const Int128 height = box.bottom - box.top;
    if (width <= 0 || height <= 0)
        return false;
    const Vector v = pixelFromCentre(box, x, y);
    return Int128(v.x) * v.x * height * height + Int128(v.y) * v.y * width * width <= width * width * height * height;
}

// The part of the plane swept counter-clockwise from one radial to another.
class Sweep {
public:
    Sweep(Vector start, Vector end) : m_start(start), m_end(end)
    {
        const bool undefined = (start.x == 0 && start.y == 0) || (end.x == 0 && end.y == 0);
        m_whole = undefined || (cross(start, end) == 0 && dot(start, end) > 0);
    }

    bool contains(const Vector& v) const
    {
        if (m_whole)
            return true;
        if (cross(m_start, m_end) > 0) // less than half a turn
            return cross(m_start, v) >= 0 && cross(v, m_end) >= 0;
        // Half a turn or more: everything but the inside of the other side.
        return !(cross(m_end, v) > 0 && cross(v, m_start) > 0);
    }

private:
    Vector m_start;
    Vector m_end;
    bool m_whole = false;
};

// Paints a region given by a membership test: pixels with a 4-neighbour outside
// the region form the outline, the others the interior.
template <typename Inside>
void paintRegion(QImage& image, const EdgeRect& box, Inside inside, const QColor& pen, const QColor& brush)
{
    const int left = std::max(box.left, 0);
    const int top = std::max(box.top, 0);
    const int right = std::min(box.right, image.width());
    const int bottom = std::min(box.bottom, image.height());
    const QRgb penColor = pen.rgb();
    const QRgb brushColor = brush.rgb();
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (!inside(x, y))
                continue;
            const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            putPixel(image, x, y, edge ? penColor : brushColor);
        }
    }
}

} // namespace

void fillRect(QImage& image, const EdgeRect& rect, const QColor& color)
{
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, image.width());
    const int bottom = std::min(rect.bottom, image.height());
    const QRgb value = color.rgb();
    for (int y = top; y < bottom; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row + left, row + std::max(left, right), value);
    }
}

void ellipse(QImage& image, const EdgeRect& box, const QColor& pen, const QColor& brush)
{
    const EdgeRect bounds = normalized(box);
    paintRegion(
        image, bounds, [&](int x, int y) { return inEllipse(bounds, x, y); }, pen, brush);
}

void pie(QImage& image, const EdgeRect& box, QPoint start, QPoint end, const QColor& pen, const QColor& brush)
{
    const EdgeRect bounds = normalized(box);
    const Sweep sweep(pointFromCentre(bounds, start), pointFromCentre(bounds, end));
    paintRegion(
        image, bounds,
        [&](int x, int y) { return inEllipse(bounds, x, y) && sweep.contains(pixelFromCentre(bounds, x, y)); }, pen,
        brush);
}

void line(QImage& image, QPoint from, QPoint to, const QColor& pen)
{
    // Bresenham's walk along the longer axis; it stops one step short of `to`.
    const QRgb color = pen.rgb();
    const std::int64_t dx = std::abs(std::int64_t {to.x()} - from.x());
    const std::int64_t dy = -std::abs(std::int64_t {to.y()} - from.y());
    const int stepX = from.x() < to.x() ? 1 : -1;
    const int stepY = from.y() < to.y() ? 1 : -1;
    std::int64_t error = dx + dy;
    int x = from.x();
    int y = from.y();
    while (x != to.x() || y != to.y()) {
        putPixel(image, x, y, color);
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
