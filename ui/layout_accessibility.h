#pragma once
// How a screen reader meets the widgets the window is drawn with. A group
// panel is a group named by its title strip's caption; an indicator is a
// status whose name tells its state; the status bar is a status bar. What
// only draws (title strips, bevelled frames without a title, the panels that
// only hold a row, lines, separators, the banner picture) is not met: its
// controls take its place, in order, among its parent's. A combo box given a
// name is known by it rather than by the text it holds.
class QAccessibleInterface;
class QObject;
class QString;
class QWidget;

namespace LayoutAccessibility {
// Whether a screen reader passes over `widget`, meeting its controls instead.
bool onlyDraws(const QWidget* widget);
// The accessibility factory for these widgets (installed once, by the first of them).
QAccessibleInterface* interfaceFor(const QString& className, QObject* object);
void install();
} // namespace LayoutAccessibility
