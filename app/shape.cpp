#include "app/shape.h"

#include <QPainter>

#include <algorithm>

TShape::TShape(QWidget* parent, const QString& name, const QRect& geometry, Kind kind, const QColor& brushColor,
               const QColor& penColor)
    : QWidget(parent), ShapeKind(kind), Brush(brushColor), Pen(penColor)
{
    setObjectName(name);
    setGeometry(geometry);
}

void TShape::setBrushColor(const QColor& colour)
{
    if (colour == Brush)
        return;
    Brush = colour;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setBrush(Brush);
    QRect area = rect();
    if (ShapeKind == Kind::RoundSquare) {
        // A square of the shorter side, centred, with corners rounded by a quarter of it.
        const int side = std::min(width(), height());
        area = QRect((width() - side) / 2, (height() - side) / 2, side, side);
    }
    if (Pen.isValid()) {
        painter.setPen(QPen(Pen, 1));
        area.adjust(0, 0, -1, -1); // the outline is drawn on the inner edge of the area
    } else {
        painter.setPen(Qt::NoPen);
    }
    if (ShapeKind == Kind::RoundSquare) {
        const qreal radius = area.width() / 4.0;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, 0.5, 0.5), radius, radius);
    } else {
        painter.drawRect(area);
    }
}
