#include "ui/blt_bitmap.h"

#include <QColor>

#include <algorithm>

namespace {
// The system's default window-frame colour. Nothing shows it: the gauge
// blackens each bitmap right after MakeLike.
const QColor kWindowFrameColor(0, 0, 0);
}

void TBltBitmap::SetSize(int width, int height)
{
    Image_ = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    Blacken();
}

void TBltBitmap::MakeLike(const TBltBitmap& source)
{
    Image_ = QImage(source.Width(), source.Height(), QImage::Format_RGB32);
    Image_.fill(kWindowFrameColor);
}

void TBltBitmap::Blacken()
{
    Image_.fill(QColor(0, 0, 0));
}

void TBltBitmap::CombineXor(const TBltBitmap& source)
{
    const int width = std::min(Width(), source.Width());
    const int height = std::min(Height(), source.Height());
    for (int y = 0; y < height; ++y) {
        QRgb* target = reinterpret_cast<QRgb*>(Image_.scanLine(y));
        const QRgb* from = reinterpret_cast<const QRgb*>(source.Image_.constScanLine(y));
        // RGB32 keeps its unused top byte at 0xFF; only the colour bits combine.
        for (int x = 0; x < width; ++x)
            target[x] = 0xFF000000u | ((target[x] ^ from[x]) & 0x00FFFFFFu);
    }
}
