#include "ui/panel.h"

#include "ui/layout_accessibility.h"

#include <QPainter>

Panel::Panel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& colour, Bevel bevel)
    : QFrame(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
    // The bevel is drawn here, not by the frame: see paintEvent.
    setFrameStyle(QFrame::NoFrame);
    m_lowered = bevel == Bevel::Lowered;
    if (m_lowered)
        setContentsMargins(1, 1, 1, 1);
    LayoutAccessibility::install();
}

void Panel::setGroupTitle(const Panel* titleStrip)
{
    m_group = true;
    m_titleStrip = titleStrip;
}

QString Panel::groupName() const
{
    return m_titleStrip ? m_titleStrip->caption() : accessibleName();
}

void Panel::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_lowered) {
        // A lowered bevel one pixel wide: dark along the top and left, light
        // along the bottom and right, as the system draws a sunken panel. Drawn
        // as filled pixels, not as lines: at 1.5 a line falls between device
        // pixels and half of it shows only where no child covers it (a stub
        // beside the Banco 2 body).
        QPainter painter(this);
        const int w = width(), h = height();
        painter.fillRect(QRect(0, 0, w - 1, 1), palette().dark());
        painter.fillRect(QRect(0, 0, 1, h - 1), palette().dark());
        painter.fillRect(QRect(0, h - 1, w, 1), palette().light());
        painter.fillRect(QRect(w - 1, 0, 1, h - 1), palette().light());
    }
    if (m_caption.isEmpty())
        return;
    // Centred on the whole inner area, even where a parent clips it away.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}
