// The yardstick for the updater's start-up: a bare Qt window of the main
// window's size, built with the same compiler, flags and Qt, doing nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(831, 633);
    window.show();
    return QApplication::exec();
}
