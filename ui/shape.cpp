#include "ui/shape.h"

#include "ui/layout_accessibility.h"

#include <QPainter>

#include <algorithm>

Shape::Shape(QWidget* parent, const QString& name, const QRect& geometry, Kind kind, const QColor& brushColor,
             const QColor& penColor)
    : QWidget(parent), m_kind(kind), m_brush(brushColor), m_pen(penColor)
{
    setObjectName(name);
    setGeometry(geometry);
    LayoutAccessibility::install();
}

void Shape::setBrushColor(const QColor& colour)
{
    if (colour == m_brush)
        return;
    m_brush = colour;
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A rectangle outlined in its own fill colour is one solid area: filled
    // whole, it covers every device pixel of the widget at any scale factor.
    // Drawn as an outline inside the area, a one-pixel line's outline falls
    // between device pixels at 1.5 and is not drawn at all.
    if (m_kind == Kind::Rectangle && (!m_pen.isValid() || m_pen == m_brush)) {
        painter.fillRect(rect(), m_brush);
        return;
    }
    painter.setBrush(m_brush);
    QRect area = rect();
    if (m_kind == Kind::RoundSquare) {
        // A square of the shorter side, centred, with corners rounded by a quarter of it.
        const int side = std::min(width(), height());
        area = QRect((width() - side) / 2, (height() - side) / 2, side, side);
    }
    if (m_pen.isValid()) {
        painter.setPen(QPen(m_pen, 1));
        area.adjust(0, 0, -1, -1); // the outline is drawn on the inner edge of the area
    } else {
        painter.setPen(Qt::NoPen);
    }
    if (m_kind == Kind::RoundSquare) {
        const qreal radius = area.width() / 4.0;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, 0.5, 0.5), radius, radius);
    } else {
        painter.drawRect(area);
    }
}
