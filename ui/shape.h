#pragma once
// A filled shape drawn with a pen and a brush: the window's indicators,
// the amber lines under the title strips and the counter separators.
#include <QColor>
#include <QWidget>

class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundSquare };

    // penColor invalid = no outline.
    Shape(QWidget* parent, const QString& name, const QRect& geometry, Kind kind, const QColor& brushColor,
          const QColor& penColor);

    Kind kind() const { return m_kind; }
    QColor brushColor() const { return m_brush; }
    QColor penColor() const { return m_pen; }
    void setBrushColor(const QColor& colour);

    // An indicator tells a state by its colour: a screen reader meets it as a
    // status whose name says that state (the owner keeps the name current).
    // Any other shape only draws, and a screen reader does not meet it.
    void setIndicator(bool indicator) { m_indicator = indicator; }
    bool isIndicator() const { return m_indicator; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    QColor m_brush;
    QColor m_pen;
    bool m_indicator = false;
};
