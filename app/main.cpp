// The firmware updater: one window, ending when it closes. --help, --version
// and a missing display are answered before any Qt object exists.
#include "app/message_boxes.h"
#include "app/main_window.h"
#include "app/startup_options.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto answer = answerBeforeWindow(arguments, processEnvironment)) {
        std::fputs(answer->standardOutput.c_str(), stdout);
        std::fputs(answer->standardError.c_str(), stderr);
        return answer->exitCode;
    }

    QApplication app(argc, argv);
    // The application title; kept out of the display name so that it is not
    // appended to the window's caption.
    QApplication::setApplicationName(MessageBoxes::ApplicationTitle());
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    window.show();
    return QApplication::exec();
}
