/*
 * Drives one serial device. Opening creates the descriptor, applies the settings, starts the event
 * thread when any events are wanted and then fires the open and signal handlers; closing runs
 * these steps in reverse, and FClosing guards both against re-entry from handlers. Setters store a
 * value and push it to the device only while CanApply sees the port connected and not loading.
 * Reads, writes and status queries call the platform layer and turn a nonzero result into EComPort
 * with the last system error. DispatchEvents takes one wake-up's event set and runs fixed steps in
 * order, each calling its handler through a copy of the slot.
 */
#include "serial/com_port.h"

#include "core/exception.h"
#include "serial/com_thread.h"

#include <climits>
#include <cstdint>
#include <system_error>
#include <vector>

namespace {

// LineSettings indexes this table by the TBaudRate value itself, so entry i must hold the rate of
// enumeration value i.
constexpr int BaudRates[] = {
    0,     110,   300,   600,   1200,  2400,   4800,   9600,
    14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000,
};

// The order in which the steps of one wake-up run.
constexpr TComEvent DispatchOrder[] = {
    evError, evRxChar, evTxEmpty, evBreak, evRing, evCTS, evDSR, evRxFlag, evRLSD, evRx80Full,
};

// Turns the DTR flow setting into a line drive for the device layer; a value outside the three
// cases falls through to Low.
TComLineDrive DtrDrive(TDTRFlowControl control)
{
    switch (control) {
    case dtrDisable: return TComLineDrive::Low;
    case dtrEnable: return TComLineDrive::High;
    case dtrHandshake: return TComLineDrive::Handshake;
    }
    return TComLineDrive::Low;
}

// The same mapping for RTS; toggle mode has no drive of its own.
TComLineDrive RtsDrive(TRTSFlowControl control)
{
    switch (control) {
    case rtsDisable: return TComLineDrive::Low;
    case rtsEnable: return TComLineDrive::High;
    case rtsHandshake: return TComLineDrive::Handshake;
    case rtsToggle: return TComLineDrive::Low;  // idle between transmissions
    }
    return TComLineDrive::Low;
}

// The write deadline: a multiplier per byte plus a constant, both read as the
// unsigned 32-bit values they stand for; both 0 means no limit.
int WriteTimeoutMs(const TComTimeouts& timeouts, int count)
{
    // Casting to uint32_t first makes -1 the largest value, 4294967295, rather than a negative
    // product.
    const std::uint64_t multiplier = static_cast<std::uint32_t>(timeouts.WriteTotalMultiplier());
    const std::uint64_t constant = static_cast<std::uint32_t>(timeouts.WriteTotalConstant());
    // Example: with the defaults 100 and 1000, a 10-byte write gets 100*10+1000 = 2000 ms. A total
    // above INT_MAX, as with -1 as the multiplier, also returns -1, the value used for no limit.
    const std::uint64_t total = multiplier * static_cast<std::uint64_t>(count) + constant;
    if (total == 0 || total > static_cast<std::uint64_t>(INT_MAX))
        return -1;
    return static_cast<int>(total);
}

} // namespace

TCustomComPort::TCustomComPort(QObject* owner)
    : QObject(owner)
{
}

TCustomComPort::~TCustomComPort()
{
    // A destructor cannot raise: a close that fails still frees the device.
    try {
        // ClosePort can raise from a handler, the purge or the thread's stop; ForceClose then
        // stops the thread and frees the handle without firing handlers again.
        ClosePort();
    } catch (const std::exception& error) {
        ForceClose();
        // Only std::exception has a message to report; anything else is dropped after the forced
        // close.
        ReportUnhandledError(error);
    } catch (...) {
        ForceClose();
    }
}

// ---------------------------------------------------------------------------
// Opening and closing

void TCustomComPort::OpenPort()
{
    // Also ignored while a close is running, so a close-time handler cannot reopen the device
    // partway through.
    if (FConnected || FClosing)
        return;
    DoBeforeOpen();
    if (FConnected)
        return;  // the handler opened it

    CreateHandle();
    // Set before ApplySettings because each Apply step runs only when CanApply sees the port
    // connected; with the flag still false every setting would be skipped.
    FConnected = true;
    try {
        ApplySettings();
    } catch (...) {
        // Leaves the port as it was before the open: handle freed, flag false, the original error
        // passed on.
        DestroyHandle();
        FConnected = false;
        throw;
    }

    // With no events wanted no thread exists, and StopEventThread later finds nothing to stop.
    if (!FEvents.Empty()) {
        // A thread that cannot be set up or started fails the open: the device is closed again.
        const auto undo = [this] {
            FEventThread.reset();
            DestroyHandle();
            FConnected = false;
        };
        try {
            // Events and SyncMethod are read only here, so changing Events later has no effect
            // until the next open.
            FEventThread = std::make_unique<TComThread>(this, FHandle, FEvents, FSyncMethod);
            FEventThread->Start();
        } catch (const std::system_error& error) {
            undo();
            // A thread that fails to start becomes error 1, with the system_error's code value as
            // the system code.
            RaiseComError(CE_OpenFailed, error.code().value());
        } catch (...) {
            undo();
            throw;
        }
    }

    ComReadErrorCounters(FHandle, FErrorCounters);  // line errors count from here
    // Handlers run last, once the device is fully set up; any of them may close the port again.
    CallAfterOpen();
}

void TCustomComPort::ClosePort()
{
    if (!FConnected || FClosing)
        return;
    FClosing = true;  // handlers run while closing must not start a second close
    try {
        // Handlers see the device still open. A failure anywhere below rethrows with FConnected
        // still true, and clearing FClosing lets a later close try again.
        CallBeforeClose();
        if (ComAbortOutput(FHandle) != 0)
            RaiseComError(CE_PurgeFailed, ComLastError());
        // The thread is stopped while the handle is still valid, because StopEventThread purges
        // through it; the handle is freed only afterwards.
        StopEventThread();
        DestroyHandle();
        FConnected = false;
    } catch (...) {
        FClosing = false;
        throw;
    }
    FClosing = false;
    // Fired after FClosing is cleared, so this handler may open the port again.
    DoAfterClose();
}

void TCustomComPort::SetConnected(bool value)
{
    // While loading, only the wish is recorded; Loaded acts on it.
    if (FLoading) {
        FLoadedConnected = value;
        return;
    }
    // A request for the current state fires nothing.
    if (value == FConnected)
        return;
    if (value)
        OpenPort();
    else
        ClosePort();
}

void TCustomComPort::Loaded()
{
    // Cleared first, because OpenPort's settings are applied only when CanApply sees loading as
    // over.
    FLoading = false;
    if (!FLoadedConnected)
        return;
    try {
        OpenPort();
    } catch (const std::exception& error) {
        // Only std::exception is caught; after a failed open the port stays closed.
        ReportUnhandledError(error);
    }
}

void TCustomComPort::CreateHandle()
{
    // A failure to open becomes error 1 with the system's last error.
    FHandle = ComOpen(ComDevicePath(FPort));
    if (FHandle == INVALID_HANDLE_VALUE)
        RaiseComError(CE_OpenFailed, ComLastError());
}

void TCustomComPort::DestroyHandle()
{
    // The descriptor is gone even when close reports an error; keeping its
    // number would close whatever reuses it later.
    ComClose(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
}

void TCustomComPort::ApplySettings()
{
    // The first step that fails raises, and OpenPort then closes the device again.
    ApplyBuffer();
    ApplyDCB();
    ApplyTimeouts();
}

void TCustomComPort::CallAfterOpen()
{
    // Each check stops the sequence once a handler has closed the port, so no later handler fires
    // and the modem status is not queried on a closed device.
    DoAfterOpen();
    if (!FConnected)
        return;
    DoCTSChange(ModemSignals().Contains(csCTS));
    if (!FConnected)
        return;
    DoDSRChange(ModemSignals().Contains(csDSR));
    if (!FConnected)
        return;
    DoRLSDChange(ModemSignals().Contains(csRLSD));
}

void TCustomComPort::CallBeforeClose()
{
    // The signals are reported as dropping before the close handler runs, whatever the lines' real
    // states are.
    DoCTSChange(false);
    DoDSRChange(false);
    DoRLSDChange(false);
    DoBeforeClose();
}

void TCustomComPort::StopEventThread()
{
    if (!FEventThread)
        return;
    FEventThread->Stop();
    FEventThread.reset();
    ComPurge(FHandle);  // the thread's way out: both queues discarded
}

void TCustomComPort::ForceClose() noexcept
{
    try {
        // Stops the thread and frees the handle without firing any handler or purging.
        if (FEventThread) {
            FEventThread->Stop();
            FEventThread.reset();
        }
    } catch (...) {
        // Joining failed: leave the thread object alive rather than end the process.
        static_cast<void>(FEventThread.release());
    }
    // Skipped when no device is open.
    if (FHandle != INVALID_HANDLE_VALUE)
        DestroyHandle();
    // Both flags are cleared so the port can be opened again.
    FConnected = false;
    FClosing = false;
}

// ---------------------------------------------------------------------------
// Settings

void TCustomComPort::SetPort(const std::string& name)
{
    // An unchanged name causes no reopen.
    if (name == FPort)
        return;
    FPort = name;
    // A new name on an open port reopens it on the new device; if the reopen raises, the port
    // stays closed under the new name. While loading or closed, the name is only stored.
    if (FConnected && !FLoading) {
        ClosePort();
        OpenPort();
    }
}

// A line setting that changes is applied to an open device at once.
template <class T>
void TCustomComPort::SetLineSetting(T& field, T value)
{
    // Equal values skip ApplyDCB. A different value is stored first and then sent; ApplyDCB does
    // nothing while the port is closed or loading, so in those states the value is only stored.
    if (value == field)
        return;
    field = value;
    ApplyDCB();
}

void TCustomComPort::SetBaudRate(TBaudRate value) { SetLineSetting(FBaudRate, value); }
void TCustomComPort::SetCustomBaudRate(int value) { SetLineSetting(FCustomBaudRate, value); }
void TCustomComPort::SetStopBits(TStopBits value) { SetLineSetting(FStopBits, value); }
void TCustomComPort::SetDataBits(TDataBits value) { SetLineSetting(FDataBits, value); }
void TCustomComPort::SetDiscardNull(bool value) { SetLineSetting(FDiscardNull, value); }
void TCustomComPort::SetEventChar(char value) { SetLineSetting(FEventChar, value); }

void TCustomComPort::SetEvents(TComEvents value)
{
    // Stored only; OpenPort reads it when it creates the event thread.
    FEvents = value;
}

void TCustomComPort::SetTriggersOnRxChar(bool value)
{
    // Read at each receive step, so a change applies from the next wake-up.
    FTriggersOnRxChar = value;
}

void TCustomComPort::SetSyncMethod(TSyncMethod value)
{
    if (value == FSyncMethod)
        return;
    // Checked before storing, so a refused change keeps the old value; while loading the change is
    // accepted.
    if (FConnected && !FLoading)
        RaiseComError(CE_ConnChangeProp);
    FSyncMethod = value;
}

TComLineSettings TCustomComPort::LineSettings() const
{
    TComLineSettings settings;
    // Custom takes FCustomBaudRate as it is; a listed rate is looked up in BaudRates by its
    // enumeration value.
    if (FBaudRate == brCustom)
        settings.BaudRate = FCustomBaudRate;
    else if (FBaudRate > brCustom && FBaudRate <= br256000)
        settings.BaudRate = BaudRates[FBaudRate];
    else
        settings.BaudRate = 0;  // refused by the device layer
    // The data-bits ordinal counts up from five bits, so ordinal 3 gives 8.
    settings.DataBits = 5 + static_cast<int>(FDataBits);
    settings.Parity = static_cast<int>(FParity.Bits());
    // The stop-bits ordinal is passed through unchanged.
    settings.StopBits = static_cast<int>(FStopBits);
    settings.CtsFlow = FFlowControl.OutCTSFlow();
    settings.XonXoffOut = FFlowControl.XonXoffOut();
    settings.XonXoffIn = FFlowControl.XonXoffIn();
    settings.XonChar = static_cast<unsigned char>(FFlowControl.XonChar());
    settings.XoffChar = static_cast<unsigned char>(FFlowControl.XoffChar());
    settings.ParityCheck = FParity.Check();
    settings.Dtr = DtrDrive(FFlowControl.ControlDTR());
    settings.Rts = RtsDrive(FFlowControl.ControlRTS());
    return settings;
}

void TCustomComPort::ApplyDCB()
{
    // While closed or loading, the settings wait for OpenPort to apply them.
    if (!CanApply())
        return;
    // The whole line configuration is rebuilt from every field on each change, not only from the
    // one that changed.
    if (ComApplyLineSettings(FHandle, LineSettings()) != 0)
        RaiseComError(CE_SetStateFailed, ComLastError());
}

void TCustomComPort::ApplyTimeouts()
{
    // Writes take their deadline from the values at each call; only the device is checked here.
    if (!CanApply())
        return;
    // Only the handle is checked; a failure raises error 8.
    if (ComCheckHandle(FHandle) != 0)
        RaiseComError(CE_TimeoutsFailed, ComLastError());
}

void TCustomComPort::ApplyBuffer()
{
    // The device keeps queues of its own size; the values are recorded only.
    if (!CanApply())
        return;
    // Only the handle is checked; a failure raises error 9.
    if (ComCheckHandle(FHandle) != 0)
        RaiseComError(CE_SetupComFailed, ComLastError());
}

// ---------------------------------------------------------------------------
// Line operations, writing and reading

void TCustomComPort::CheckOpen() const
{
    // Tests the handle rather than FConnected; error 24 never carries a system code.
    if (FHandle == INVALID_HANDLE_VALUE)
        RaiseComError(CEPortNotOpen);
}

int TCustomComPort::WriteBytes(const void* buffer, int count)
{
    CheckOpen();
    int written = 0;
    // The deadline comes from the time-outs at each call, so a change between writes applies to
    // the next write without re-applying anything.
    if (ComWrite(FHandle, buffer, count, WriteTimeoutMs(FTimeouts, count), written) != 0)
        RaiseComError(CE_WriteFailed, ComLastError());
    return written;
}

int TCustomComPort::WriteText(const std::string& text)
{
    if (text.empty())
        return 0;
    // Returns before CheckOpen, so an empty string gives 0 even on a closed port.
    return WriteBytes(text.data(), static_cast<int>(text.size()));
}

int TCustomComPort::ReadBytes(void* buffer, int count)
{
    CheckOpen();
    int got = 0;
    if (ComRead(FHandle, buffer, count, got) != 0)
        RaiseComError(CE_ReadFailed, ComLastError());
    InputQueueCount();  // the device's state is queried once more after every read
    return got;
}

int TCustomComPort::InputQueueCount()
{
    int count = 0;
    // A failed query raises error 10.
    if (ComInputCount(FHandle, count) != 0)
        RaiseComError(CE_ClearComFailed, ComLastError());
    return count;
}

TComErrors TCustomComPort::LineErrors()
{
    TComErrorCounters now;
    // A failed query keeps the snapshot, so the next successful query still reports the errors
    // counted since the last one.
    if (ComReadErrorCounters(FHandle, now) != 0)
        RaiseComError(CE_ClearComFailed, ComLastError());
    TComErrors errors;
    // Each counter that moved since the snapshot sets one flag, however many errors it counted.
    // Example: Frame was 3 at the last query and is 5 now, which gives ceFrame; the next query
    // with no new errors gives none.
    if (now.Frame != FErrorCounters.Frame)
        errors.Include(ceFrame);
    // Parity errors are reported only while parity checking is on, though the snapshot below still
    // takes up their count.
    if (now.Parity != FErrorCounters.Parity && FParity.Check())
        errors.Include(ceRxParity);
    if (now.Overrun != FErrorCounters.Overrun)
        errors.Include(ceOverrun);
    if (now.Break != FErrorCounters.Break)
        errors.Include(ceBreak);
    if (now.BufferOverrun != FErrorCounters.BufferOverrun)
        errors.Include(ceRxOver);
    FErrorCounters = now;  // the query clears what it reports
    return errors;
}

TComSignals TCustomComPort::ModemSignals()
{
    unsigned status = 0;
    if (ComModemStatus(FHandle, status) != 0)
        RaiseComError(CE_ModemStatFailed, ComLastError());
    TComSignals lines;
    // Each known status bit becomes one signal; any other bits are dropped.
    if (status & ComStatusCTS)
        lines.Include(csCTS);
    if (status & ComStatusDSR)
        lines.Include(csDSR);
    if (status & ComStatusRing)
        lines.Include(csRing);
    if (status & ComStatusRLSD)
        lines.Include(csRLSD);
    return lines;
}

void TCustomComPort::SetDtrLine(bool on)
{
    // A failure raises error 12; SetRtsLine below does the same.
    if (ComSetModemLine(FHandle, TComModemLine::Dtr, on) != 0)
        RaiseComError(CE_EscapeComFailed, ComLastError());
}

void TCustomComPort::SetRtsLine(bool on)
{
    if (ComSetModemLine(FHandle, TComModemLine::Rts, on) != 0)
        RaiseComError(CE_EscapeComFailed, ComLastError());
}

// ---------------------------------------------------------------------------
// Event dispatch

void TCustomComPort::DispatchEvents(TComEvents events, const std::function<bool()>& cancelled)
{
    // Steps run in DispatchOrder's order, not in the order of bits in events: line errors come
    // first, then received data.
    for (const TComEvent event : DispatchOrder) {
        if (!events.Contains(event))
            continue;
        // Asked before each step that will run, so once a handler closes the port no later step
        // touches it.
        if (cancelled())
            return;  // the port was closed (maybe destroyed) by an earlier step's handler
        switch (event) {
        case evError: {
            // A wake-up for evError whose counters show no new error fires nothing.
            const TComErrors errors = LineErrors();
            if (!errors.Empty())
                DoError(errors);
            break;
        }
        case evRxChar: RxCharStep(); break;
        case evTxEmpty: DoTxEmpty(); break;
        case evBreak: DoBreak(); break;
        case evRing: DoRing(); break;
        case evCTS: DoCTSChange(ModemSignals().Contains(csCTS)); break;
        case evDSR: DoDSRChange(ModemSignals().Contains(csDSR)); break;
        case evRxFlag: DoRxFlag(); break;
        case evRLSD: DoRLSDChange(ModemSignals().Contains(csRLSD)); break;
        case evRx80Full: DoRx80Full(); break;
        }
    }
}

void TCustomComPort::RxCharStep()
{
    // Takes a fresh count of waiting bytes; with none waiting, no handler runs.
    const int count = InputQueueCount();
    if (count <= 0)
        return;
    if (FTriggersOnRxChar) {
        // The handler gets only the count and does its own reading.
        DoRxChar(count);
        return;
    }
    // Otherwise the waiting bytes are read here; ReadBytes may return fewer, so a count of 5 with
    // 3 bytes read passes 3.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(count));
    const int got = ReadBytes(buffer.data(), count);
    if (got > 0)
        DoRxBuf(buffer.data(), got);  // the bytes actually read, never a stale tail
}

// Each step calls a copy of its handler: a handler may reassign its own slot
// or close and free the port while it runs.
void TCustomComPort::DoAfterClose()
{
    if (auto handler = OnAfterClose)
        handler(this);
}

void TCustomComPort::DoAfterOpen()
{
    if (auto handler = OnAfterOpen)
        handler(this);
}

void TCustomComPort::DoBeforeClose()
{
    if (auto handler = OnBeforeClose)
        handler(this);
}

void TCustomComPort::DoBeforeOpen()
{
    if (auto handler = OnBeforeOpen)
        handler(this);
}

void TCustomComPort::DoRxChar(int Count)
{
    if (auto handler = OnRxChar)
        handler(this, Count);
}

void TCustomComPort::DoRxBuf(const void* Buffer, int Count)
{
    if (auto handler = OnRxBuf)
        handler(this, Buffer, Count);
}

void TCustomComPort::DoTxEmpty()
{
    if (auto handler = OnTxEmpty)
        handler(this);
}

void TCustomComPort::DoBreak()
{
    if (auto handler = OnBreak)
        handler(this);
}

void TCustomComPort::DoRing()
{
    if (auto handler = OnRing)
        handler(this);
}

void TCustomComPort::DoRxFlag()
{
    if (auto handler = OnRxFlag)
        handler(this);
}

void TCustomComPort::DoCTSChange(bool OnOff)
{
    if (auto handler = OnCTSChange)
        handler(this, OnOff);
}

void TCustomComPort::DoDSRChange(bool OnOff)
{
    if (auto handler = OnDSRChange)
        handler(this, OnOff);
}

void TCustomComPort::DoError(TComErrors Errors)
{
    if (auto handler = OnError)
        handler(this, Errors);
}

void TCustomComPort::DoRLSDChange(bool OnOff)
{
    if (auto handler = OnRLSDChange)
        handler(this, OnOff);
}

void TCustomComPort::DoRx80Full()
{
    if (auto handler = OnRx80Full)
        handler(this);
}
