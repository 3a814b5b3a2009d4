/*
 * Builds the status bar and its panels: addPanel lines fixed-width labels up left to right, each
 * starting at the running edge m_nextLeft and kept in m_panels by index, and panel() hands one
 * back after a bounds check. A StatusPanel paints its own text, cut to fit, while its stored text
 * stays whole.
 */
#include "ui/status_bar.h"

#include "core/exception.h"
#include "ui/layout_accessibility.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <string>

StatusBar::StatusBar(QWidget* parent, const QString& name, const QRect& geometry) : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    // The window around it is black; the bar keeps the system's own colours
    // (set role by role, so that they count as the bar's own).
    const QPalette system = QApplication::palette();
    QPalette pal = palette();
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::WindowText, QPalette::Light, QPalette::Dark, QPalette::Mid, QPalette::Shadow})
        pal.setColor(role, system.color(role));
    setPalette(pal);
    setAutoFillBackground(true);
    LayoutAccessibility::install();
}

StatusPanel::StatusPanel(QWidget* parent) : QLabel(parent) {}

QString StatusPanel::shownText() const
{
    // The room matches the rectangle paintEvent draws into, the content width less the indent on
    // both sides. For example, a sunken panel 100 wide has 98 inside its frame, and an indent of 2
    // leaves 94.
    const int room = contentsRect().width() - 2 * std::max(indent(), 0);
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(room, 0));
}

// The label's own text, cut with "…" where the panel ends; text() stays whole.
void StatusPanel::paintEvent(QPaintEvent* event)
{
    // Only QFrame's painting runs, which draws the bevel, so QLabel never paints the whole text
    // underneath the cut one.
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect room = contentsRect();
    room.adjust(std::max(indent(), 0), 0, -std::max(indent(), 0), 0);
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

QLabel* StatusBar::addPanel(int width, Bevel bevel, const QString& text)
{
    auto* label = new StatusPanel(this);
    // The number is the panel count before this one is added, so names run Panel0, Panel1 and so
    // on after the bar's name.
    label->setObjectName(QStringLiteral("%1Panel%2").arg(objectName()).arg(m_panels.size()));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setIndent(2);
    label->setFrameStyle(bevel == Bevel::Lowered ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    label->setLineWidth(1);
    // Each panel fills the bar's height; widths are not checked against the bar, so a panel past
    // its right edge is clipped.
    label->setGeometry(m_nextLeft, 0, width, height());
    label->setText(text);
    m_nextLeft += width;
    m_panels.push_back(label);
    return label;
}

QLabel* StatusBar::panel(int index) const
{
    if (index < 0 || index >= panelCount())
        throw InvalidOperationError("List index out of bounds (" + std::to_string(index) + ")");
    return m_panels[static_cast<std::size_t>(index)];
}
