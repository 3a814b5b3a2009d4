#pragma once
// The progress gauge: shows where a value stands within a range, as a
// percentage, as text only, a horizontal or vertical bar, a pie or a needle on
// a half dial. Each picture is composed off-screen and copied in one step.
#include <QColor>
#include <QImage>
#include <QWidget>

enum class GaugeKind { Text, HorizontalBar, VerticalBar, Pie, Needle };
enum class GaugeBorder { None, Single };

class Gauge : public QWidget {
    Q_OBJECT

public:
    // 100 x 100, a horizontal bar over the range 0 ... 100 at 0, text shown,
    // single border, black on white.
    explicit Gauge(QWidget* parent = nullptr);

    GaugeKind kind() const { return m_kind; }
    void setKind(GaugeKind kind);

    int minValue() const { return m_minValue; }
    // Raises InvalidOperationError when value > maxValue() (unless loading).
    void setMinValue(int value);

    int maxValue() const { return m_maxValue; }
    // Raises InvalidOperationError when value < minValue() (unless loading).
    void setMaxValue(int value);

    int progress() const { return m_progress; }
    // Clamped into minValue() ... maxValue(); never raises. Repaints only when
    // the percentage changes.
    void setProgress(int value);

    bool showText() const { return m_showText; }
    void setShowText(bool show);

    GaugeBorder border() const { return m_border; }
    void setBorder(GaugeBorder border);

    QColor foreColor() const { return m_foreColor; }
    void setForeColor(const QColor& color);

    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor& color);

    // The area around the pie and the needle's dial; follows the parent's
    // background until set.
    QColor color() const;
    void setColor(const QColor& color);

    int percentage() const;

    // The picture a paint copies to the screen, composed from the properties.
    QImage picture() const;

    // How many times the control has painted; a repaint the setters ask for
    // while the control cannot be painted (hidden, not yet on screen) counts too.
    int paintCount() const { return m_paintCount; }

    // While loading from a stored description the range checks are off.
    void setLoading(bool loading) { m_loading = loading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void repaintNow();

    GaugeKind m_kind = GaugeKind::HorizontalBar;
    int m_minValue = 0;
    int m_maxValue = 100;
    int m_progress = 0;
    bool m_showText = true;
    GaugeBorder m_border = GaugeBorder::Single;
    QColor m_foreColor {0, 0, 0};
    QColor m_backColor {255, 255, 255};
    QColor m_color; // invalid: follow the parent's background
    bool m_loading = false;
    int m_paintCount = 0;
};
