/*
 * Turns a window's named child widgets into text lines sorted by name, and reads such lines back
 * into a map keyed by name. widgetGeometryLines records each kept widget's rectangle in window
 * coordinates, whether it is visible to the window, and whether it is a fitted label.
 * parseWidgetGeometry reverses that.
 */
#include "tests/windows/widget_geometry.h"

#include <QLabel>
#include <QStringList>
#include <QWidget>

QString widgetGeometryLines(const QWidget& window)
{
    std::map<QString, WidgetPlace> places;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || widget->isWindow())
            continue;
        const QPoint topLeft = widget->mapTo(&window, QPoint(0, 0));
        // Names are unique in the window; a repeated one keeps its first place.
        const auto* label = qobject_cast<const QLabel*>(widget);
        // Only a label with text, as wide as its size hint, is fitted; other widgets print 0.
        const bool fitted = label && !label->text().isEmpty() && label->width() == label->sizeHint().width();
        places.emplace(name, WidgetPlace {topLeft.x(), topLeft.y(), widget->width(), widget->height(),
                                          widget->isVisibleTo(&window), fitted});
    }
    QString lines;
    // The map walks names in QString order, giving lines such as "widget ok 10 20 80 24 1 0".
    for (const auto& [name, place] : places)
        lines += QStringLiteral("widget %1 %2 %3 %4 %5 %6 %7\n")
                     .arg(name)
                     .arg(place.x)
                     .arg(place.y)
                     .arg(place.width)
                     .arg(place.height)
                     .arg(place.shown ? 1 : 0)
                     .arg(place.fitted ? 1 : 0);
    return lines;
}

std::map<QString, WidgetPlace> parseWidgetGeometry(const QString& text)
{
    std::map<QString, WidgetPlace> places;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        const QStringList fields = line.split(QLatin1Char(' '));
        // A name containing a space splits into extra fields, so its line is skipped.
        if (fields.size() != 8 || fields[0] != QLatin1String("widget"))
            continue;
        // A repeated name overwrites the earlier entry here; unreadable numbers become 0, and only
        // "1" counts as true.
        places[fields[1]] = WidgetPlace {fields[2].toInt(),
                                         fields[3].toInt(),
                                         fields[4].toInt(),
                                         fields[5].toInt(),
                                         fields[6] == QLatin1String("1"),
                                         fields[7] == QLatin1String("1")};
    }
    return places;
}
