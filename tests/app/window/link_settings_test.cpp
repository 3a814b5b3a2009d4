// What the window offers in its link boxes: the serial ports present with the
// one used last first, the addresses used last, and the connect deadline's setting.
#include "app/remembered_links.h"
#include "app/serial_port_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// Found by argument-dependent lookup: beside the entry type, not in a nested namespace.
static void PrintTo(const SerialPortEntry& e, std::ostream* os)
{
    *os << "{" << e.shown.toStdString() << " | " << e.path.toStdString() << " | " << e.remembered.toStdString() << "}";
}

// Compares all three fields, so a case fails if any one of them differs: the text shown, the path
// opened or the name remembered.
static bool operator==(const SerialPortEntry& a, const SerialPortEntry& b)
{
    return a.shown == b.shown && a.path == b.path && a.remembered == b.remembered;
}

namespace {

// COM1 to COM12, each using the name for all three fields; this is the list offered when no port
// is found.
std::vector<SerialPortEntry> StandardNames()
{
    std::vector<SerialPortEntry> names;
    for (int n = 1; n <= 12; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        names.push_back({name, name, name});
    }
    return names;
}

TEST(SerialPortEntries, ShowStableNamesOpenPathsAndPutTheLastUsedFirst)
{
    // The fields are the device path, its stable by-id link and a description. The matching entry
    // shows the link's last part and the description, opens the device path, and remembers the
    // link.
    const SerialPortDescription adapter {"/dev/ttyUSB0", "/dev/serial/by-id/usb-Acme_Serial_X1-if00-port0",
                                         "Acme Serial X1"};
    // A port with no link and no description is shown, opened and remembered by its path alone.
    const SerialPortDescription uart {"/dev/ttyS0", "", ""};
    const SerialPortDescription modem {"/dev/ttyACM0", "", "Board CDC"};
    const SerialPortEntry adapterEntry {QString::fromUtf8("usb-Acme_Serial_X1-if00-port0 — Acme Serial X1"),
                                        "/dev/ttyUSB0", "/dev/serial/by-id/usb-Acme_Serial_X1-if00-port0"};
    const SerialPortEntry uartEntry {"/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0"};
    // A description with no link is shown after the path, and the path is what gets remembered.
    const SerialPortEntry modemEntry {QString::fromUtf8("/dev/ttyACM0 — Board CDC"), "/dev/ttyACM0", "/dev/ttyACM0"};

    // A remembered name that is not present goes first, ahead of all twelve standard names.
    std::vector<SerialPortEntry> rememberedThenStandard {{"/dev/pts/7", "/dev/pts/7", "/dev/pts/7"}};
    for (const SerialPortEntry& e : StandardNames())
        rememberedThenStandard.push_back(e);
    std::vector<SerialPortEntry> com3First = StandardNames();
    // Rotating the first three moves COM3 to the front: COM3, COM1, COM2, COM4 and so on. The
    // remembered COM3 therefore appears once, not twice.
    std::rotate(com3First.begin(), com3First.begin() + 2, com3First.begin() + 3);

    const struct {
        const char* what;
        std::vector<SerialPortDescription> ports;
        const char* remembered;
        std::vector<SerialPortEntry> entries;
    } cases[] = {
        {"nothing present: the standard names", {}, "", StandardNames()},
        {"ports present, in the order found", {adapter, modem, uart}, "", {adapterEntry, modemEntry, uartEntry}},
        {"remembered by stable name",
         {uart, modem, adapter},
         "/dev/serial/by-id/usb-Acme_Serial_X1-if00-port0",
         {adapterEntry, uartEntry, modemEntry}},
        {"remembered by path", {adapter, modem, uart}, "/dev/ttyS0", {uartEntry, adapterEntry, modemEntry}},
        {"remembered but absent: offered as remembered",
         {adapter},
         "/dev/serial/by-id/usb-Gone-if00",
         {{"/dev/serial/by-id/usb-Gone-if00", "/dev/serial/by-id/usb-Gone-if00", "/dev/serial/by-id/usb-Gone-if00"},
          adapterEntry}},
        {"remembered on an empty system", {}, "/dev/pts/7", rememberedThenStandard},
        {"a remembered standard name is not offered twice", {}, "COM3", com3First},
        {"blanks around the remembered name", {adapter, uart}, "  /dev/ttyS0 ", {uartEntry, adapterEntry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the cases, a remembered port found by its link or its path moves to the front while
        // the rest keep the order found. For example, uart, modem, adapter with the adapter's link
        // remembered gives adapter, uart, modem.
        EXPECT_EQ(serialPortEntries(c.ports, QString::fromUtf8(c.remembered)), c.entries);
    }
}

TEST(SerialPortBox, AtStartTheFieldShowsTheRememberedPortElseTheFirstAdapterElseCom1)
{
    const SerialPortDescription adapter {"/dev/ttyUSB0", "/dev/serial/by-id/usb-Acme_Serial_X1-if00-port0",
                                         "Acme Serial X1"};
    const SerialPortDescription uart {"/dev/ttyS0", "", ""};
    const SerialPortDescription modem {"/dev/ttyACM0", "", "Board CDC"};
    const SerialPortDescription linked {"/dev/pts/3", "/dev/serial/by-id/usb-Bench_Board-if00", ""};
    const QString adapterShown = QString::fromUtf8("usb-Acme_Serial_X1-if00-port0 — Acme Serial X1");

    // With nothing remembered, the field shows a port that has a link or a description ahead of
    // the machine's own port. With no such port it falls back to the given COM1, even when a plain
    // port such as /dev/ttyS0 is present.
    const struct {
        const char* what;
        std::vector<SerialPortDescription> ports;
        const char* remembered;
        QString shown;
        QString opened; // what the open button would open
    } cases[] = {
        {"nothing present", {}, "", "COM1", "COM1"},
        {"only the machine's own port", {uart}, "", "COM1", "COM1"},
        {"a USB adapter", {adapter, uart}, "", adapterShown, "/dev/ttyUSB0"},
        {"a modem-class adapter", {modem, uart}, "", QString::fromUtf8("/dev/ttyACM0 — Board CDC"), "/dev/ttyACM0"},
        {"a device with a stable name", {uart, linked}, "", "usb-Bench_Board-if00", "/dev/pts/3"},
        {"the remembered port before an adapter", {adapter, uart}, "/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0"},
        {"remembered and absent", {adapter}, "COM4", "COM4", "COM4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialPortBox box;
        box.setEditable(true);
        // The arguments are the remembered name, the fallback name and the ports found. The box
        // must be editable first so the field can show a name that is not in the list.
        box.offerRemembered(QString::fromUtf8(c.remembered), QStringLiteral("COM1"), c.ports);
        EXPECT_EQ(box.currentText(), c.shown);
        // The port opened can differ from the text shown: the adapter shows its stable name but
        // opens /dev/ttyUSB0.
        EXPECT_EQ(box.chosenPort().path, c.opened);
    }
}

// Worked example for the last case: ten addresses are used and the eight newest are kept, h10 down
// to h3, so h1 and h2 drop out.
TEST(RememberedLinks, AddressesMostRecentFirstWithoutRepeatsAndAtMostEight)
{
    const struct {
        const char* what;
        std::vector<const char*> used;
        QStringList kept;
    } cases[] = {
        {"nothing used", {}, {}},
        {"one", {"10.0.0.9"}, {"10.0.0.9"}},
        {"most recent first", {"10.0.0.9", "board.local:1800"}, {"board.local:1800", "10.0.0.9"}},
        {"used again moves up", {"a", "b", "c", "a"}, {"a", "c", "b"}},
        {"letter case is the same name", {"Board.Local", "board.local"}, {"board.local"}},
        {"blanks trimmed, empty ignored", {" 10.0.0.9 ", "", "   "}, {"10.0.0.9"}},
        {"the oldest drop out",
         {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10"},
         {"h10", "h9", "h8", "h7", "h6", "h5", "h4", "h3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RememberedLinks links;
        // The list outlives the object, since a fresh RememberedLinks reads it back, so each case
        // starts by clearing what earlier cases stored.
        links.clear();
        for (const char* address : c.used)
            links.rememberAddress(QString::fromUtf8(address));
        EXPECT_EQ(links.addresses(), c.kept);
        // What a new window reads: the same list.
        EXPECT_EQ(RememberedLinks().addresses(), c.kept);
    }
}

TEST(RememberedLinks, TheLastPortReplacesTheOneBefore)
{
    RememberedLinks links;
    links.clear();
    // After clear, the last port reads as an empty string.
    EXPECT_EQ(links.lastPort(), QString());
    links.rememberPort(QStringLiteral("/dev/serial/by-id/usb-Acme-if00"));
    // The blanks around COM3 are trimmed before it is stored, and it replaces the earlier stable
    // name.
    links.rememberPort(QStringLiteral(" COM3 "));
    EXPECT_EQ(RememberedLinks().lastPort(), QStringLiteral("COM3"));
    links.rememberPort(QString()); // nothing used: nothing forgotten
    EXPECT_EQ(RememberedLinks().lastPort(), QStringLiteral("COM3"));
    // Clearing also empties what a new object reads, not only this object's copy.
    links.clear();
    EXPECT_EQ(RememberedLinks().lastPort(), QString());
}

} // namespace
