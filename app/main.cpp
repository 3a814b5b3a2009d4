// The firmware updater: one window, ending when it closes.
#include "app/message_boxes.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application title; kept out of the display name so that it is not
    // appended to the window's caption.
    QApplication::setApplicationName(MessageBoxes::ApplicationTitle());
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    window.show();
    return QApplication::exec();
}
