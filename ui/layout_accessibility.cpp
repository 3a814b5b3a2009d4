// The accessible interfaces of the panels, shapes, pictures, the status bar
// and named combo boxes, and the tree a screen reader walks through them.
#include "ui/layout_accessibility.h"

#include "ui/panel.h"
#include "ui/picture_box.h"
#include "ui/shape.h"
#include "ui/status_bar.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

// The widgets a screen reader meets under `widget`, in its children's order;
// one that only draws gives way to those under it.
void collectMet(const QWidget* widget, QList<QWidget*>& met)
{
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Windows of their own (a drop-down list) and a style's focus frame are not children.
        if (!w || w->isWindow() || w->inherits("QFocusFrame"))
            continue;
        if (LayoutAccessibility::onlyDraws(w))
            collectMet(w, met);
        else
            met.append(w);
    }
}

// A widget whose children are those a screen reader meets. Going up, Qt
// gives a control's own parent: a control lifted out of a panel that only
// draws names that panel, which says nothing (no name, the role of a
// filler, what readers pass over) and leads on to the group.
class MetChildren : public QAccessibleWidget {
public:
    MetChildren(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    int childCount() const override { return static_cast<int>(met().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = met();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        auto* w = qobject_cast<QWidget*>(child->object());
        return w ? static_cast<int>(met().indexOf(w)) : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QList<QWidget*> children = met();
        // The last drawn lies on top.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            QAccessibleInterface* found = QAccessible::queryAccessibleInterface(*it);
            if (found && found->isValid() && !found->state().invisible && found->rect().contains(x, y))
                return found;
        }
        return nullptr;
    }

private:
    QList<QWidget*> met() const
    {
        QList<QWidget*> children;
        collectMet(widget(), children);
        return children;
    }
};

// A panel is a group or only draws; which it is may be settled after Qt
// first asks for its interface, so it is read each time.
class PanelInterface final : public MetChildren {
public:
    explicit PanelInterface(Panel* panel) : MetChildren(panel, QAccessible::Grouping) {}

    QAccessible::Role role() const override { return panel()->isGroup() ? QAccessible::Grouping : QAccessible::Client; }

    QString text(QAccessible::Text t) const override
    {
        if (!panel()->isGroup())
            return {};
        if (t == QAccessible::Name)
            return panel()->groupName();
        return MetChildren::text(t);
    }

private:
    const Panel* panel() const { return static_cast<const Panel*>(widget()); }
};

// An indicator, a status named by its state; any other shape only draws.
class ShapeInterface final : public MetChildren {
public:
    explicit ShapeInterface(Shape* shape) : MetChildren(shape, QAccessible::StatusBar) {}

    QAccessible::Role role() const override
    {
        return shape()->isIndicator() ? QAccessible::StatusBar : QAccessible::Client;
    }

    QString text(QAccessible::Text t) const override
    {
        return shape()->isIndicator() ? MetChildren::text(t) : QString();
    }

private:
    const Shape* shape() const { return static_cast<const Shape*>(widget()); }
};

// The banner picture only draws.
class DrawingInterface final : public MetChildren {
public:
    explicit DrawingInterface(QWidget* widget) : MetChildren(widget, QAccessible::Client) {}

    QString text(QAccessible::Text) const override { return {}; }
};

// A combo box known by its name, where Qt on Linux names it by its text (so
// does this one while it has no name); the text stays its value. Its children are Qt's: the drop-down list, then the
// edit field of an editable box.
class NamedComboBox final : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    int childCount() const override { return box()->isEditable() && box()->lineEdit() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (box()->isEditable() && box()->lineEdit()) {
            QAccessibleInterface* edit = child(1);
            if (edit && edit->rect().contains(x, y))
                return edit;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && !box()->accessibleName().isEmpty())
            return box()->accessibleName();
        if (t == QAccessible::Name)
            return box()->currentText();
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

} // namespace

namespace LayoutAccessibility {

bool onlyDraws(const QWidget* widget)
{
    if (const auto* panel = qobject_cast<const Panel*>(widget))
        return !panel->isGroup();
    if (const auto* shape = qobject_cast<const Shape*>(widget))
        return !shape->isIndicator();
    return qobject_cast<const PictureBox*>(widget) != nullptr;
}

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("Panel"))
        return new PanelInterface(static_cast<Panel*>(widget));
    if (className == QLatin1String("Shape"))
        return new ShapeInterface(static_cast<Shape*>(widget));
    if (className == QLatin1String("PictureBox"))
        return new DrawingInterface(widget);
    if (className == QLatin1String("StatusBar"))
        return new MetChildren(widget, QAccessible::StatusBar);
    if (className == QLatin1String("QComboBox"))
        return new NamedComboBox(static_cast<QComboBox*>(widget));
    // A plain widget (a window, a page) may hold something that only draws:
    // the children Qt would give it, with those in place of it.
    if (className == QLatin1String("QWidget"))
        return new MetChildren(widget, widget->isWindow() ? QAccessible::Window : QAccessible::Client);
    return nullptr;
}

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&interfaceFor);
        return true;
    }();
    (void)installed;
}

} // namespace LayoutAccessibility
