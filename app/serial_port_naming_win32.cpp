// The port list on Windows: a COM port by the friendly name its driver gives
// it ("USB Serial Port (COM3)"), or by its name and the driver's device
// ("COM1 — \Device\Serial0") when there is no friendly name; opened and
// remembered by its COM name.
#include "app/serial_port_box.h"

SerialPortEntry serialPortEntry(const SerialPortDescription& port)
{
    const QString name = QString::fromStdString(port.path);
    const QString description = QString::fromStdString(port.description);
    SerialPortEntry entry {name, name, name};
    if (description.isEmpty())
        return entry;
    if (description.startsWith(QLatin1Char('\\')))
        entry.shown = name + QStringLiteral(" — ") + description;
    else if (description.contains(QLatin1Char('(') + name + QLatin1Char(')'), Qt::CaseInsensitive))
        entry.shown = description;
    else
        entry.shown = description + QStringLiteral(" (") + name + QLatin1Char(')');
    return entry;
}

// The friendly names of USB adapters say so in every language Windows
// speaks ("USB Serial Port", "Porta Serial USB", "USB-SERIAL CH340"), and
// their drivers' devices are not the machine's own serial ports (\Device\Serial<n>).
bool isPluggedInAdapter(const SerialPortDescription& port)
{
    const QString description = QString::fromStdString(port.description);
    if (description.contains(QLatin1String("USB"), Qt::CaseInsensitive))
        return true;
    return description.startsWith(QLatin1String("\\Device\\"))
           && !description.startsWith(QLatin1String("\\Device\\Serial"));
}
