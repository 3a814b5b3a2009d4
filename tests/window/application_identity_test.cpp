// The names the desktop knows the program by, and its icon.
#include "app/application_identity.h"
#include "app/message_boxes.h"
#include "data/application_icon.h"
#include "data/project_version.h"
#include "window_fixture.h"

#include <QApplication>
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
    const QList<QSize> sizes = Window->windowIcon().availableSizes();
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes, embedded::applicationIcon().availableSizes());
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_EQ(Window->windowTitle(),
              QStringLiteral("Atualizador KTR06 Software v" KTR_VERSION_MAJOR_MINOR " - Monitor 7.0"));
}

} // namespace
