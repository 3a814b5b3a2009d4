#include "app/button_keys.h"

#include <QKeyEvent>
#include <QPushButton>

void ButtonKeys::install(QWidget* window)
{
    auto* keys = new ButtonKeys(window);
    for (QPushButton* button : window->findChildren<QPushButton*>())
        button->installEventFilter(keys);
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Modifier combinations keep their own meaning (Enter on the keypad carries one).
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    // Holding the key down clicks once, not once per repeat.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}
