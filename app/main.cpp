// The firmware updater: one window, ending when it closes.
#include "app/application_identity.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Window class, settings file, desktop entry and icon. The title the boxes
    // show ("Atualizador Velquarin") is their own caption, not the application
    // name, and the display name stays unset so the window's caption has
    // nothing appended.
    ApplicationIdentity::apply();
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    window.show();
    return QApplication::exec();
}
