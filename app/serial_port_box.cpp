/*
 * Builds the serial port list and the editable combo box that offers it. serialPortEntries turns
 * the ports present into entries, offers COM1 to COM12 when there are none, and moves the
 * remembered port to the front. The box stores each entry's path and remembered name as item data.
 * It looks the ports up again each time its list opens. offerRemembered records the remembered
 * port that later refreshes keep in front.
 */
#include "app/serial_port_box.h"

#include <QAbstractItemView>

#include <algorithm>

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int RememberedRole = Qt::UserRole + 1;
constexpr int StandardPortCount = 12;

bool names(const SerialPortEntry& entry, const QString& port)
{
    return entry.remembered == port || entry.path == port || entry.shown == port;
}

} // namespace

std::vector<SerialPortEntry> serialPortEntries(const std::vector<SerialPortDescription>& ports,
                                               const QString& rememberedPort)
{
    std::vector<SerialPortEntry> entries;
    for (const SerialPortDescription& port : ports)
        entries.push_back(serialPortEntry(port));
    if (entries.empty())
        for (int n = 1; n <= StandardPortCount; ++n) {
            const QString name = QStringLiteral("COM%1").arg(n);
            entries.push_back({name, name, name});
        }

    const QString remembered = rememberedPort.trimmed();
    if (remembered.isEmpty())
        return entries;
    // A match on any of the three names counts, so a stable name remembered on Linux finds its
    // port even when the device path has changed.
    const auto found
        = std::find_if(entries.begin(), entries.end(), [&](const SerialPortEntry& e) { return names(e, remembered); });
    if (found == entries.end())
        entries.insert(entries.begin(), {remembered, remembered, remembered});
    else
        std::rotate(entries.begin(), found, found + 1);
    return entries;
}

SerialPortBox::SerialPortBox(QWidget* parent) : QComboBox(parent) {}

void SerialPortBox::offerRemembered(const QString& rememberedPort, const QString& fallback)
{
    offerRemembered(rememberedPort, fallback, availableSerialPorts(m_stableNameDirectory));
}

void SerialPortBox::offerRemembered(const QString& rememberedPort, const QString& fallback,
                                    const std::vector<SerialPortDescription>& present)
{
    m_rememberedPort = rememberedPort.trimmed();
    fill(serialPortEntries(present, m_rememberedPort));
    // The remembered port is the first entry now.
    int shown = 0;
    if (m_rememberedPort.isEmpty()) {
        // With none remembered, the first adapter present: the list keeps the
        // order of the ports present, adapters first.
        const auto adapter = std::find_if(present.begin(), present.end(), isPluggedInAdapter);
        if (adapter == present.end()) {
            setEditText(fallback);
            return;
        }
        // With nothing remembered, nothing is inserted or rotated, so the index of the adapter
        // among the ports present is also its index in the list.
        shown = static_cast<int>(adapter - present.begin());
    }
    setCurrentIndex(shown);
    setEditText(itemText(shown));
}

void SerialPortBox::refreshPorts()
{
    const QString text = currentText();
    fill(serialPortEntries(availableSerialPorts(m_stableNameDirectory), m_rememberedPort));
    // fill clears the box, which also clears the field, so the text read before it is put back.
    setEditText(text);
}

ChosenSerialPort SerialPortBox::chosenPort() const
{
    const QString text = currentText().trimmed();
    // Only text equal to an entry's shown label maps to that entry's path. Any other text, such as
    // a device path typed by hand, is opened and remembered as it stands.
    const int index = findText(text, Qt::MatchExactly);
    if (index >= 0)
        return {itemData(index, PathRole).toString(), itemData(index, RememberedRole).toString()};
    return {text, text};
}

void SerialPortBox::showPopup()
{
    refreshPorts();
    // Entries are wider than the field: the open list is as wide as its longest one.
    const int needed = view()->sizeHintForColumn(0) + 2 * view()->frameWidth() + 8;
    view()->parentWidget()->setMinimumWidth(std::max(width(), needed));
    QComboBox::showPopup();
}

void SerialPortBox::fill(const std::vector<SerialPortEntry>& entries)
{
    // Blocks the box's signals while it is rebuilt, so clearing it and adding items reach no
    // listener.
    const QSignalBlocker quiet(this);
    clear();
    for (const SerialPortEntry& entry : entries) {
        addItem(entry.shown);
        const int index = count() - 1;
        setItemData(index, entry.path, PathRole);
        setItemData(index, entry.remembered, RememberedRole);
        setItemData(index, entry.path, Qt::ToolTipRole);
    }
}
