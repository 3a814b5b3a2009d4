#pragma once
// Where every named control of a window lies, as text: one line per widget,
// "widget <objectName> <x> <y> <width> <height> <shown> <fitted>", the
// rectangle in the window's own coordinates, sorted by name; fitted: a label
// the layout made as wide as its text, whose width follows the font's
// rasteriser. Qt's internal parts (named
// "qt_...") and unnamed widgets are left out. Built into the Linux tests and
// into the Windows test driver alike, so the two layouts compare line by line.
#include <QString>

#include <map>

class QWidget;

QString widgetGeometryLines(const QWidget& window);

struct WidgetPlace {
    int x = 0, y = 0, width = 0, height = 0;
    bool shown = false;
    bool fitted = false;
    bool operator==(const WidgetPlace&) const = default;
};
// The lines read back (other lines are skipped).
std::map<QString, WidgetPlace> parseWidgetGeometry(const QString& text);
