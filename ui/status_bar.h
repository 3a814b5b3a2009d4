#pragma once
// The window's status bar: a strip in the system's face colour holding
// panels of fixed width, each showing one line of text.
#include <QLabel>
#include <QWidget>

#include <vector>

// A panel shows one line; a text longer than the panel ends in "…" where it is
// cut, while text() keeps it whole.
class StatusPanel : public QLabel {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent);
    // The text as the panel draws it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    enum class Bevel { None, Lowered };

    StatusBar(QWidget* parent, const QString& name, const QRect& geometry);

    // Appends a panel to the right of the existing ones.
    QLabel* addPanel(int width, Bevel bevel, const QString& text);

    int panelCount() const { return static_cast<int>(m_panels.size()); }
    // Raises InvalidOperationError for an index outside 0 .. panelCount() - 1.
    QLabel* panel(int index) const;

private:
    std::vector<QLabel*> m_panels;
    int m_nextLeft = 0;
};
