// The real updater started on a display no X server serves: one sentence on
// standard error and status 1, as with no display at all. It ends by itself
// at Qt's fatal message: how soon is whatever starting a program takes on
// this machine, and a program that waits for the display instead is what the
// generous wait for its end catches.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// A display number no X server on this machine uses: neither its socket nor its lock file is there.
int UnusedDisplayNumber()
{
    for (int number = 90; number < 1000; ++number)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return number;
    return -1;
}

TEST(UnansweredDisplay, OneSentenceAndStatusOne)
{
    const int number = UnusedDisplayNumber();
    ASSERT_GE(number, 0);
    const QString display = QStringLiteral(":%1").arg(number);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir::tempPath());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));

    QProcess updater;
    updater.setProcessEnvironment(environment);
    updater.start(QStringLiteral(KTR_UPDATER_EXECUTABLE), {});
    ASSERT_TRUE(updater.waitForFinished(45000)) << "the updater waits for a display that does not answer";
    const QString err = QString::fromLocal8Bit(updater.readAllStandardError());

    EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit) << "ended by a signal (Qt's abort)";
    EXPECT_EQ(updater.exitCode(), 1);
    EXPECT_TRUE(updater.readAllStandardOutput().isEmpty());
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.endsWith(QLatin1Char('\n'))) << err.toStdString();
    // In Portuguese, as the window would have spoken, whatever the locale.
    EXPECT_EQ(err,
              QString::fromUtf8("ktr06-updater: a tela %1 não responde, então a janela não pode abrir nela; "
                                "inicie o atualizador em uma sessão gráfica, ou use o ktr06-flash em um terminal.\n")
                  .arg(display));
}

} // namespace
