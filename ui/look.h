#pragma once
// The window's own colours and the fonts that stand in for the classic ones.
#include <QColor>
#include <QFont>
#include <QString>

namespace look {

inline QColor amberAccent()
{
    return QColor(0xE4, 0xAD, 0x47);
}
inline QColor stripGrey()
{
    return QColor(0x4F, 0x4F, 0x4F);
}
inline QColor separatorGrey()
{
    return QColor(0x40, 0x40, 0x40);
}
inline QColor silver()
{
    return QColor(0xC0, 0xC0, 0xC0);
}

// The families the window draws with, one file per system
// (look_<system>.cpp): Windows has Arial, Arial Black, Verdana and Times New
// Roman; a Linux desktop has metric-compatible families in their places, so
// every text takes the same room on both. Sizes are pixel sizes.
extern const char* const sansFamily;  // Arial, Arial Black (bold)
extern const char* const wideFamily;  // Verdana
extern const char* const serifFamily; // Times New Roman

inline QFont font(const QString& family, int pixelSize, bool bold = false)
{
    QFont result(family);
    result.setPixelSize(pixelSize);
    result.setBold(bold);
    return result;
}

} // namespace look
