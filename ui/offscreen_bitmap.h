#pragma once
// An off-screen bitmap the gauge composes its picture in: layers are drawn
// into bitmaps of their own and combined pixel by pixel with XOR. Always 32-bit RGB.
#include <QImage>

class OffscreenBitmap {
public:
    OffscreenBitmap() = default;

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // A new size; the content is black.
    void setSize(int width, int height);

    // Takes the width and height of source and fills the whole bitmap with the
    // window-frame colour.
    void makeLike(const OffscreenBitmap& source);

    // Every pixel black.
    void blacken();

    // Combines source into this bitmap with bitwise XOR, pixel by pixel from
    // (0, 0), over the area the two bitmaps share.
    void combineXor(const OffscreenBitmap& source);

    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

private:
    QImage m_image;
};
