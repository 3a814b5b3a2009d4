#pragma once
// The serial port box: an editable list of the serial ports present, looked up
// again each time the list is opened. An entry shows the port as the system
// names it for a person (on Linux its stable by-id name and what the device
// says it is, on Windows the driver's friendly name, "USB Serial Port (COM3)");
// opening it uses the device's own name. A name typed into the field is used
// as typed (on Linux COM1 is /dev/ttyS0 and so on).
#include "serial/port_discovery.h"

#include <QComboBox>
#include <QString>

#include <string>
#include <vector>

// One line of the list.
struct SerialPortEntry {
    QString shown;      // what the list shows
    QString path;       // what is opened
    QString remembered; // what is remembered once it opened: the stable name when there is one
};

// How a port present is listed, and whether it is an adapter plugged in (USB),
// which is offered first when no port is remembered: one file per system
// (serial_port_naming_<system>.cpp).
SerialPortEntry serialPortEntry(const SerialPortDescription& port);
bool isPluggedInAdapter(const SerialPortDescription& port);

// The list for the ports present: the port used last first (as listed when
// present, as remembered when not), then the rest in the order given. With no
// port present the standard names COM1 ... COM12 are offered.
std::vector<SerialPortEntry> serialPortEntries(const std::vector<SerialPortDescription>& ports,
                                               const QString& rememberedPort);

// The port the technician chose and what to remember of it.
struct ChosenSerialPort {
    QString path;
    QString remembered;
};

class SerialPortBox : public QComboBox {
public:
    explicit SerialPortBox(QWidget* parent = nullptr);

    // Where the stable names are looked for; the system's folder unless set.
    void setStableNameDirectory(const std::string& directory) { m_stableNameDirectory = directory; }
    const std::string& stableNameDirectory() const { return m_stableNameDirectory; }

    // Offers `rememberedPort` first from now on and shows it in the field (as
    // its entry when it is present); with none remembered the field shows the
    // first adapter present (USB, or any device with a stable name), or
    // `fallback` when there is none.
    void offerRemembered(const QString& rememberedPort, const QString& fallback);
    // The same with the ports present already listed.
    void offerRemembered(const QString& rememberedPort, const QString& fallback,
                         const std::vector<SerialPortDescription>& present);
    // Looks the ports up again; the field keeps its text.
    void refreshPorts();
    // An entry of the list when the field shows one (its path), else the text as typed.
    ChosenSerialPort chosenPort() const;

    void showPopup() override;

private:
    void fill(const std::vector<SerialPortEntry>& entries);

    std::string m_stableNameDirectory = "/dev/serial/by-id";
    QString m_rememberedPort;
};
