#pragma once
// The window's own colours and the fonts that stand in for the classic ones.
#include <QColor>
#include <QFont>
#include <QString>

namespace look {

inline QColor amberAccent() { return QColor(0xE4, 0xAD, 0x47); }
inline QColor stripGrey() { return QColor(0x4F, 0x4F, 0x4F); }
inline QColor separatorGrey() { return QColor(0x40, 0x40, 0x40); }
inline QColor silver() { return QColor(0xC0, 0xC0, 0xC0); }

// Arial, Arial Black, Verdana and Times New Roman are not on a Linux desktop;
// these metric-compatible families take their places. Sizes are pixel sizes.
inline const char* const sansFamily = "Liberation Sans";  // Arial, Arial Black (bold)
inline const char* const wideFamily = "DejaVu Sans";      // Verdana
inline const char* const serifFamily = "Liberation Serif"; // Times New Roman

inline QFont font(const QString& family, int pixelSize, bool bold = false)
{
    QFont result(family);
    result.setPixelSize(pixelSize);
    result.setBold(bold);
    return result;
}

} // namespace look
