#pragma once
// The few drawing primitives the gauge needs, done pixel by pixel on an RGB32
// image so every pixel is exact and the same on every machine. Rectangles are
// given by their edges: left and top included, right and bottom excluded.
// Everything is clipped to the image.
#include <QColor>
#include <QImage>
#include <QPoint>

namespace raster {

// A rectangle by its four edges: right and bottom lie just outside it.
struct EdgeRect {
    int left;
    int top;
    int right;
    int bottom;
};

// Solid fill of the pixels left..right-1, top..bottom-1.
void fillRect(QImage& image, const EdgeRect& rect, const QColor& color);

// The ellipse inscribed in the bounding box: interior in the brush colour,
// a 1-pixel outline in the pen colour, all inside the box.
void ellipse(QImage& image, const EdgeRect& box, const QColor& pen, const QColor& brush);

// The wedge of the ellipse inscribed in the box that runs counter-clockwise (as
// seen on the screen) from the radial through start to the radial through end;
// radials start at the centre of the box. The same radial twice gives the
// whole ellipse. Interior in the brush colour, outline (arc and the two radial
// edges) 1 pixel wide in the pen colour.
void pie(QImage& image, const EdgeRect& box, QPoint start, QPoint end, const QColor& pen, const QColor& brush);

// A 1-pixel line from `from` towards `to`; the end point itself is not drawn.
void line(QImage& image, QPoint from, QPoint to, const QColor& pen);

} // namespace raster
