#pragma once
// A picture box: shows an image at its natural size from the top-left
// corner, never stretched; what does not fit is clipped.
#include <QImage>
#include <QWidget>

class PictureBox : public QWidget {
    Q_OBJECT
public:
    PictureBox(QWidget* parent, const QString& name, const QRect& geometry);

    const QImage& picture() const { return m_picture; }
    void setPicture(QImage picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};
