#include "ui/gauge.h"

#include "core/exception.h"
#include "ui/gauge_arithmetic.h"
#include "ui/gauge_picture.h"

#include <QEvent>
#include <QPainter>

#include <cstdint>
#include <string>

namespace {

EInvalidOperation RangeError(std::int64_t low, std::int64_t high)
{
    return EInvalidOperation("Value must be between " + std::to_string(low) + " and "
        + std::to_string(high));
}

} // namespace

TGauge::TGauge(QWidget* parent) : QWidget(parent)
{
    // Every pixel of the area is painted: the parent need not paint under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

void TGauge::SetKind(TGaugeKind kind)
{
    if (kind == Kind_)
        return;
    Kind_ = kind;
    RepaintNow();
}

void TGauge::SetMinValue(int value)
{
    if (value == MinValue_)
        return;
    if (value > MaxValue_ && !Loading_)
        throw RangeError(-2147483647, std::int64_t{MaxValue_} - 1);
    MinValue_ = value;
    if (Progress_ < value)
        Progress_ = value;
    RepaintNow();
}

void TGauge::SetMaxValue(int value)
{
    if (value == MaxValue_)
        return;
    if (value < MinValue_ && !Loading_)
        throw RangeError(std::int64_t{MinValue_} + 1, 2147483647);
    MaxValue_ = value;
    if (Progress_ > value)
        Progress_ = value;
    RepaintNow();
}

void TGauge::SetProgress(int value)
{
    const int before = Percentage();
    int clamped = value;
    if (value < MinValue_)
        clamped = MinValue_;
    else if (value > MaxValue_)
        clamped = MaxValue_;
    if (clamped == Progress_)
        return;
    Progress_ = clamped;
    // A caller may set the value once per record of a long transfer: the
    // picture changes only with the whole percentage.
    if (Percentage() != before)
        RepaintNow();
}

void TGauge::SetShowText(bool show)
{
    if (show == ShowText_)
        return;
    ShowText_ = show;
    RepaintNow();
}

void TGauge::SetBorderStyle(TBorderStyle style)
{
    if (style == BorderStyle_)
        return;
    BorderStyle_ = style;
    RepaintNow();
}

void TGauge::SetForeColor(const QColor& color)
{
    if (color == ForeColor_)
        return;
    ForeColor_ = color;
    RepaintNow();
}

void TGauge::SetBackColor(const QColor& color)
{
    if (color == BackColor_)
        return;
    BackColor_ = color;
    RepaintNow();
}

QColor TGauge::Color() const
{
    return Color_.isValid() ? Color_ : palette().color(backgroundRole());
}

void TGauge::SetColor(const QColor& color)
{
    const bool changed = color != Color();
    Color_ = color;
    if (changed)
        RepaintNow();
}

int TGauge::Percentage() const
{
    return GaugePercentage(Progress_, MinValue_, MaxValue_);
}

QImage TGauge::Picture() const
{
    TGaugeAppearance look;
    look.Width = width();
    look.Height = height();
    look.Kind = Kind_;
    look.BorderStyle = BorderStyle_;
    look.ShowText = ShowText_;
    look.Percentage = Percentage();
    look.ForeColor = ForeColor_;
    look.BackColor = BackColor_;
    look.Color = Color();
    look.Font = font();
    return ComposeGaugePicture(look);
}

void TGauge::paintEvent(QPaintEvent* /*event*/)
{
    ++PaintCount_;
    QPainter painter(this);
    painter.drawImage(0, 0, Picture());
}

void TGauge::changeEvent(QEvent* event)
{
    // A new font or background changes the picture; it is drawn with the next paint.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void TGauge::RepaintNow()
{
    // On screen the paint happens before repaint() returns. A control that
    // cannot paint now (hidden, or its window not yet exposed) is painted in
    // full when it appears; the paint asked for here is counted all the same,
    // so the count says how often the setters repainted.
    const int before = PaintCount_;
    repaint();
    if (PaintCount_ == before)
        ++PaintCount_;
}
