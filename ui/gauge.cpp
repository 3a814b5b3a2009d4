#include "ui/gauge.h"

#include "core/exception.h"
#include "ui/gauge_accessibility.h"
#include "ui/gauge_arithmetic.h"
#include "ui/gauge_picture.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

#include <cstdint>
#include <string>

namespace {

InvalidOperationError rangeError(std::int64_t low, std::int64_t high)
{
    return InvalidOperationError("Value must be between " + std::to_string(low) + " and " + std::to_string(high));
}

} // namespace

Gauge::Gauge(QWidget* parent) : QWidget(parent)
{
    // Every pixel of the area is painted: the parent need not paint under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
    GaugeAccessibility::install();
}

void Gauge::setKind(GaugeKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    repaintNow();
}

void Gauge::setMinValue(int value)
{
    if (value == m_minValue)
        return;
    if (value > m_maxValue && !m_loading)
        throw rangeError(-2147483647, std::int64_t {m_maxValue} - 1);
    m_minValue = value;
    if (m_progress < value)
        m_progress = value;
    repaintNow();
}

void Gauge::setMaxValue(int value)
{
    if (value == m_maxValue)
        return;
    if (value < m_minValue && !m_loading)
        throw rangeError(std::int64_t {m_minValue} + 1, 2147483647);
    m_maxValue = value;
    if (m_progress > value)
        m_progress = value;
    repaintNow();
}

void Gauge::setProgress(int value)
{
    const int before = percentage();
    int clamped = value;
    if (value < m_minValue)
        clamped = m_minValue;
    else if (value > m_maxValue)
        clamped = m_maxValue;
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, m_progress);
        QAccessible::updateAccessibility(&changed);
    }
    // A caller may set the value once per record of a long transfer: the
    // picture changes only with the whole percentage.
    if (percentage() != before)
        repaintNow();
}

void Gauge::setShowText(bool show)
{
    if (show == m_showText)
        return;
    m_showText = show;
    repaintNow();
}

void Gauge::setBorder(GaugeBorder border)
{
    if (border == m_border)
        return;
    m_border = border;
    repaintNow();
}

void Gauge::setForeColor(const QColor& color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    repaintNow();
}

void Gauge::setBackColor(const QColor& color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    repaintNow();
}

QColor Gauge::color() const
{
    return m_color.isValid() ? m_color : palette().color(backgroundRole());
}

void Gauge::setColor(const QColor& color)
{
    const bool changed = color != this->color();
    m_color = color;
    if (changed)
        repaintNow();
}

int Gauge::percentage() const
{
    return gaugePercentage(m_progress, m_minValue, m_maxValue);
}

QImage Gauge::picture() const
{
    GaugeAppearance look;
    look.width = width();
    look.height = height();
    look.kind = m_kind;
    look.border = m_border;
    look.showText = m_showText;
    look.percentage = percentage();
    look.foreColor = m_foreColor;
    look.backColor = m_backColor;
    look.color = color();
    look.font = font();
    return composeGaugePicture(look);
}

void Gauge::paintEvent(QPaintEvent* /*event*/)
{
    ++m_paintCount;
    QPainter painter(this);
    painter.drawImage(0, 0, picture());
}

void Gauge::changeEvent(QEvent* event)
{
    // A new font or background changes the picture; it is drawn with the next paint.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void Gauge::repaintNow()
{
    // On screen the paint happens before repaint() returns. A control that
    // cannot paint now (hidden, or its window not yet exposed) is painted in
    // full when it appears; the paint asked for here is counted all the same,
    // so the count says how often the setters repainted.
    const int before = m_paintCount;
    repaint();
    if (m_paintCount == before)
        ++m_paintCount;
}
