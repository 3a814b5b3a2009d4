#pragma once
// The progress gauge: shows where a value stands within a range, as a
// percentage, as text only, a horizontal or vertical bar, a pie or a needle on
// a half dial. Each picture is composed off-screen and copied in one step.
#include <QColor>
#include <QImage>
#include <QWidget>

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
enum TBorderStyle { bsNone, bsSingle };

class TGauge : public QWidget {
    Q_OBJECT

public:
    // 100 x 100, a horizontal bar over the range 0 ... 100 at 0, text shown,
    // single border, black on white.
    explicit TGauge(QWidget* parent = nullptr);

    TGaugeKind Kind() const { return Kind_; }
    void SetKind(TGaugeKind kind);

    int MinValue() const { return MinValue_; }
    // Raises EInvalidOperation when value > MaxValue (unless loading).
    void SetMinValue(int value);

    int MaxValue() const { return MaxValue_; }
    // Raises EInvalidOperation when value < MinValue (unless loading).
    void SetMaxValue(int value);

    int Progress() const { return Progress_; }
    // Clamped into MinValue ... MaxValue; never raises. Repaints only when the
    // percentage changes.
    void SetProgress(int value);

    bool ShowText() const { return ShowText_; }
    void SetShowText(bool show);

    TBorderStyle BorderStyle() const { return BorderStyle_; }
    void SetBorderStyle(TBorderStyle style);

    QColor ForeColor() const { return ForeColor_; }
    void SetForeColor(const QColor& color);

    QColor BackColor() const { return BackColor_; }
    void SetBackColor(const QColor& color);

    // The area around the pie and the needle's dial; follows the parent's
    // background until set.
    QColor Color() const;
    void SetColor(const QColor& color);

    int Percentage() const;

    // The picture a paint copies to the screen, composed from the properties.
    QImage Picture() const;

    // How many times the control has painted; a repaint the setters ask for
    // while the control cannot be painted (hidden, not yet on screen) counts too.
    int PaintCount() const { return PaintCount_; }

    // While loading from a stored description the range checks are off.
    void SetLoading(bool loading) { Loading_ = loading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RepaintNow();

    TGaugeKind Kind_ = gkHorizontalBar;
    int MinValue_ = 0;
    int MaxValue_ = 100;
    int Progress_ = 0;
    bool ShowText_ = true;
    TBorderStyle BorderStyle_ = bsSingle;
    QColor ForeColor_{0, 0, 0};
    QColor BackColor_{255, 255, 255};
    QColor Color_; // invalid: follow the parent's background
    bool Loading_ = false;
    int PaintCount_ = 0;
};
