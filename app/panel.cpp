/*
 * A panel widget with a solid background colour, an optional sunken one-pixel frame and an
 * optional caption centred on one line. setCaption repaints only when the text actually changes.
 */
#include "app/panel.h"

#include <QPainter>

TPanel::TPanel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& colour, Bevel bevel)
    : QFrame(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
    if (bevel == Bevel::Lowered) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

void TPanel::setCaption(const QString& caption)
{
    if (caption == Caption)
        return;
    Caption = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent* event)
{
    // The frame is painted first, so the caption is drawn over it.
    QFrame::paintEvent(event);
    if (Caption.isEmpty())
        return;
    // Centred on the whole inner area, even where a parent clips it away.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, Caption);
}
