/*
 * Holds the program's fixed application, organisation and desktop-entry names and sets them on the
 * running application. apply sets the names and then the embedded icon; applyNames and setIcon let
 * a caller set the icon separately.
 */
#include "app/application_identity.h"

#include "data/application_icon.h"

#include <QApplication>
#include <QString>

namespace ApplicationIdentity {

QString applicationName()
{
    return QStringLiteral("ktr06-updater");
}

QString organizationName()
{
    return QStringLiteral("Velquarin");
}

QString desktopFileName()
{
    return QStringLiteral("br.com.velquarin.KTR06Updater");
}

void apply()
{
    applyNames();
    setIcon(embedded::applicationIcon());
}

void applyNames()
{
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setOrganizationName(organizationName());
    QGuiApplication::setDesktopFileName(desktopFileName());
}

void setIcon(const QIcon& icon)
{
    QGuiApplication::setWindowIcon(icon);
}

} // namespace ApplicationIdentity
