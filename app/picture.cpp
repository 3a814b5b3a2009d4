/*
 * A widget that paints its image unscaled from the top-left corner and repaints whenever a new
 * image is set; a null image paints nothing.
 */
#include "app/picture.h"

#include <QPainter>

#include <utility>

TImage::TImage(QWidget* parent, const QString& name, const QRect& geometry) : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
}

void TImage::setPicture(QImage picture)
{
    Picture = std::move(picture);
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (Picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), Picture);
}
