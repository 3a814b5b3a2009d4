#pragma once
// The window's own colours and the fonts that stand in for the classic ones.
#include <QColor>
#include <QFont>
#include <QString>

namespace look {

inline QColor AmberAccent() { return QColor(0xE4, 0xAD, 0x47); }
inline QColor StripGrey() { return QColor(0x4F, 0x4F, 0x4F); }
inline QColor SeparatorGrey() { return QColor(0x40, 0x40, 0x40); }
inline QColor Silver() { return QColor(0xC0, 0xC0, 0xC0); }

// Arial, Arial Black, Verdana and Times New Roman are not on a Linux desktop;
// these metric-compatible families take their places. Sizes are pixel sizes.
inline const char* const SansFamily = "Liberation Sans";  // Arial, Arial Black (bold)
inline const char* const WideFamily = "DejaVu Sans";      // Verdana
inline const char* const SerifFamily = "Liberation Serif"; // Times New Roman

inline QFont Font(const QString& family, int pixelSize, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace look
