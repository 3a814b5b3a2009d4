// The list of serial ports on Linux: the terminals the kernel lists in sysfs
// (USB adapters ttyUSB* and ttyACM*, standard ports ttyS* whose UART type is
// not 0: the kernel makes every ttyS it might drive), merged with the stable
// by-id links udev keeps for USB adapters and every terminal device such a
// link resolves to.
#include "serial/port_discovery.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <tuple>

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "ttyUSB12" -> family rank, "ttyUSB", 12. Unnumbered names sort after numbered ones.
std::tuple<int, std::string, long long> sortKey(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string stem = name.substr(0, digits);
    const std::string numberText = name.substr(digits);
    const long long number = numberText.empty() || numberText.size() > 12 ? -1 : std::stoll(numberText);

    int family = 3;
    if (startsWith(path, "/dev/ttyUSB"))
        family = 0;
    else if (startsWith(path, "/dev/ttyACM"))
        family = 1;
    else if (startsWith(path, "/dev/ttyS"))
        family = 2;
    // The rest by their full directory and stem, so /dev/pts/2 and /dev/ttyAMA2 do not interleave.
    const std::string group = fs::path(path).parent_path().string() + "/" + stem;
    return {family, group, number < 0 ? (1LL << 62) : number};
}

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" -> "FTDI FT232R USB UART A50285BI"
std::string describeByIdName(const std::string& linkName)
{
    static const std::regex bus("^(usb|pci|platform)-");
    static const std::regex interface("-if[0-9]+(-port[0-9]+)?$");
    std::string text = std::regex_replace(linkName, bus, "");
    text = std::regex_replace(text, interface, "");
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

bool usbAdapterName(const std::string& portName)
{
    return startsWith(portName, "ttyUSB") || startsWith(portName, "ttyACM");
}

// The name alone rules out most of the hundreds of terminals sysfs lists
// (virtual consoles, pseudo-terminals): only a standard port's costs a read.
bool wanted(const std::string& portName, const std::string& sysClassTty)
{
    return usbAdapterName(portName) || (startsWith(portName, "ttyS") && hasUart(portName, sysClassTty));
}

// A sysfs attribute's text up to its line end, trailing blanks left out.
// Read with the C library's streams: the window lists the ports at start, and
// C++ file streams would page in their locale machinery for these few bytes.
std::string attribute(const fs::path& file)
{
    std::string line;
    if (std::FILE* in = std::fopen(file.c_str(), "re")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, in))
            line = buffer;
        std::fclose(in);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// What a USB adapter says it is: the product string of the USB device its
// terminal hangs off, else the maker's name. The terminal's device is the
// adapter's interface (ttyACM) or a port below that (ttyUSB); the walk up ends
// at the first device with a vendor id, so a hub's strings are never taken.
std::string usbDescription(const fs::path& ttyEntry)
{
    std::error_code error;
    fs::path node = fs::canonical(ttyEntry / "device", error);
    for (int level = 0; !error && level < 4 && node.has_relative_path(); ++level, node = node.parent_path()) {
        if (!fs::exists(node / "idVendor", error))
            continue;
        const std::string product = attribute(node / "product");
        return product.empty() ? attribute(node / "manufacturer") : product;
    }
    return {};
}

// A character device under /dev other than the pseudo-terminal multiplexer.
bool terminalLike(const fs::path& device)
{
    std::error_code error;
    return startsWith(device.string(), "/dev/") && fs::is_character_file(device, error) && device.filename() != "ptmx";
}

} // namespace

bool hasUart(const std::string& ttyName, const std::string& sysClassTty)
{
    const std::string type = attribute(fs::path(sysClassTty) / ttyName / "type");
    int value = 0;
    const auto [end, error] = std::from_chars(type.data(), type.data() + type.size(), value);
    return error == std::errc() && end != type.data() && value > 0;
}

void sortSerialPorts(std::vector<SerialPortDescription>& ports)
{
    std::stable_sort(ports.begin(), ports.end(), [](const SerialPortDescription& a, const SerialPortDescription& b) {
        return sortKey(a.path) < sortKey(b.path);
    });
}

std::vector<SerialPortDescription> availableSerialPorts(const std::string& byIdDirectory,
                                                        const std::string& sysClassTty, const std::string& devDirectory)
{
    std::vector<SerialPortDescription> ports;
    const auto find = [&ports](const std::string& path) {
        return std::find_if(ports.begin(), ports.end(),
                            [&path](const SerialPortDescription& port) { return port.path == path; });
    };

    std::error_code listError;
    for (fs::directory_iterator entry(sysClassTty, listError), end; !listError && entry != end;
         entry.increment(listError)) {
        const std::string name = entry->path().filename().string();
        if (!wanted(name, sysClassTty))
            continue;
        // A port the kernel knows but with no device node to open (a container
        // that shows the host's sysfs) is of no use to the operator.
        const fs::path device = fs::path(devDirectory) / name;
        std::error_code error;
        if (!fs::is_character_file(device, error))
            continue;
        ports.push_back(
            {device.string(), {}, usbAdapterName(name) ? usbDescription(fs::path(sysClassTty) / name) : std::string()});
    }

    // Links in name order, so a device with several gets the same one every time.
    std::vector<fs::path> links;
    std::error_code error;
    for (fs::directory_iterator entry(byIdDirectory, error), end; !error && entry != end; entry.increment(error))
        if (entry->is_symlink(error))
            links.push_back(entry->path());
    std::sort(links.begin(), links.end());

    for (const fs::path& link : links) {
        std::error_code resolveError;
        const fs::path device = fs::canonical(link, resolveError);
        if (resolveError || !terminalLike(device))
            continue;
        const auto known = find(device.string());
        if (known == ports.end()) {
            ports.push_back({device.string(), link.string(), describeByIdName(link.filename().string())});
            continue;
        }
        if (known->stableName.empty())
            known->stableName = link.string();
        if (known->description.empty())
            known->description = describeByIdName(link.filename().string());
    }

    sortSerialPorts(ports);
    return ports;
}
