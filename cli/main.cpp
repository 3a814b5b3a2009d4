// ktr06-flash: the firmware updater from a terminal, a script or a fleet job.
// QtCore only: it runs with no display.
#include "cli/flash_tool.h"
#include "translations/language.h"
#include "translations/message_table.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktr06-flash"));
    // Portuguese for a Portuguese locale, English otherwise; JSON keys and values never change.
    translations::install(QString::fromStdString(translations::messageLanguage()));
    return exitStatus(runFlashTool(QCoreApplication::arguments()));
}
