#pragma once
// An off-screen bitmap the gauge composes its picture in. Always 32-bit RGB.
#include <QImage>

class TBltBitmap {
public:
    TBltBitmap() = default;

    int Width() const { return Image_.width(); }
    int Height() const { return Image_.height(); }

    // A new size; the content is black.
    void SetSize(int width, int height);

    // Takes the width and height of source and fills the whole bitmap with the
    // window-frame colour.
    void MakeLike(const TBltBitmap& source);

    // Every pixel black.
    void Blacken();

    // Combines source into this bitmap with bitwise XOR, pixel by pixel from
    // (0, 0), over the area the two bitmaps share.
    void CombineXor(const TBltBitmap& source);

    QImage& Image() { return Image_; }
    const QImage& Image() const { return Image_; }

private:
    QImage Image_;
};
