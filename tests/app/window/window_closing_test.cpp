// Closing the window: every close request ends the program.
#include "tests/app/window/shown_window.h"

#include <QApplication>
#include <QTimer>

#include <set>

namespace {

// Counts the close requests the window receives.
class CloseCounter : public QObject {
public:
    int Closes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        Closes += event->type() == QEvent::Close;
        return false;
    }
};

void Activate(QWidget& window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
}

} // namespace

TEST_F(ShownWindow, AltCClosesTheWindowThroughTheHiddenCloseButton)
{
    CloseCounter counter;
    Window->installEventFilter(&counter);
    Activate(*Window);
    ASSERT_TRUE(Window->controls().closeButton->visibleRegion().isEmpty());

    QTest::keyClick(Window.get(), Qt::Key_C, Qt::AltModifier);
    // A mnemonic presses the button visibly first; the click follows shortly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 3000));
    EXPECT_EQ(counter.Closes, 1);
}

TEST_F(ShownWindow, OtherKeysDoNotClose)
{
    Activate(*Window);
    QTest::keyClick(Window.get(), Qt::Key_C);
    QTest::keyClick(Window.get(), Qt::Key_X, Qt::AltModifier);
    QTest::qWait(400); // longer than a mnemonic's delayed click
    EXPECT_TRUE(Window->isVisible());
}

// Nobody sees the close button: the Tab key never puts the focus there,
// where Enter or Space would close the window unseen. Given the focus all
// the same, a key press asks the window to close.
TEST_F(ShownWindow, TheTabKeyNeverReachesTheHiddenCloseButton)
{
    EXPECT_FALSE(Window->controls().closeButton->focusPolicy() & Qt::TabFocus);
    Activate(*Window);
    QWidget* start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int steps = 0; steps < 30; ++steps) {
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            ASSERT_NE(QApplication::focusWidget(), Window->controls().closeButton) << steps + 1 << " presses";
        }
    }

    Window->controls().closeButton->setFocus();
    QTest::keyClick(Window->controls().closeButton, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->isVisible(); }, 3000));
}

TEST_F(ShownWindow, ClosingTheWindowEndsTheMessageLoop)
{
    // As in the program: the message loop runs until the window has closed.
    bool timedOut = false;
    QTimer::singleShot(0, Window.get(), [this] {
        Activate(*Window);
        QTest::keyClick(Window.get(), Qt::Key_C, Qt::AltModifier);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::quit();
    });
    guard.start(10000);
    QApplication::exec();
    EXPECT_FALSE(timedOut) << "the loop only ended because of the guard";
    EXPECT_FALSE(Window->isVisible());
}
