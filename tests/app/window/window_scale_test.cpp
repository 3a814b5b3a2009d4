// Every control can be reached on a 1920 x 1080 screen at the scale factors
// desktops use: at 1 and 1.5 the fixed layout fits; at 2 it is taller than
// the screen, and the window scrolls it.
#include "tests/app/window/shown_window.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtMath>
#include <QTabBar>

namespace {

// Run at several scale factors (see CMakeLists.txt).
TEST_F(ShownWindow, EveryControlCanBeBroughtOntoTheScreen)
{
    if (Window->screen()->size() * Window->screen()->devicePixelRatio() != QSize(1920, 1080))
        GTEST_SKIP() << "for the 1920 x 1080 screen; the window is too large for this one at 1, as it always was";
    const QRect screen = Window->screen()->availableGeometry();
    const QRect frame = Window->frameGeometry();
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    SCOPED_TRACE(testing::Message() << "scale " << scale << ", screen " << screen.width() << "x" << screen.height()
                                    << ", frame " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+"
                                    << frame.y());
    EXPECT_TRUE(screen.contains(frame)) << "part of the window is off the screen";

    QScrollArea* scroller = WindowAccess(*Window).scrollArea();
    if (scale < 2) {
        // The layout fits: the window is the fixed layout, as at 1.
        EXPECT_EQ(scroller, nullptr);
        EXPECT_EQ(Window->size(), QSize(831, 633));
        EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
    } else {
        // 1266 pixels of layout on 1080 lines: the layout scrolls inside a
        // window the screen holds, which may be made larger up to the layout.
        ASSERT_NE(scroller, nullptr);
        // Everything above the status bar scrolls; the status bar stays along
        // the window's bottom edge, in view wherever the layout is scrolled.
        EXPECT_EQ(scroller->widget()->size(), QSize(831, 614));
        StatusBar* statusBar = Window->controls().statusBar;
        EXPECT_FALSE(scroller->isAncestorOf(statusBar));
        for (QScrollBar* bar : {scroller->verticalScrollBar(), scroller->horizontalScrollBar()}) {
            for (const int value : {bar->minimum(), bar->maximum()}) {
                bar->setValue(value);
                QCoreApplication::processEvents();
                const QRect shown(statusBar->mapTo(Window.get(), QPoint(0, 0)), statusBar->size());
                EXPECT_EQ(shown.bottom(), Window->rect().bottom());
                EXPECT_TRUE(Window->rect().contains(shown));
                EXPECT_GE(shown.width(), 406 + 250) << "both panels whole";
                EXPECT_FALSE(Window->statusPanel(0)->visibleRegion().isEmpty());
            }
        }
        EXPECT_LT(Window->height(), 633);
        EXPECT_LT(Window->minimumHeight(), Window->maximumHeight());
        EXPECT_GE(Window->maximumHeight(), 633);
        EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
    }

    if (const QString folder = qEnvironmentVariable("KTR06_SCREENSHOT_DIR"); !folder.isEmpty() && scroller) {
        // The layout scrolled to its top, the status bar still in view.
        scroller->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        Window->statusPanel(0)->setText(QStringLiteral("Sem resposta da KTR06"));
        Window->grab().save(folder + QStringLiteral("/scale-2x.png"));
    }
    const MainWindowControls& c = Window->controls();
    const std::vector<std::pair<const char*, QWidget*>> reached = {
        {"pages' tabs", c.pages->tabBar()},
        {"record count", c.recordCountValue},
        {"progress gauge", c.progressGauge},
        {"probe button", c.probeButton},
        {"port box", c.serialPortBox},
        {"open serial button", c.openSerialButton},
        {"address box", c.addressBox},
        {"connect button", c.connectButton},
        {"pump list", c.pumpList},
        {"bank 1 version", c.bank1VersionLabel},
        {"bank 1 update button", c.bank1UpdateButton},
        {"bank 2 update button", c.bank2UpdateButton},
        {"status panel 0", Window->statusPanel(0)},
        {"status panel 1", Window->statusPanel(1)},
    };
    for (const auto& [name, control] : reached) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(control->isVisible());
        const bool scrolled = scroller && !c.statusBar->isAncestorOf(control);
        if (scrolled) {
            EXPECT_TRUE(scroller->widget()->isAncestorOf(control)) << "left out of the scrolled layout";
            scroller->ensureWidgetVisible(control, 0, 0);
        }
        const QRect onWindow(control->mapTo(Window.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(Window->rect().contains(onWindow));
        if (scrolled) {
            const QWidget* viewport = scroller->viewport();
            EXPECT_TRUE(QRect(viewport->mapTo(Window.get(), QPoint(0, 0)), viewport->size()).contains(onWindow));
        }
        // Nothing lies over it: a click on its middle reaches it.
        QWidget* hit = Window->childAt(onWindow.center());
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
            << (hit ? hit->objectName().toStdString() : "nothing");
    }
}

} // namespace

namespace {

// The title strips' one-pixel amber lines, drawn at every scale factor: the
// lowest row of device pixels of each strip is amber across its width.
TEST_F(ShownWindow, EveryTitleStripHasItsAmberLine)
{
    const QColor amber(0xE4, 0xAD, 0x47);
    const MainWindowControls& c = Window->controls();
    for (Panel* strip : {c.updateStatusTitle, c.serialTitle, c.networkTitle, c.bank1Title, c.bank2Title}) {
        SCOPED_TRACE(strip->objectName().toStdString());
        const QImage shown = Window->grab(QRect(strip->mapTo(Window.get(), QPoint(0, 0)), strip->size())).toImage();
        ASSERT_FALSE(shown.isNull());
        int amberPixels = 0;
        const int lowest = shown.height() - 1;
        for (int x = 0; x < shown.width(); ++x)
            amberPixels += shown.pixelColor(x, lowest) == amber;
        EXPECT_EQ(amberPixels, shown.width()) << "of " << shown.width() << " pixels, at " << Window->devicePixelRatio();
    }
}

// A group's bevel is the same all along its side at every scale factor: at 1.5
// a bevel drawn as lines showed half a pixel more beside Banco 2's body's
// ends than along it (a stub).
TEST_F(ShownWindow, ABevelIsTheSameAllAlongItsSide)
{
    const MainWindowControls& c = Window->controls();
    for (Panel* group : {c.bank1Group, c.bank2Group}) {
        SCOPED_TRACE(group->objectName().toStdString());
        if (QScrollArea* scroller = WindowAccess(*Window).scrollArea()) {
            scroller->ensureWidgetVisible(group, 0, 0);
            QCoreApplication::processEvents();
        }
        const QImage shown = Window->grab().toImage();
        const qreal ratio = shown.devicePixelRatio();
        const QPoint topLeft = group->mapTo(Window.get(), QPoint(0, 0));
        // Below the title strip down to just above the bottom bevel, the
        // three device columns at the group's left edge.
        const int firstRow = qCeil((topLeft.y() + 42) * ratio),
                  lastRow = qFloor((topLeft.y() + group->height() - 2) * ratio);
        const int firstColumn = qFloor(topLeft.x() * ratio);
        for (int x = firstColumn; x < firstColumn + 3; ++x)
            for (int y = firstRow; y <= lastRow; ++y)
                ASSERT_EQ(shown.pixelColor(x, y), shown.pixelColor(x, firstRow)) << "column " << x << ", row " << y;
    }
}

} // namespace

namespace {

// The Tab key at every scale factor: at start on the port box, then from
// control to control as at 1, each brought into view; never onto the scroll
// area that holds the layout at 2, which shows no focus.
TEST_F(ShownWindow, TheTabKeyGoesFromControlToControlAtEveryScale)
{
    const MainWindowControls& c = Window->controls();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get(), 5000));
    const auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus && qobject_cast<QComboBox*>(focus->parentWidget()) ? focus->parentWidget() : focus;
    };
    EXPECT_EQ(focused(), c.serialPortBox) << "at start";
    // The board commands are off until a board answers: the rest in turn.
    const std::vector<QWidget*> order
        = {c.serialPortBox, c.openSerialButton, c.addressBox, c.connectButton, c.pumpList, c.pages->tabBar()};
    c.serialPortBox->setFocus(Qt::OtherFocusReason);
    for (std::size_t step = 1; step <= order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* expected = order[step % order.size()];
        ASSERT_EQ(focused(), expected) << "Tab " << step << " reached "
                                       << (focused() ? focused()->objectName().toStdString() : "nothing");
        if (QScrollArea* scroller = WindowAccess(*Window).scrollArea(); scroller && scroller->isAncestorOf(expected)) {
            const QWidget* viewport = scroller->viewport();
            const QRect shown(expected->mapTo(viewport, QPoint(0, 0)), expected->size());
            EXPECT_TRUE(viewport->rect().intersects(shown)) << "out of view";
        }
    }
}

} // namespace
