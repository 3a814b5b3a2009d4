#pragma once
// A filled shape drawn with a pen and a brush: the window's indicators,
// the amber lines under the title strips and the counter separators.
#include <QColor>
#include <QWidget>

class TShape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundSquare };

    // penColor invalid = no outline.
    TShape(QWidget* parent, const QString& name, const QRect& geometry, Kind kind, const QColor& brushColor,
           const QColor& penColor);

    Kind kind() const { return ShapeKind; }
    QColor brushColor() const { return Brush; }
    QColor penColor() const { return Pen; }
    void setBrushColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind ShapeKind;
    QColor Brush;
    QColor Pen;
};
