#pragma once
// The serial layer of the port component: every call into the operating
// system's serial devices lives behind this header, one implementation per
// system (serial_platform_<system>.cpp). The component above it never touches
// a device directly. The codes it leaves are the system's own.
//
// Calls that can fail return -1 and leave the system's code for lastError().
#include <cstdint>
#include <memory>
#include <string>

namespace SerialDevice {

// An open device as the system knows it (a descriptor, or a system handle),
// held in an integer wide enough for either.
using Handle = std::intptr_t;
inline constexpr Handle InvalidHandle = -1;

// The device a port name stands for, in the form the system opens: the short
// names a technician types ("ttyUSB0", "COM3") and the system's full names
// both work. No name stands for no device: an empty path. The forms each
// system takes are in serial_platform_<system>.cpp.
std::string pathForPortName(const std::string& portName);

// Why a name cannot be a serial port. The system refuses what it can tell from
// the name and the device's node before opening it, and asks again once the
// device is open (NotATerminal), closing it at once if it is no serial line.
// Which of these a system can tell is its own: Windows opens every name in
// its device namespace and can only say NoName and NotATerminal.
enum class Refusal { None, NoName, OutsideDev, Directory, NotADevice, TerminalMultiplexer, NotATerminal };

// What a failed open leaves: the device as far as its name resolved, the
// system's code (for a refused name, the code of a device that is no
// terminal) and why a name was refused.
struct OpenFailure {
    std::string path;
    int code = 0;
    Refusal refusal = Refusal::None;
};

// Opens a serial device for reading and writing, non-blocking, exclusively:
// a device another open file holds (in this process or another) fails with
// the system's code for a busy or refused device, for every user. The path is
// resolved first and only a serial device is opened.
Handle open(const std::string& devicePath, OpenFailure& failure);
int close(Handle handle);

// How many times open() has gone as far as opening a device in this process:
// tests check with it that a refused name is never opened.
long devicesOpened();

// Who owns a device node and who may use it, for the words of a refused
// permission. known is false when the node cannot be looked at.
struct NodeOwnership {
    bool known = false;
    std::string owner; // the user's name, or the number when it has none
    std::string group; // likewise for the group
    unsigned mode = 0; // the permission bits, e.g. 0660
};
NodeOwnership nodeOwnership(const std::string& devicePath);

// Whether the device has hung up (the line dropped, or the device went
// away), looked at without waiting.
bool hasHungUp(Handle handle);
// Whether the node at devicePath still stands for the device the handle has
// open: false once that device is gone (an adapter unplugged, a
// pseudo-terminal pair ended), true when only its line hung up.
bool nodeStillPresent(Handle handle, const std::string& devicePath);

// 0 when the handle is an open device, else -1 (a bad handle). Queue sizes and read and
// write time-outs have no device-side setting here; applying them only checks
// the handle.
int checkHandle(Handle handle);

// How the component drives an output line when settings are applied.
enum class LineDrive { Low, High, Handshake };

// The line settings, in the units of the device.
struct LineSettings {
    int baudRate = 9600;     // bits per second; any positive rate
    int dataBits = 8;        // 5 to 8
    int parity = 0;          // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 0;        // 0 one, 1 one and a half, 2 two
    bool ctsFlow = false;    // output waits for CTS (hardware handshake)
    bool xonXoffOut = false; // output obeys Xon/Xoff from the other side
    bool xonXoffIn = false;  // input sends Xon/Xoff when the queue fills
    unsigned char xonChar = 0x11;
    unsigned char xoffChar = 0x13;
    bool parityCheck = false; // bytes with a parity error read as 0
    LineDrive dtr = LineDrive::Low;
    LineDrive rts = LineDrive::Low; // Handshake: the driver moves RTS
};

// Raw mode, receiver on, modem status ignored; reads return at once. A device
// that cannot take the character size or parity fails with the system's
// invalid-argument code (a pseudo-terminal knows only 8 bits without parity). A device without
// modem-control lines (a pseudo-terminal) ignores the DTR and RTS states.
int applyLineSettings(Handle handle, const LineSettings& settings);

// Writes count bytes, waiting until the device takes them or timeoutMs has
// passed (timeoutMs < 0: no limit). written is the count taken, also when the
// time ran out; -1 only when the device refuses the write.
int write(Handle handle, const void* buffer, int count, int timeoutMs, int& written);

// Reads what is waiting, at most count bytes, never waiting for more; none
// waiting reads as 0. A device that has hung up fails (an input/output error).
int read(Handle handle, void* buffer, int count, int& got);

// The number of received bytes waiting to be read.
int inputCount(Handle handle, int& count);
// The number of written bytes still in the driver's transmit queue; a device
// that cannot tell (a pseudo-terminal hands bytes over at once) reads 0.
int outputCount(Handle handle, int& count);

// Discard bytes not yet sent (discardOutput), received bytes not yet read
// (discardInput) or both queues (discardAll). A device that has hung up has no
// queues left: discarding succeeds.
int discardOutput(Handle handle);
int discardInput(Handle handle);
int discardAll(Handle handle);

enum class ModemLine { Dtr, Rts };
// Sets or clears an output line; a device without modem-control lines has
// none to set and succeeds.
int setModemLine(Handle handle, ModemLine line, bool on);

// Modem status bits: a device without modem-control lines reads all off.
inline constexpr unsigned StatusCts = 0x10;
inline constexpr unsigned StatusDsr = 0x20;
inline constexpr unsigned StatusRing = 0x40;
inline constexpr unsigned StatusCarrierDetect = 0x80;
int modemStatus(Handle handle, unsigned& status);

// Line-error counters kept by the driver since it was loaded; a device that
// keeps none reads all zero.
struct ErrorCounters {
    long long frame = 0;
    long long parity = 0;
    long long overrun = 0;
    long long breaks = 0;
    long long bufferOverrun = 0;
};
int readErrorCounters(Handle handle, ErrorCounters& counters);

int lastError(); // code of the last failed call on this thread

// Waits for received bytes on a device or for a stop signal, for the port's
// event thread. Edge-triggered: it wakes when new bytes arrive, not again for
// bytes left unread.
class EventWaiter {
public:
    enum class WakeUp { Data, Stop, HangUp, Failed, TimedOut };

    EventWaiter();
    ~EventWaiter();
    EventWaiter(const EventWaiter&) = delete;
    EventWaiter& operator=(const EventWaiter&) = delete;

    // Watches the device (its received bytes only when watchData; a hang-up
    // always). -1 with the code for lastError() on failure.
    int create(Handle device, bool watchData);
    // Blocks until bytes arrive, the stop signal is set, the device hangs up
    // or fails, or timeoutMs (0 or more; negative: no limit) has passed. After
    // Stop every further wait returns Stop at once.
    WakeUp wait(int timeoutMs = -1);
    // Sets the stop signal; any thread may call it.
    void signalStop();

private:
    struct State; // the system's wait objects
    std::unique_ptr<State> m_state;
};

} // namespace SerialDevice
