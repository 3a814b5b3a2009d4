#pragma once
// What the window remembers between runs: the serial port and the network
// addresses the technician last used, kept in the user's settings file.
#include <QString>
#include <QStringList>

class RememberedLinks {
public:
    // How many addresses are kept, the most recent first.
    static constexpr int MaxAddresses = 8;

    QString lastPort() const;
    void rememberPort(const QString& port);

    QStringList addresses() const;
    // Puts the address first; an address already there (in any letter case) moves up.
    void rememberAddress(const QString& address);

    // Forgets everything (tests start from nothing).
    void clear();
};
