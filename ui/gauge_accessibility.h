#pragma once
// How a screen reader sees the gauge: a progress bar with its value and range.
class QObject;
class QAccessibleInterface;
class QString;

namespace GaugeAccessibility {
// The accessibility factory for gauges (installed once, by the first gauge).
QAccessibleInterface* interfaceFor(const QString& className, QObject* object);
void install();
} // namespace GaugeAccessibility
