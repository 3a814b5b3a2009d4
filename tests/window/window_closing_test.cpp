// Closing the window: every close request ends the program.
#include "window_fixture.h"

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

// Out of sight, the close button never takes the focus: Tab goes round every
// control without stopping on it, so no Enter or Space meant for a control in
// sight can close the window. Its mnemonic still does (above).
TEST_F(ShownWindow, TheHiddenCloseButtonNeverTakesTheFocus)
{
    Activate(*Window);
    QWidget* const closeButton = Window->controls().closeButton;
    std::set<QWidget*> reached;
    for (int steps = 0; steps < 200; ++steps) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : Window.get(), Qt::Key_Tab);
        focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_NE(focus, closeButton) << "after " << steps << " Tabs";
        if (!reached.insert(focus).second)
            break;  // round once
    }
    EXPECT_GT(reached.size(), 1u);
    EXPECT_TRUE(Window->isVisible());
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
