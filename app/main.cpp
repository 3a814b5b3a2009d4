// The firmware updater: one window, ending when it closes. --help, --version
// and a missing display are answered before any Qt object exists, a display
// that does not answer as Qt connects to it.
#include "app/application_identity.h"
#include "app/message_boxes.h"
#include "app/main_window.h"
#include "app/startup_options.h"
#include "app/startup_platform.h"
#include "app/startup_preparation.h"
#include "loader/session_timings.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    StartupPlatform::shareOneHeap();
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto answer = answerBeforeWindow(arguments, processEnvironment)) {
        std::fputs(answer->standardOutput.c_str(), stdout);
        std::fputs(answer->standardError.c_str(), stderr);
        return answer->exitCode;
    }

    // Started before the application object, so that reading the font
    // configuration, decoding the banner and listing the ports run while Qt
    // connects to the display.
    StartupPreparation prepared;
    startDisplayWatch();
    QApplication app(argc, argv);
    stopDisplayWatch();
    prepared.applicationReady();
    // Window class, settings file, desktop entry and icon. The title the boxes
    // show ("Atualizador Velquarin") is their own caption, not the application
    // name, and the display name stays unset so the window's caption has
    // nothing appended.
    ApplicationIdentity::applyNames();
    QApplication::setQuitOnLastWindowClosed(true);

    // How long the board is given, built once here: its real figures unless
    // a test shortens them (KTR06_TIMINGS_PERCENT).
    const loader::SessionTimings timings = loader::timingsFromEnvironment();
    MainWindow window(timings, prepared);
    // The icon once the window is up: the window system gets it moments after
    // the first paint, which waits neither for the icon's pictures nor for
    // their conversion for the window system. Then the heap's free pages go
    // back to the system: start-up's buffers are all freed by then.
    window.afterFirstPaint([&prepared] {
        ApplicationIdentity::setIcon(prepared.icon());
        StartupPlatform::returnFreedMemory();
    });
    window.show();
    const int status = QApplication::exec();
    prepared.finish();
    return status;
}
