#pragma once
// Keys for the window's push buttons: a focused button acts on Return and
// Enter as it does on Space. Outside a dialog Qt leaves Return and Enter to
// the default button, which a plain window does not have.
#include <QObject>

class QWidget;

class ButtonKeys : public QObject {
public:
    // Watches every push button under `window` (owned by the window).
    static void install(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ButtonKeys(QObject* owner) : QObject(owner) {}
};
