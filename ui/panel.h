#pragma once
// A panel: a filled rectangle that holds other controls, with an optional
// 1-pixel lowered bevel and a caption centred inside it.
#include <QFrame>
#include <QPointer>
#include <QString>

class Panel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Lowered };

    Panel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& colour, Bevel bevel);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // A group of controls, known to a screen reader by its title strip's
    // caption. A panel that is no group only draws: a screen reader does not
    // meet it, but its controls in its place.
    void setGroupTitle(const Panel* titleStrip);
    bool isGroup() const { return m_group; }
    QString groupName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    bool m_lowered = false;
    bool m_group = false;
    QPointer<const Panel> m_titleStrip;
};
