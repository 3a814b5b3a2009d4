#pragma once
// The serial layer of the port component: every call into the operating
// system's terminal interface (open, termios, ioctl, flock, poll, epoll,
// eventfd) lives here. The component above it never touches a device directly.
//
// Calls that can fail return -1 and leave the system's code for ComLastError().
#include <string>

using TComHandle = int;
inline constexpr TComHandle INVALID_HANDLE_VALUE = -1;

// The device a port name stands for: a name starting with "/" as it stands,
// "COMn" (n >= 1) the n-th standard serial port /dev/ttyS(n-1), any other
// name a device under /dev ("ttyUSB0" is /dev/ttyUSB0).
std::string ComDevicePath(const std::string& portName);

// Opens a serial device for reading and writing, non-blocking, exclusively:
// a device another open file holds (in this process or another) fails with
// EBUSY, also for root.
TComHandle ComOpen(const std::string& devicePath);
int ComClose(TComHandle handle);

// 0 when the handle is an open file, else -1 (EBADF). Queue sizes and read and
// write time-outs have no device-side setting here; applying them only checks
// the handle.
int ComCheckHandle(TComHandle handle);

// How the component drives an output line when settings are applied.
enum class TComLineDrive { Low, High, Handshake };

// The line settings, in the units of the device.
struct TComLineSettings {
    int BaudRate = 9600;        // bits per second; any positive rate
    int DataBits = 8;           // 5 to 8
    int Parity = 0;             // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int StopBits = 0;           // 0 one, 1 one and a half, 2 two
    bool CtsFlow = false;       // output waits for CTS (hardware handshake)
    bool XonXoffOut = false;    // output obeys Xon/Xoff from the other side
    bool XonXoffIn = false;     // input sends Xon/Xoff when the queue fills
    unsigned char XonChar = 0x11;
    unsigned char XoffChar = 0x13;
    bool ParityCheck = false;   // bytes with a parity error read as 0
    TComLineDrive Dtr = TComLineDrive::Low;
    TComLineDrive Rts = TComLineDrive::Low;  // Handshake: the driver moves RTS
};

// Raw mode, receiver on, modem status ignored; reads return at once. A device
// that cannot take the character size or parity fails with EINVAL (a
// pseudo-terminal knows only 8 bits without parity). A device without
// modem-control lines (a pseudo-terminal) ignores the DTR and RTS states.
int ComApplyLineSettings(TComHandle handle, const TComLineSettings& settings);

// Writes count bytes, waiting until the device takes them or timeoutMs has
// passed (timeoutMs < 0: no limit). written is the count taken, also when the
// time ran out; -1 only when the device refuses the write.
int ComWrite(TComHandle handle, const void* buffer, int count, int timeoutMs, int& written);

// Reads what is waiting, at most count bytes, never waiting for more; none
// waiting reads as 0. A device that has hung up fails with EIO.
int ComRead(TComHandle handle, void* buffer, int count, int& got);

// The number of received bytes waiting to be read.
int ComInputCount(TComHandle handle, int& count);

// Discard bytes not yet sent (AbortOutput) or both queues (Purge). A device
// that has hung up has no queues left: purging it succeeds.
int ComAbortOutput(TComHandle handle);
int ComPurge(TComHandle handle);

enum class TComModemLine { Dtr, Rts };
// Sets or clears an output line; a device without modem-control lines has
// none to set and succeeds.
int ComSetModemLine(TComHandle handle, TComModemLine line, bool on);

// Modem status bits: a device without modem-control lines reads all off.
inline constexpr unsigned ComStatusCTS = 0x10;
inline constexpr unsigned ComStatusDSR = 0x20;
inline constexpr unsigned ComStatusRing = 0x40;
inline constexpr unsigned ComStatusRLSD = 0x80;
int ComModemStatus(TComHandle handle, unsigned& status);

// Line-error counters kept by the driver since it was loaded; a device that
// keeps none reads all zero.
struct TComErrorCounters {
    long long Frame = 0;
    long long Parity = 0;
    long long Overrun = 0;
    long long Break = 0;
    long long BufferOverrun = 0;
};
int ComReadErrorCounters(TComHandle handle, TComErrorCounters& counters);

int ComLastError();  // code of the last failed call on this thread

// Waits for received bytes on a device or for a stop signal, for the port's
// event thread. Edge-triggered: it wakes when new bytes arrive, not again for
// bytes left unread.
class TComEventWaiter {
public:
    enum TWakeUp { wkData, wkStop, wkHangUp, wkFailed };

    TComEventWaiter() = default;
    ~TComEventWaiter();
    TComEventWaiter(const TComEventWaiter&) = delete;
    TComEventWaiter& operator=(const TComEventWaiter&) = delete;

    // Watches the device (its received bytes only when watchData; a hang-up
    // always). -1 with the code for ComLastError() on failure.
    int Create(TComHandle device, bool watchData);
    // Blocks until bytes arrive, the stop signal is set, or the device hangs
    // up or fails. After wkStop every further wait returns wkStop at once.
    TWakeUp Wait();
    // Sets the stop signal; any thread may call it.
    void SignalStop();

private:
    int FPoll = -1;
    int FStop = -1;
};
