#include "ui/offscreen_bitmap.h"

#include <QColor>

#include <algorithm>

namespace {
// The system's default window-frame colour. Nothing shows it: the gauge
// blackens each bitmap right after makeLike.
const QColor kWindowFrameColor(0, 0, 0);
} // namespace

void OffscreenBitmap::setSize(int width, int height)
{
    m_image = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    blacken();
}

void OffscreenBitmap::makeLike(const OffscreenBitmap& source)
{
    m_image = QImage(source.width(), source.height(), QImage::Format_RGB32);
    m_image.fill(kWindowFrameColor);
}

void OffscreenBitmap::blacken()
{
    m_image.fill(QColor(0, 0, 0));
}

void OffscreenBitmap::combineXor(const OffscreenBitmap& source)
{
    const int columns = std::min(width(), source.width());
    const int rows = std::min(height(), source.height());
    for (int y = 0; y < rows; ++y) {
        QRgb* target = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        const QRgb* from = reinterpret_cast<const QRgb*>(source.m_image.constScanLine(y));
        // RGB32 keeps its unused top byte at 0xFF; only the colour bits combine.
        for (int x = 0; x < columns; ++x)
            target[x] = 0xFF000000u | ((target[x] ^ from[x]) & 0x00FFFFFFu);
    }
}
