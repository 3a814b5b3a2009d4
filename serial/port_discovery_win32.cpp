// The serial ports of a Windows machine: the COM names the drivers register
// under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each with the name Device Manager
// shows for it ("USB Serial Port (COM3)", from SetupAPI's ports class) as what
// it says it is, or the driver's device (\Device\Serial0) where the port has
// no such name. The directory arguments are the Linux sources and mean
// nothing here.
#include "serial/port_discovery.h"

#include "core/windows_text.h"

#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <map>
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

// A REG_SZ value's text, without the terminators it may or may not end in.
std::wstring stringValue(const wchar_t* data, DWORD bytes)
{
    std::size_t length = bytes / sizeof(wchar_t);
    while (length > 0 && data[length - 1] == L'\0')
        --length;
    return std::wstring(data, length);
}

// Device Manager's names of the ports present, by COM name: each device of the
// ports class with its "PortName" and its friendly name.
std::map<std::wstring, std::wstring> friendlyPortNames()
{
    // GUID_DEVCLASS_PORTS, "Ports (COM & LPT)".
    static const GUID portsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    std::map<std::wstring, std::wstring> names;
    // Every device of the class, present or not: only the names of ports the
    // drivers registered (present ones) are looked up.
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&portsClass, nullptr, nullptr, 0);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t portName[64] = {};
        DWORD portBytes = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        // The casts are the registry's and SetupAPI's own convention for value data.
        const LSTATUS status
            = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName), &portBytes);
        ::RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        wchar_t friendly[256] = {};
        DWORD friendlyBytes = 0;
        if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                                 reinterpret_cast<BYTE*>(friendly), sizeof friendly - sizeof(wchar_t),
                                                 &friendlyBytes)
            || type != REG_SZ)
            continue;
        const std::wstring name = stringValue(friendly, friendlyBytes);
        if (!name.empty())
            names[stringValue(portName, portBytes)] = name;
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return names;
}

} // namespace

std::vector<SerialPortDescription> availableSerialPorts(const std::string&, const std::string&, const std::string&)
{
    std::vector<SerialPortDescription> ports;
    const std::map<std::wstring, std::wstring> friendly = friendlyPortNames();
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return ports; // no serial driver has registered a port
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
        const std::wstring comName = stringValue(name, nameBytes);
        SerialPortDescription port;
        port.path = narrowed(comName.data(), comName.size());
        const auto named = friendly.find(comName);
        port.description = named != friendly.end() ? narrowed(named->second.data(), named->second.size())
                                                   : narrowed(device, deviceLength);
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
    return true; // a registered COM port has its driver behind it
}
