/*
 * Holds the image a picture box shows; setting one schedules a repaint, and painting draws it
 * unscaled from the top-left corner.
 */
#include "ui/picture_box.h"

#include "ui/layout_accessibility.h"

#include <QPainter>

#include <utility>

PictureBox::PictureBox(QWidget* parent, const QString& name, const QRect& geometry) : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    LayoutAccessibility::install();
}

void PictureBox::setPicture(QImage picture)
{
    m_picture = std::move(picture);
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    // A null image draws nothing.
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_picture);
}
