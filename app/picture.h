#pragma once
// A picture control: shows an image at its natural size from the top-left
// corner, never stretched; what does not fit is clipped.
#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    TImage(QWidget* parent, const QString& name, const QRect& geometry);

    const QImage& picture() const { return Picture; }
    void setPicture(QImage picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage Picture;
};
