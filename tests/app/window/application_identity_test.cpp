// The names the desktop knows the program by, and its icon.
#include "app/application_identity.h"
#include "app/message_boxes.h"
#include "data/application_icon.h"
#include "data/project_version.h"
#include "tests/app/window/shown_window.h"

#include <QApplication>
#include <QEvent>
#include <QRegularExpression>

namespace {

TEST(ApplicationIdentity, NamesWithoutBlanksTheDesktopEntryAndTheIcon)
{
    ApplicationIdentity::apply();
    // The window class is the application name: desktops match it against the
    // desktop entry's StartupWMClass, which holds no blanks.
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("ktr06-updater"));
    EXPECT_FALSE(QCoreApplication::applicationName().contains(QRegularExpression(QStringLiteral("\\s"))));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Velquarin"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("br.com.velquarin.KTR06Updater"));
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), embedded::applicationIcon().availableSizes());
    // The boxes keep their own caption.
    EXPECT_EQ(MessageBoxes::applicationTitle(), QStringLiteral("Atualizador Velquarin"));
}

TEST_F(ShownWindow, TheWindowCarriesTheProgramsIcon)
{
    // Handed over once the window has painted.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Window->windowIcon().availableSizes().isEmpty(); }, 5000));
    const QList<QSize> sizes = Window->windowIcon().availableSizes();
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes, embedded::applicationIcon().availableSizes());
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_EQ(Window->windowTitle(),
              QStringLiteral("Atualizador KTR06 Software v" KTR_VERSION_MAJOR_MINOR " - Monitor 7.0"));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What the window need not wait for (the program hands it its icon so) runs
// once, after the first paint; asked for later, it runs soon after.
TEST(StartupWindow, RunsWorkOnceAfterItsFirstPaint)
{
    RememberedLinks().clear();
    MainWindow window(loader::SessionTimings {});
    PaintCounter counter;
    window.installEventFilter(&counter);
    int runs = 0;
    int paintsBeforeRun = -1;
    window.afterFirstPaint([&] {
        ++runs;
        paintsBeforeRun = counter.paints;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "ran before the window was shown";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
    EXPECT_GE(paintsBeforeRun, 1) << "ran before the first paint";
    window.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);

    int later = 0;
    window.afterFirstPaint([&] { ++later; });
    EXPECT_EQ(later, 0) << "not from inside the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return later == 1; }, 5000));
}

} // namespace
