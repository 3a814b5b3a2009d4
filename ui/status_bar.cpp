#include "ui/status_bar.h"

#include "core/exception.h"

#include <QApplication>

#include <string>

StatusBar::StatusBar(QWidget* parent, const QString& name, const QRect& geometry) : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    // The window around it is black; the bar keeps the system's own colours
    // (set role by role, so that they count as the bar's own).
    const QPalette system = QApplication::palette();
    QPalette pal = palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Light, QPalette::Dark,
                                           QPalette::Mid, QPalette::Shadow})
        pal.setColor(role, system.color(role));
    setPalette(pal);
    setAutoFillBackground(true);
}

QLabel* StatusBar::addPanel(int width, Bevel bevel, const QString& text)
{
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("%1Panel%2").arg(objectName()).arg(m_panels.size()));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setIndent(2);
    label->setFrameStyle(bevel == Bevel::Lowered ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    label->setLineWidth(1);
    label->setGeometry(m_nextLeft, 0, width, height());
    label->setText(text);
    m_nextLeft += width;
    m_panels.push_back(label);
    return label;
}

QLabel* StatusBar::panel(int index) const
{
    if (index < 0 || index >= panelCount())
        throw InvalidOperationError("List index out of bounds (" + std::to_string(index) + ")");
    return m_panels[static_cast<std::size_t>(index)];
}
