// The firmware updater: one window, ending when it closes.
#include "app/message_boxes.h"
#include "app/zuzivadov24_I7.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application title; kept out of the display name so that it is not
    // appended to the window's caption.
    QApplication::setApplicationName(MessageBoxes::ApplicationTitle());
    QApplication::setQuitOnLastWindowClosed(true);

    TForm1 form;
    form.show();
    return QApplication::exec();
}
