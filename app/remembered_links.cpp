/*
 * Stores the last serial port and a most-recent-first list of network addresses in the user's
 * native settings, under the application's identity. Each call opens its own QSettings. Values are
 * trimmed both when written and when read.
 */
#include "app/remembered_links.h"

#include "app/application_identity.h"

#include <QSettings>

namespace {

const QString PortKey = QStringLiteral("serial/lastPort");
const QString AddressesKey = QStringLiteral("network/addresses");

// Named explicitly: the same file whether or not the application names are set.
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, ApplicationIdentity::organizationName(),
                     ApplicationIdentity::applicationName());
}

} // namespace

QString RememberedLinks::lastPort() const
{
    return settings().value(PortKey).toString().trimmed();
}

void RememberedLinks::rememberPort(const QString& port)
{
    const QString name = port.trimmed();
    // A blank name is ignored, so the port stored earlier stays.
    if (!name.isEmpty())
        settings().setValue(PortKey, name);
}

QStringList RememberedLinks::addresses() const
{
    QStringList kept;
    // The stored list is cleaned on every read: blanks are dropped, a repeat that differs only in
    // case keeps its first spelling, and at most MaxAddresses survive.
    for (const QString& address : settings().value(AddressesKey).toStringList()) {
        const QString trimmed = address.trimmed();
        if (!trimmed.isEmpty() && !kept.contains(trimmed, Qt::CaseInsensitive) && kept.size() < MaxAddresses)
            kept.append(trimmed);
    }
    return kept;
}

void RememberedLinks::rememberAddress(const QString& address)
{
    const QString used = address.trimmed();
    if (used.isEmpty())
        return;
    QStringList list = addresses();
    list.removeIf([&used](const QString& kept) { return kept.compare(used, Qt::CaseInsensitive) == 0; });
    list.prepend(used);
    // addresses() already holds at most MaxAddresses, so the prepend can push the list one over,
    // and this drops that last one.
    while (list.size() > MaxAddresses)
        list.removeLast();
    settings().setValue(AddressesKey, list);
}

void RememberedLinks::clear()
{
    QSettings s = settings();
    s.remove(PortKey);
    s.remove(AddressesKey);
}
