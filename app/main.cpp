// The firmware updater: one window, ending when it closes. --help, --version
// and a missing display are answered before any Qt object exists, a display
// that does not answer as Qt connects to it.
#include "app/application_identity.h"
#include "app/main_window.h"
#include "app/startup_options.h"
#include "app/startup_platform.h"
#include "loader/session_timings.h"
#include "translations/message_table.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto answer = answerBeforeWindow(arguments, processEnvironment, translations::messageLanguage())) {
        StartupPlatform::tellBeforeWindow(answer->standardOutput, answer->standardError);
        return answer->exitCode;
    }

    startDisplayWatch();
    QApplication app(argc, argv);
    stopDisplayWatch();
    // Window class, settings file and desktop entry; the window hands the
    // application its icon once it has painted. The title the boxes show
    // ("Atualizador Velquarin") is their own caption, not the application
    // name, and the display name stays unset so the window's caption has
    // nothing appended.
    ApplicationIdentity::applyNames();
    QApplication::setQuitOnLastWindowClosed(true);

    // How long the board is given, built once here: its real figures unless
    // a test shortens them (KTR06_TIMINGS_PERCENT).
    const loader::SessionTimings timings = loader::timingsFromEnvironment();
    MainWindow window(timings);
    window.show();
    return QApplication::exec();
}
