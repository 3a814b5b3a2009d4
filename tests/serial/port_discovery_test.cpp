// The list of serial ports: stable by-id names over real pseudo-terminals, the
// UART test for standard ports, and the order of the list.
#include "serial/port_discovery.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Returns a pointer into the given vector, or nullptr when no entry's path equals path. The
// pointer stays valid only while that vector is alive and unchanged, which holds here because each
// test keeps the list in a local const.
const SerialPortDescription* findPath(const std::vector<SerialPortDescription>& ports, const std::string& path)
{
    const auto found = std::find_if(ports.begin(), ports.end(), [&](const auto& port) { return port.path == path; });
    return found == ports.end() ? nullptr : &*found;
}

// The fake by-id directory holds two links to live pseudo-terminal slaves and five that must be
// dropped: a dangling link, links to a regular file and to a directory, one to a file outside
// /dev, and one to the multiplexer /dev/ptmx.
TEST(PortDiscoveryTest, ATerminalReachedThroughAByIdLinkIsListedUnderItsStableName)
{
    PtyPeer adapter;
    PtyPeer other;
    TemporaryDirectory byId;
    fs::create_directory(byId.path() / "a-directory");
    std::ofstream(byId.path() / "a-file") << "not a device";

    const struct {
        const char* link;
        fs::path target;
    } links[] = {
        {"usb-Test_Adapter_KTR06_A1B2C3-if00-port0", adapter.slavePath()},
        {"usb-Other_Adapter_99-if01", other.slavePath()},
        {"usb-Gone_Adapter-if00-port0", "/dev/ktr06-no-such-device"}, // dangling: unplugged
        {"usb-Not_A_Device-if00", byId.path() / "a-file"},
        {"usb-A_Directory-if00", byId.path() / "a-directory"},
        {"usb-Outside_Dev-if00", "/etc/passwd"},
        {"usb-Multiplexer-if00", "/dev/ptmx"},
    };
    for (const auto& link : links)
        fs::create_symlink(link.target, byId.path() / link.link);

    // Passing the temporary directory in place of the system's by-id directory keeps real adapters
    // out of the links. The machine's own ports may still be listed, so the test checks for the
    // two expected entries and the absence of the bad ones, never the total count.
    const auto ports = availableSerialPorts(byId.path().string());

    // The expected descriptions come from the link names. For example,
    // "usb-Test_Adapter_KTR06_A1B2C3-if00-port0" becomes "Test Adapter KTR06 A1B2C3": the "usb-"
    // prefix and the interface and port suffix are dropped, and underscores become spaces.
    const struct {
        std::string path;
        std::string stableName;
        std::string description;
    } listed[] = {
        {adapter.slavePath(), (byId.path() / links[0].link).string(), "Test Adapter KTR06 A1B2C3"},
        {other.slavePath(), (byId.path() / links[1].link).string(), "Other Adapter 99"},
    };
    for (const auto& expected : listed) {
        SCOPED_TRACE(expected.path);
        const SerialPortDescription* port = findPath(ports, expected.path);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->stableName, expected.stableName);
        EXPECT_EQ(port->description, expected.description);
    }
    for (const auto& port : ports) {
        SCOPED_TRACE(port.path);
        // rfind with position 0 is a prefix test. Every listed path, the machine's real ports
        // included, must lie under /dev.
        EXPECT_EQ(port.path.rfind("/dev/", 0), 0u);
        EXPECT_NE(port.path, "/dev/ptmx");
        EXPECT_NE(port.path, "/etc/passwd");
        // The stable-name checks catch a rejected link that shows up under some other path, not
        // only under its own target.
        EXPECT_EQ(port.stableName.find("Gone_Adapter"), std::string::npos);
        EXPECT_EQ(port.stableName.find("Not_A_Device"), std::string::npos);
        EXPECT_EQ(port.stableName.find("A_Directory"), std::string::npos);
    }
}

// A by-id directory that does not exist is no error. Discovery then lists the system's ports with
// no stable name. What gets listed depends on the machine, and on one with no serial ports the
// loop checks nothing.
TEST(PortDiscoveryTest, WithoutAByIdDirectoryTheSystemsPortsAreStillListed)
{
    TemporaryDirectory empty;
    const auto withoutLinks = availableSerialPorts((empty.path() / "missing").string());
    for (const auto& port : withoutLinks) {
        SCOPED_TRACE(port.path);
        EXPECT_TRUE(port.stableName.empty());
        const std::string name = fs::path(port.path).filename().string();
        const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
        // A ttyS port passes only when hasUart, reading the real sysfs, accepts it.
        const bool uart = name.rfind("ttyS", 0) == 0 && hasUart(name);
        EXPECT_TRUE(usb || uart) << "listed a port that is neither a USB adapter nor a UART";
    }
    // An existing but empty by-id directory must give the same list size as a missing one.
    EXPECT_EQ(availableSerialPorts(empty.path().string()).size(), withoutLinks.size());
}

// hasUart reads the type attribute under the given tty directory. Among these cases only the value
// 4 counts. A 0, an unreadable text, a missing attribute (ttyS2) and a missing entry (ttyS9) all
// give false.
TEST(PortDiscoveryTest, AStandardPortCountsOnlyWithAUartBehindIt)
{
    TemporaryDirectory sysClassTty;
    const struct {
        const char* name;
        const char* type; // nullptr: no type attribute at all
        bool uart;
    } cases[] = {
        {"ttyS0", "4\n", true},  // a 16550A
        {"ttyS1", "0\n", false}, // no hardware behind it
        {"ttyS2", nullptr, false},
        {"ttyS3", "unknown\n", false},
    };
    for (const auto& c : cases) {
        fs::create_directory(sysClassTty.path() / c.name);
        // ttyS2 gets its directory but no type file. This separates a missing attribute from the
        // wholly missing ttyS9 below.
        if (c.type)
            std::ofstream(sysClassTty.path() / c.name / "type") << c.type;
    }
    for (const auto& c : cases)
        EXPECT_EQ(hasUart(c.name, sysClassTty.path().string()), c.uart) << c.name;
    EXPECT_FALSE(hasUart("ttyS9", sysClassTty.path().string()));
}

// A small sysfs as the kernel lays it out: USB adapters whose terminals hang
// off an interface (ttyACM) or a port below one (ttyUSB), under a hub with
// strings of its own; standard ports with and without a UART; terminals of
// other kinds. The device nodes are links to a real character device.
TEST(PortDiscoveryTest, TheKernelsTerminalsAreListedWithWhatTheirAdapterSaysItIs)
{
    TemporaryDirectory sys;
    const fs::path classTty = sys.path() / "class" / "tty", devices = sys.path() / "devices", dev = sys.path() / "dev";
    fs::create_directories(classTty);
    fs::create_directories(dev);
    const fs::path hub = devices / "pci0000:00" / "usb1";
    fs::create_directories(hub);
    // The hub has its own idVendor and product. A lookup that climbed past an adapter would
    // therefore pick up "xHCI Host Controller", and ttyACM1 expects an empty description to rule
    // that out.
    std::ofstream(hub / "idVendor") << "1d6b\n";
    std::ofstream(hub / "product") << "xHCI Host Controller\n";

    const struct {
        const char* name;
        const char* usbDevice; // below the hub; nullptr: no USB device behind it
        const char* product;   // nullptr: no such attribute
        const char* manufacturer;
        const char* type; // a standard port's UART type
        bool node;        // /dev has it
        bool listed;
        const char* description;
    } terminals[] = {
        {"ttyUSB0", "1-1", "FT232R USB UART  \n", "FTDI\n", nullptr, true, true, "FT232R USB UART"},
        {"ttyACM0", "1-2", nullptr, "Acme Bridges\n", nullptr, true, true, "Acme Bridges"},
        {"ttyACM1", "1-3", nullptr, nullptr, nullptr, true, true, ""}, // not the hub's strings
        {"ttyUSB1", nullptr, nullptr, nullptr, nullptr, true, true, ""},
        {"ttyUSB2", "1-4", "Unplugged\n", nullptr, nullptr, false, false, ""}, // no device node
        {"ttyS0", nullptr, nullptr, nullptr, "4\n", true, true, ""},
        {"ttyS1", nullptr, nullptr, nullptr, "0\n", true, false, ""},
        {"tty0", nullptr, nullptr, nullptr, nullptr, true, false, ""},
        {"console", nullptr, nullptr, nullptr, nullptr, true, false, ""},
        {"ptmx", nullptr, nullptr, nullptr, nullptr, true, false, ""},
    };
    for (const auto& t : terminals) {
        const fs::path entry = classTty / t.name;
        fs::create_directory(entry);
        if (t.type)
            std::ofstream(entry / "type") << t.type;
        if (t.usbDevice) {
            const fs::path usbDevice = hub / t.usbDevice;
            // The interface is named after its USB device plus ":1.0", for example 1-1/1-1:1.0.
            const fs::path interface = usbDevice / (std::string(t.usbDevice) + ":1.0");
            // ttyUSB's terminal hangs off a port below the interface, ttyACM's off the interface.
            const fs::path device = std::string(t.name).rfind("ttyUSB", 0) == 0 ? interface / t.name : interface;
            fs::create_directories(device);
            std::ofstream(usbDevice / "idVendor") << "0403\n";
            if (t.product)
                std::ofstream(usbDevice / "product") << t.product;
            if (t.manufacturer)
                std::ofstream(usbDevice / "manufacturer") << t.manufacturer;
            fs::create_directory_symlink(device, entry / "device");
        }
        // Each node is a link to /dev/null, so it resolves to a real character device. ttyUSB2
        // gets no node, and a sysfs entry alone must not list it.
        if (t.node)
            fs::create_symlink("/dev/null", dev / t.name);
    }

    // The three paths stand for the by-id directory, the class/tty directory and /dev, so nothing
    // of the real machine is read. The by-id directory does not exist, which is why every stable
    // name is empty.
    const auto ports = availableSerialPorts((sys.path() / "no-by-id").string(), classTty.string(), dev.string());

    for (const auto& t : terminals) {
        SCOPED_TRACE(t.name);
        const SerialPortDescription* port = findPath(ports, (dev / t.name).string());
        // The description is taken from product, otherwise from manufacturer, otherwise left
        // empty, with trailing whitespace cut. For example, "FT232R USB UART  \n" gives "FT232R
        // USB UART". A mismatch stops the whole test, and SCOPED_TRACE names the terminal.
        ASSERT_EQ(port != nullptr, t.listed);
        if (port) {
            EXPECT_EQ(port->description, t.description);
            EXPECT_TRUE(port->stableName.empty());
        }
    }
    // Exactly the five terminals marked listed, and no entry under any other path.
    EXPECT_EQ(ports.size(), 5u);
    // A missing class/tty directory yields an empty list rather than an error.
    EXPECT_TRUE(
        availableSerialPorts((sys.path() / "no-by-id").string(), (sys.path() / "missing").string(), dev.string())
            .empty());
}

// As the expected order shows, ttyUSB comes first, then ttyACM, then ttyS, then the rest. Within
// each kind numbers compare as numbers: ttyUSB2 precedes ttyUSB10 although "10" sorts before "2"
// as text, and pts/3 precedes pts/10.
TEST(PortDiscoveryTest, UsbAdaptersComeFirstThenStandardPortsEachByNumber)
{
    std::vector<SerialPortDescription> ports;
    for (const char* path : {"/dev/pts/10", "/dev/ttyS10", "/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyS2",
                             "/dev/ttyUSB2", "/dev/pts/3", "/dev/ttyAMA0", "/dev/ttyS0"})
        ports.push_back({path, {}, {}});
    sortSerialPorts(ports);
    std::vector<std::string> order;
    for (const auto& port : ports)
        order.push_back(port.path);
    EXPECT_EQ(order,
              (std::vector<std::string> {"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2",
                                         "/dev/ttyS10", "/dev/pts/3", "/dev/pts/10", "/dev/ttyAMA0"}));
}

} // namespace
