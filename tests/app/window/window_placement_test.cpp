// Where the window goes when it is first shown, on the screen the test runs
// with: the whole frame on the screen's free area, centred where it fits,
// title bar never above the top.
#include "tests/app/window/shown_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace {

// Run on screens of several sizes and scale factors (see CMakeLists.txt).
TEST_F(ShownWindow, TheWholeFrameIsOnTheScreenCentredWhereItFits)
{
    const QRect screen = Window->screen()->availableGeometry();
    const QRect frame = Window->frameGeometry();
    SCOPED_TRACE(testing::Message() << "screen " << screen.width() << "x" << screen.height() << "+" << screen.x() << "+"
                                    << screen.y() << ", frame " << frame.width() << "x" << frame.height() << "+"
                                    << frame.x() << "+" << frame.y() << ", scale "
                                    << qgetenv("QT_SCALE_FACTOR").constData());
    // A frame drawn around the client area: the title bar counts.
    EXPECT_GT(frame.height(), Window->height());
    EXPECT_GE(frame.top(), screen.top());
    EXPECT_GE(frame.left(), screen.left());
    if (frame.width() <= screen.width()) {
        EXPECT_LE(frame.right(), screen.right());
        EXPECT_LE(std::abs((frame.left() - screen.left()) - (screen.right() - frame.right())), 1);
    } else {
        EXPECT_EQ(frame.left(), screen.left());
    }
    if (frame.height() <= screen.height()) {
        EXPECT_LE(frame.bottom(), screen.bottom());
        EXPECT_LE(std::abs((frame.top() - screen.top()) - (screen.bottom() - frame.bottom())), 1);
    } else {
        EXPECT_EQ(frame.top(), screen.top());
    }
}

} // namespace
