#pragma once
// A panel: a filled rectangle that holds other controls, with an optional
// 1-pixel lowered bevel and a caption centred inside it.
#include <QFrame>
#include <QString>

class Panel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Lowered };

    Panel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& colour, Bevel bevel);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    bool m_lowered = false;
};
