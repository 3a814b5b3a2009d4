// The window's buttons act on Space, Return and Enter alike while they have
// the focus, the hidden close button included.
#include "app/message_boxes.h"
#include "tests/app/window/shown_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>

namespace {

class ButtonKeysTest : public ShownWindow {
protected:
    void SetUp() override
    {
        ShownWindow::SetUp();
        // A button whose action shows a box gets it answered.
        MessageBoxes::setAnswerer([](QMessageBox& box) { box.buttons().front()->click(); });
    }
    void TearDown() override
    {
        MessageBoxes::setAnswerer(nullptr);
        MessageBoxes::clearShownBoxes();
    }

    void Activate()
    {
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get(), 5000));
    }
};

TEST_F(ButtonKeysTest, EveryButtonActsOnSpaceReturnAndEnter)
{
    const MainWindowControls& c = Window->controls();
    // The actions stay harmless: a port that does not exist, an address that is
    // refused before any connection, no link for the board commands.
    c.serialPortBox->setEditText(QStringLiteral("/dev/ktr06-no-such-device"));
    c.addressBox->setEditText(QStringLiteral("999.1.1.1"));
    const struct {
        const char* name;
        QPushButton* button;
    } buttons[] = {
        {"open serial", c.openSerialButton},
        {"connect", c.connectButton},
        {"probe", c.probeButton},
        {"bank 1 update", c.bank1UpdateButton},
        {"bank 2 update", c.bank2UpdateButton},
        {"close (hidden)", c.closeButton},
    };
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier},
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Enter (keypad)", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const auto& b : buttons) {
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(b.name) + " / " + k.name);
            Activate();
            b.button->setEnabled(true);
            b.button->setFocus();
            ASSERT_TRUE(b.button->hasFocus());
            QSignalSpy clicks(b.button, &QAbstractButton::clicked);
            QTest::keyClick(b.button, k.key, k.modifiers);
            EXPECT_EQ(clicks.count(), 1);
            if (b.button == c.closeButton) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 3000));
            }
        }
    }
}

TEST_F(ButtonKeysTest, ModifiedReturnAndAutoRepeatDoNotClick)
{
    Activate();
    QPushButton* button = Window->controls().probeButton;
    button->setEnabled(true);
    button->setFocus();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(button, Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
    // A key held down: one click for the press, none for the repeats.
    QTest::keyPress(button, Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(button, &repeat);
    QApplication::sendEvent(button, &repeat);
    QTest::keyRelease(button, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
