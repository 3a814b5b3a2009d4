// The port list on Linux: a port by its stable by-id name when udev gave it
// one, with what the device says it is; opened by its device path.
#include "app/serial_port_box.h"

#include <QFileInfo>

SerialPortEntry serialPortEntry(const SerialPortDescription& port)
{
    const QString path = QString::fromStdString(port.path);
    const QString stableName = QString::fromStdString(port.stableName);
    const QString description = QString::fromStdString(port.description);
    SerialPortEntry entry;
    entry.path = path;
    entry.remembered = stableName.isEmpty() ? path : stableName;
    entry.shown = stableName.isEmpty() ? path : QFileInfo(stableName).fileName();
    if (!description.isEmpty())
        entry.shown += QStringLiteral(" — ") + description;
    return entry;
}

// A USB adapter (or another device plugged in, which udev gives a stable
// name); the machine's own standard ports are not.
bool isPluggedInAdapter(const SerialPortDescription& port)
{
    return !port.stableName.empty() || port.path.rfind("/dev/ttyUSB", 0) == 0 || port.path.rfind("/dev/ttyACM", 0) == 0;
}
