// The serial ports of a Windows machine: the COM names the drivers register
// under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each with the device it names
// (\Device\Serial0, \Device\VCP0, ...) as what it says it is. The directory
// arguments are the Linux sources and mean nothing here.
#include "serial/port_discovery.h"

#include "core/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The number of "COM12", or 0 for a name of another form.
int comNumber(const std::string& name)
{
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0)
        return 0;
    if (name.find_first_not_of("0123456789", 3) != std::string::npos)
        return 0;
    return std::atoi(name.c_str() + 3);
}

} // namespace

std::vector<SerialPortDescription> availableSerialPorts(const std::string&, const std::string&, const std::string&)
{
    std::vector<SerialPortDescription> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return ports;  // no serial driver has registered a port
    for (DWORD index = 0;; ++index) {
        wchar_t device[256];
        DWORD deviceLength = static_cast<DWORD>(std::size(device));
        wchar_t name[64];
        DWORD nameBytes = sizeof name;
        DWORD type = 0;
        // The cast is the registry API's own convention for value data.
        const LSTATUS status = ::RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                               reinterpret_cast<BYTE*>(name), &nameBytes);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // A value need not end in a terminator.
        std::size_t nameLength = nameBytes / sizeof(wchar_t);
        while (nameLength > 0 && name[nameLength - 1] == L'\0')
            --nameLength;
        SerialPortDescription port;
        port.path = narrowed(name, nameLength);
        port.description = narrowed(device, deviceLength);
        if (!port.path.empty())
            ports.push_back(port);
    }
    ::RegCloseKey(key);
    sortSerialPorts(ports);
    return ports;
}

void sortSerialPorts(std::vector<SerialPortDescription>& ports)
{
    // COM ports by number (COM2 before COM10), other names after them.
    std::sort(ports.begin(), ports.end(), [](const SerialPortDescription& a, const SerialPortDescription& b) {
        const int na = comNumber(a.path);
        const int nb = comNumber(b.path);
        if ((na == 0) != (nb == 0))
            return na != 0;
        if (na != nb)
            return na < nb;
        return a.path < b.path;
    });
}

bool hasUart(const std::string&, const std::string&)
{
    return true;  // a registered COM port has its driver behind it
}
