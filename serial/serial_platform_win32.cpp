// The serial layer on Windows: COM ports through the communications API
// (CreateFileW on "\\.\COMn", a DCB, PurgeComm, EscapeCommFunction), every
// read and write overlapped with an event, so that no call ever blocks in a
// way nothing can end.
//
// Reads: the port's time-outs are all zero, so a read of n bytes waits for n;
// reads here only ever ask for bytes the driver already holds (its input
// count), which makes them return at once. Waiting for input is one
// overlapped read of a single byte, waited for together with a stop event; the
// byte it brings is kept here and handed out first by the next read. A read
// still pending when the wait ends is cancelled and waited for before the
// wait returns, so two reads never race for the same bytes.
#include "serial/serial_platform.h"

#include "core/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace SerialDevice {
namespace {

thread_local int g_lastError = 0;
long g_devicesOpened = 0;

int fail()
{
    g_lastError = static_cast<int>(::GetLastError());
    return -1;
}

int failWith(DWORD code)
{
    g_lastError = static_cast<int>(code);
    return -1;
}

// The layer's handles are the system's, held as integers.
HANDLE toHandle(Handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

Handle fromHandle(HANDLE handle)
{
    return reinterpret_cast<Handle>(handle);
}

// What the layer keeps per open device: the bytes a wait took from the driver
// and not yet read, and the line errors seen so far (Windows reports error
// flags, not counters).
struct DeviceState {
    std::recursive_mutex lock; // also held across a read of bytes the driver holds
    std::deque<unsigned char> taken;
    bool waiterReading = false; // an EventWaiter's read is in flight
    ErrorCounters errors;
};

std::mutex g_devicesLock;
std::map<Handle, std::shared_ptr<DeviceState>> g_devices;

std::shared_ptr<DeviceState> stateOf(Handle handle)
{
    std::lock_guard guard(g_devicesLock);
    const auto found = g_devices.find(handle);
    return found == g_devices.end() ? nullptr : found->second;
}

// One overlapped operation with its own completion event.
class Overlapped {
public:
    Overlapped() { m_data.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped()
    {
        if (m_data.hEvent)
            ::CloseHandle(m_data.hEvent);
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    bool valid() const { return m_data.hEvent != nullptr; }
    OVERLAPPED* get() { return &m_data; }
    HANDLE event() const { return m_data.hEvent; }

private:
    OVERLAPPED m_data {};
};

// Waits for an operation started on `device` to end, at most timeoutMs
// (negative: no limit), also ending early when `stop` is set. An operation
// still running then is cancelled and its end waited for, so its buffer is
// free and its count is final. Returns false when the operation failed (the
// code left for lastError()); `done` is the count it transferred.
bool finish(HANDLE device, Overlapped& operation, int timeoutMs, HANDLE stop, DWORD& done, bool& stopped)
{
    stopped = false;
    const HANDLE handles[2] = {operation.event(), stop};
    const DWORD count = stop ? 2 : 1;
    const DWORD waited
        = ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (waited != WAIT_OBJECT_0) {
        stopped = waited == WAIT_OBJECT_0 + 1;
        ::CancelIoEx(device, operation.get());
    }
    done = 0;
    if (!::GetOverlappedResult(device, operation.get(), &done, TRUE)) {
        const DWORD code = ::GetLastError();
        // Cancelled by us: the count transferred so far stands.
        if (code == ERROR_OPERATION_ABORTED)
            return true;
        failWith(code);
        return false;
    }
    return true;
}

// Records the line errors the driver reports and gives its queue counts.
bool queueStatus(HANDLE device, DeviceState* state, COMSTAT& status)
{
    DWORD errors = 0;
    if (!::ClearCommError(device, &errors, &status))
        return false;
    if (state && errors) {
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        state->errors.frame += (errors & CE_FRAME) ? 1 : 0;
        state->errors.parity += (errors & CE_RXPARITY) ? 1 : 0;
        state->errors.overrun += (errors & CE_OVERRUN) ? 1 : 0;
        state->errors.breaks += (errors & CE_BREAK) ? 1 : 0;
        state->errors.bufferOverrun += (errors & CE_RXOVER) ? 1 : 0;
    }
    return true;
}

// Reads `count` bytes the driver already holds; returns false on failure.
bool readHeld(HANDLE device, unsigned char* buffer, DWORD count, DWORD& got)
{
    got = 0;
    if (count == 0)
        return true;
    Overlapped operation;
    if (!operation.valid())
        return fail(), false;
    if (!::ReadFile(device, buffer, count, nullptr, operation.get()) && ::GetLastError() != ERROR_IO_PENDING)
        return fail(), false;
    bool stopped = false;
    return finish(device, operation, -1, nullptr, got, stopped);
}

constexpr char devicePrefix[] = "\\\\.\\";

} // namespace

std::string pathForPortName(const std::string& portName)
{
    if (portName.empty())
        return {};
    // "COM10" and above exist only under the device namespace; "COM1" is
    // opened the same way so that no name ever means a file.
    if (portName.rfind(devicePrefix, 0) == 0)
        return portName;
    // "COM10:" is the old DOS way of writing a device's name; under the device
    // namespace the colon would be part of it.
    std::string name = portName;
    const bool comName = name.size() > 4 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o')
                         && (name[2] == 'M' || name[2] == 'm');
    if (comName && name.back() == ':' && name.find_first_not_of("0123456789", 3) == name.size() - 1)
        name.pop_back();
    return devicePrefix + name;
}

Handle open(const std::string& devicePath, OpenFailure& failure)
{
    failure = {};
    failure.path = devicePath;
    if (devicePath.empty()) {
        failure.code = ERROR_FILE_NOT_FOUND;
        failure.refusal = Refusal::NoName;
        g_lastError = failure.code;
        return InvalidHandle;
    }
    ++g_devicesOpened;
    // No sharing: Windows itself refuses a second open of a COM port
    // (ERROR_ACCESS_DENIED), in this process or any other.
    const HANDLE device = ::CreateFileW(widened(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        failure.code = static_cast<int>(::GetLastError());
        g_lastError = failure.code;
        return InvalidHandle;
    }
    // A file or a device that is no serial port has no line state.
    DCB state {};
    state.DCBlength = sizeof state;
    if (!::GetCommState(device, &state)) {
        failure.code = static_cast<int>(::GetLastError());
        failure.refusal = Refusal::NotATerminal;
        g_lastError = failure.code;
        ::CloseHandle(device);
        return InvalidHandle;
    }
    const Handle handle = fromHandle(device);
    std::lock_guard guard(g_devicesLock);
    g_devices[handle] = std::make_shared<DeviceState>();
    return handle;
}

int close(Handle handle)
{
    {
        std::lock_guard guard(g_devicesLock);
        g_devices.erase(handle);
    }
    return ::CloseHandle(toHandle(handle)) ? 0 : fail();
}

// A COM port has no hang-up to look at without waiting: a device that
// fails a read is gone, and is told so.
bool hasHungUp(Handle)
{
    return false;
}

bool nodeStillPresent(Handle, const std::string&)
{
    return false;
}

long devicesOpened()
{
    return g_devicesOpened;
}

NodeOwnership nodeOwnership(const std::string&)
{
    return {}; // a COM port has no owner and mode to tell
}

int checkHandle(Handle handle)
{
    DWORD flags = 0;
    return ::GetHandleInformation(toHandle(handle), &flags) ? 0 : fail();
}

int applyLineSettings(Handle handle, const LineSettings& settings)
{
    const HANDLE device = toHandle(handle);
    // The driver's queues; a driver may keep its own sizes, which is no failure.
    ::SetupComm(device, 1024, 1024);

    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(device, &dcb))
        return fail();
    dcb.BaudRate = static_cast<DWORD>(settings.baudRate);
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parityCheck ? TRUE : FALSE;
    dcb.fOutxCtsFlow = settings.ctsFlow ? TRUE : FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = settings.dtr == LineDrive::High        ? DTR_CONTROL_ENABLE
                      : settings.dtr == LineDrive::Handshake ? DTR_CONTROL_HANDSHAKE
                                                             : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = settings.xonXoffOut ? TRUE : FALSE;
    dcb.fInX = settings.xonXoffIn ? TRUE : FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = settings.rts == LineDrive::High        ? RTS_CONTROL_ENABLE
                      : settings.rts == LineDrive::Handshake ? RTS_CONTROL_HANDSHAKE
                                                             : RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = 1024 / 4;
    dcb.XoffLim = 1024 / 4;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = static_cast<BYTE>(settings.parity);
    dcb.StopBits = static_cast<BYTE>(settings.stopBits);
    dcb.XonChar = static_cast<char>(settings.xonChar);
    dcb.XoffChar = static_cast<char>(settings.xoffChar);
    dcb.EvtChar = 0;
    if (!::SetCommState(device, &dcb))
        return fail();

    // All zero: a read of n bytes waits for n. Never the interval "return at
    // once" form with a total constant: Wine then waits out the whole constant
    // even when bytes came. Writes are bounded per call instead.
    COMMTIMEOUTS timeouts {};
    if (!::SetCommTimeouts(device, &timeouts))
        return fail();
    return 0;
}

int write(Handle handle, const void* buffer, int count, int timeoutMs, int& written)
{
    written = 0;
    if (count <= 0)
        return 0;
    const HANDLE device = toHandle(handle);
    Overlapped operation;
    if (!operation.valid())
        return fail();
    if (!::WriteFile(device, buffer, static_cast<DWORD>(count), nullptr, operation.get())
        && ::GetLastError() != ERROR_IO_PENDING)
        return fail();
    DWORD done = 0;
    bool stopped = false;
    if (!finish(device, operation, timeoutMs, nullptr, done, stopped))
        return -1;
    written = static_cast<int>(done);
    return 0;
}

int read(Handle handle, void* buffer, int count, int& got)
{
    got = 0;
    if (count <= 0)
        return 0;
    const HANDLE device = toHandle(handle);
    const auto state = stateOf(handle);
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (!state)
        return failWith(ERROR_INVALID_HANDLE);
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    while (got < count && !state->taken.empty()) {
        bytes[got++] = state->taken.front();
        state->taken.pop_front();
    }
    // While a waiter's read is in flight the bytes come through it, in order;
    // a read of our own beside it could take later bytes before earlier ones.
    if (got == count || state->waiterReading)
        return 0;
    COMSTAT status {};
    if (!queueStatus(device, state.get(), status))
        return fail();
    DWORD more = 0;
    if (!readHeld(device, bytes + got, std::min<DWORD>(status.cbInQue, static_cast<DWORD>(count - got)), more))
        return -1;
    got += static_cast<int>(more);
    return 0;
}

int inputCount(Handle handle, int& count)
{
    const auto state = stateOf(handle);
    count = 0;
    bool waiterReading = false;
    if (state) {
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        count = static_cast<int>(state->taken.size());
        waiterReading = state->waiterReading;
    }
    // Bytes a waiter is about to take are counted once it has them.
    if (waiterReading)
        return 0;
    COMSTAT status {};
    if (!queueStatus(toHandle(handle), state.get(), status))
        return fail();
    count += static_cast<int>(status.cbInQue);
    return 0;
}

int outputCount(Handle handle, int& count)
{
    COMSTAT status {};
    if (!queueStatus(toHandle(handle), stateOf(handle).get(), status))
        return fail();
    count = static_cast<int>(status.cbOutQue);
    return 0;
}

int discardOutput(Handle handle)
{
    return ::PurgeComm(toHandle(handle), PURGE_TXABORT | PURGE_TXCLEAR) ? 0 : fail();
}

int discardInput(Handle handle)
{
    if (const auto state = stateOf(handle)) {
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        state->taken.clear();
    }
    return ::PurgeComm(toHandle(handle), PURGE_RXCLEAR) ? 0 : fail();
}

int discardAll(Handle handle)
{
    const int input = discardInput(handle);
    const int output = discardOutput(handle);
    return input == 0 && output == 0 ? 0 : -1;
}

namespace {
// A device without modem-control lines (Wine's COM port on a
// pseudo-terminal, some virtual ports) refuses the call as not supported.
bool hasNoModemLines(DWORD code)
{
    return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}
} // namespace

int setModemLine(Handle handle, ModemLine line, bool on)
{
    const DWORD function = line == ModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (::EscapeCommFunction(toHandle(handle), function))
        return 0;
    return hasNoModemLines(::GetLastError()) ? 0 : fail();
}

int modemStatus(Handle handle, unsigned& status)
{
    DWORD bits = 0;
    status = 0;
    if (!::GetCommModemStatus(toHandle(handle), &bits))
        return hasNoModemLines(::GetLastError()) ? 0 : fail();
    // The system's bits are the layer's: MS_CTS_ON 0x10, MS_DSR_ON 0x20,
    // MS_RING_ON 0x40, MS_RLSD_ON 0x80.
    status = static_cast<unsigned>(bits) & (StatusCts | StatusDsr | StatusRing | StatusCarrierDetect);
    return 0;
}

int readErrorCounters(Handle handle, ErrorCounters& counters)
{
    const auto state = stateOf(handle);
    if (!state)
        return failWith(ERROR_INVALID_HANDLE);
    COMSTAT status {};
    if (!queueStatus(toHandle(handle), state.get(), status))
        return fail();
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    counters = state->errors;
    return 0;
}

int lastError()
{
    return g_lastError;
}

struct EventWaiter::State {
    Handle device = InvalidHandle; // InvalidHandle: only the stop signal is watched
    HANDLE stopSignal = nullptr;
};

EventWaiter::EventWaiter() : m_state(std::make_unique<State>()) {}

EventWaiter::~EventWaiter()
{
    if (m_state->stopSignal)
        ::CloseHandle(m_state->stopSignal);
}

int EventWaiter::create(Handle device, bool watchData)
{
    const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop)
        return fail();
    m_state->stopSignal = stop;
    // Without watchData only a hang-up would be news, and Windows tells of a
    // removed device at the next call on it: nothing to watch.
    m_state->device = watchData ? device : InvalidHandle;
    return 0;
}

EventWaiter::WakeUp EventWaiter::wait(int timeoutMs)
{
    const HANDLE stop = m_state->stopSignal;
    if (::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
        return WakeUp::Stop;
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (m_state->device == InvalidHandle) {
        const DWORD waited = ::WaitForSingleObject(stop, limit);
        return waited == WAIT_OBJECT_0 ? WakeUp::Stop : waited == WAIT_TIMEOUT ? WakeUp::TimedOut : WakeUp::Failed;
    }

    const HANDLE device = toHandle(m_state->device);
    const auto state = stateOf(m_state->device);
    if (!state) {
        failWith(ERROR_INVALID_HANDLE);
        return WakeUp::Failed;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        state->waiterReading = true; // from here on, reads leave the driver's bytes to this wait
    }
    const auto stopReading = [&state] {
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        state->waiterReading = false;
    };
    // Bytes already held by the driver: taken now, so that the read below
    // wakes only for bytes that arrive after this call (the edge).
    COMSTAT status {};
    if (!queueStatus(device, state.get(), status)) {
        fail();
        stopReading();
        return WakeUp::HangUp;
    }
    std::vector<unsigned char> held(status.cbInQue);
    DWORD got = 0;
    if (!held.empty()) {
        const bool ok = readHeld(device, held.data(), static_cast<DWORD>(held.size()), got);
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        state->taken.insert(state->taken.end(), held.begin(), held.begin() + got);
        state->waiterReading = false;
        if (!ok)
            return WakeUp::HangUp;
        if (got > 0)
            return WakeUp::Data;
    }
    Overlapped operation;
    if (!operation.valid()) {
        fail();
        stopReading();
        return WakeUp::Failed;
    }
    unsigned char first = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        state->waiterReading = true;
    }
    if (!::ReadFile(device, &first, 1, nullptr, operation.get()) && ::GetLastError() != ERROR_IO_PENDING) {
        fail();
        stopReading();
        return WakeUp::HangUp;
    }
    DWORD done = 0;
    bool stopped = false;
    const bool ok = finish(device, operation, timeoutMs, stop, done, stopped);
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    state->waiterReading = false;
    if (done == 1)
        state->taken.push_back(first);
    if (!ok)
        return WakeUp::HangUp;
    if (done == 1)
        return WakeUp::Data;
    return stopped ? WakeUp::Stop : WakeUp::TimedOut;
}

void EventWaiter::signalStop()
{
    ::SetEvent(m_state->stopSignal);
}

} // namespace SerialDevice
