// The serial port: opening and closing, settings, the data path and the
// dispatch of the event thread's wake-ups to the handlers.
#include "serial/serial_port.h"

#include "core/exception.h"
#include "serial/open_failure.h"
#include "serial/serial_event_thread.h"

#include <climits>
#include <cstdint>
#include <system_error>
#include <vector>

namespace {

// Indexed by the underlying value of BaudRate. deviceLineSettings reads it only at indices 1
// through BaudRate::Baud256000's value, so entry 0 is never taken from here.
constexpr int baudRates[] = {
    0, 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000,
};

// The order in which the steps of one wake-up run.
constexpr SerialEvent dispatchOrder[] = {
    SerialEvent::LineError,     SerialEvent::RxChar,
    SerialEvent::TxEmpty,       SerialEvent::Break,
    SerialEvent::Ring,          SerialEvent::Cts,
    SerialEvent::Dsr,           SerialEvent::EventCharReceived,
    SerialEvent::CarrierDetect, SerialEvent::RxQueueAlmostFull,
};

SerialDevice::LineDrive dtrDrive(DtrControl control)
{
    switch (control) {
    case DtrControl::Disable: return SerialDevice::LineDrive::Low;
    case DtrControl::Enable: return SerialDevice::LineDrive::High;
    case DtrControl::Handshake: return SerialDevice::LineDrive::Handshake;
    }
    // Reached only for a value outside the listed enumerators; such a value drives the line low.
    return SerialDevice::LineDrive::Low;
}

// Toggle shares Disable's low level, because the line is driven only between transmissions.
SerialDevice::LineDrive rtsDrive(RtsControl control)
{
    switch (control) {
    case RtsControl::Disable: return SerialDevice::LineDrive::Low;
    case RtsControl::Enable: return SerialDevice::LineDrive::High;
    case RtsControl::Handshake: return SerialDevice::LineDrive::Handshake;
    case RtsControl::Toggle: return SerialDevice::LineDrive::Low; // idle between transmissions
    }
    return SerialDevice::LineDrive::Low;
}

// The write deadline: a multiplier per byte plus a constant, both read as the
// unsigned 32-bit values they stand for; both 0 means no limit.
int writeTimeoutMs(const TimeoutSettings& timeouts, int count)
{
    // The value is cast through uint32_t first, so a negative int is read as its unsigned 32-bit
    // pattern and is not sign-extended into a huge 64-bit number.
    const std::uint64_t multiplier = static_cast<std::uint32_t>(timeouts.writeTotalMultiplier());
    const std::uint64_t constant = static_cast<std::uint32_t>(timeouts.writeTotalConstant());
    // The product is formed in 64 bits so that a large multiplier times count does not wrap as it
    // would in 32. For example, multiplier 10, count 100 and constant 500 give 1500 ms.
    const std::uint64_t total = multiplier * static_cast<std::uint64_t>(count) + constant;
    // A total above INT_MAX cannot be passed as an int, so it returns the same -1 as the zero
    // case.
    if (total == 0 || total > static_cast<std::uint64_t>(INT_MAX))
        return -1;
    return static_cast<int>(total);
}

} // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    *m_alive = false;
    // A destructor cannot throw: a close that fails still frees the device.
    try {
        close();
    } catch (const std::exception& error) {
        // close() threw partway, so forceClose stops the thread and frees whatever handle is left
        // without throwing again.
        forceClose();
        reportUnhandledError(error);
    } catch (...) {
        // A non-std exception cannot be reported, so it is dropped after the forced close.
        forceClose();
    }
}

// ---------------------------------------------------------------------------
// Opening and closing

void SerialPort::open()
{
    // An open requested from a handler that runs during close() is ignored.
    if (m_open || m_closing)
        return;
    fireBeforeOpen();
    // An onBeforeOpen handler may call open() itself; the outer call must not open a second
    // device.
    if (m_open)
        return; // the handler opened it

    openDevice();
    // Set before applySettings because canApply() requires m_open; with it still false, every
    // apply step would return early and leave the device unconfigured.
    m_open = true;
    try {
        applySettings();
    } catch (...) {
        // Undoes the open so that a failed configuration leaves no half-open port, then rethrows
        // the original error.
        closeDevice();
        m_open = false;
        throw;
    }

    // With no events selected, no thread is started, so onDeviceLost can never fire for this open.
    if (!m_events.isEmpty()) {
        // A thread that cannot be set up or started fails the open: the device is closed again.
        const auto undo = [this] {
            m_eventThread.reset();
            closeDevice();
            m_open = false;
        };
        try {
            // The thread gets the handle, the event set and the delivery mode at this moment;
            // later setEvents calls do not reach it until the next open.
            m_eventThread = std::make_unique<SerialEventThread>(this, m_handle, m_events, m_eventDelivery);
            m_eventThread->start();
        } catch (const std::system_error& error) {
            undo();
            // A failure to create or start the thread becomes OpenFailed, carrying the system
            // error code.
            throwSerialError(SerialErrorCode::OpenFailed, error.code().value());
        } catch (...) {
            undo();
            throw;
        }
    }

    // Takes the counter snapshot, so the first lineErrors() reports only errors that arise after
    // the open.
    SerialDevice::readErrorCounters(m_handle, m_errorCounters); // line errors count from here
    // Runs last, once the thread is running and the settings are in place, so handlers see a fully
    // working port.
    announceOpen();
}

void SerialPort::close()
{
    if (!m_open || m_closing)
        return;
    m_closing = true; // handlers run while closing must not start a second close
    try {
        announceClose();
        // Unsent output is dropped while the event thread still runs; the thread is stopped only
        // afterwards.
        if (SerialDevice::discardOutput(m_handle) != 0)
            throwSerialError(SerialErrorCode::PurgeFailed, SerialDevice::lastError());
        stopEventThread();
        closeDevice();
        m_open = false;
    } catch (...) {
        // m_open keeps its value, so after a failed close the port still counts as open and a
        // later close() can try again.
        m_closing = false;
        throw;
    }
    m_closing = false;
    // Runs after m_closing is cleared, so an onAfterClose handler may reopen the port.
    fireAfterClose();
}

void SerialPort::setOpen(bool value)
{
    // While loading, nothing touches the device; only the wish is kept for endLoading().
    if (m_loading) {
        m_loadedOpen = value;
        return;
    }
    if (value == m_open)
        return;
    if (value)
        open();
    else
        close();
}

void SerialPort::endLoading()
{
    // Cleared before open() so that canApply() lets the settings reach the device.
    m_loading = false;
    if (!m_loadedOpen)
        return;
    try {
        open();
    } catch (const std::exception& error) {
        // Only std::exception is caught here; any other thrown type reaches the caller.
        reportUnhandledError(error);
    }
}

void SerialPort::openDevice()
{
    // A loss recorded during the previous session is forgotten only here, when a new open starts.
    m_loss = Loss::None;
    SerialDevice::OpenFailure failure;
    // The port name is mapped to a device path; on failure, the reason filled into failure travels
    // in the exception.
    m_handle = SerialDevice::open(SerialDevice::pathForPortName(m_portName), failure);
    if (m_handle == SerialDevice::InvalidHandle)
        throw SerialOpenError(failure);
}

void SerialPort::closeDevice()
{
    // The descriptor is gone even when close reports an error; keeping its
    // number would close whatever reuses it later.
    SerialDevice::close(m_handle);
    m_handle = SerialDevice::InvalidHandle;
}

void SerialPort::applySettings()
{
    // Any step that throws makes open() close the device again, so the steps after it do not run.
    applyQueueSizes();
    applyLineSettings();
    applyTimeouts();
}

void SerialPort::announceOpen()
{
    fireAfterOpen();
    // Each handler may close the port, so m_open is checked again before each further handler runs
    // and before each modem-status read.
    if (!m_open)
        return;
    // The status is read anew for each signal, so each handler sees the line state as it is when
    // that handler is called.
    fireCtsChange(modemSignals().contains(ModemSignal::Cts));
    if (!m_open)
        return;
    fireDsrChange(modemSignals().contains(ModemSignal::Dsr));
    if (!m_open)
        return;
    fireCarrierDetectChange(modemSignals().contains(ModemSignal::CarrierDetect));
}

void SerialPort::announceClose()
{
    // Reentrant closes are blocked by m_closing, so these handlers run without checks, even if one
    // of them calls close().
    fireCtsChange(false);
    fireDsrChange(false);
    fireCarrierDetectChange(false);
    fireBeforeClose();
}

void SerialPort::stopEventThread()
{
    if (!m_eventThread)
        return;
    m_eventThread->stop();
    m_eventThread.reset();
    // Runs only after the thread has been stopped and destroyed.
    SerialDevice::discardAll(m_handle); // the thread's way out: both queues discarded
}

void SerialPort::forceClose() noexcept
{
    try {
        // Unlike stopEventThread, this does not purge the queues; it only ends the thread and
        // frees the handle.
        if (m_eventThread) {
            m_eventThread->stop();
            m_eventThread.reset();
        }
    } catch (...) {
        // Joining failed: leave the thread object alive rather than end the process.
        static_cast<void>(m_eventThread.release());
    }
    // The handle is checked so that a device already closed by the failed close is not closed
    // twice.
    if (m_handle != SerialDevice::InvalidHandle)
        closeDevice();
    m_open = false;
    m_closing = false;
}

// ---------------------------------------------------------------------------
// Settings

void SerialPort::setPortName(const std::string& name)
{
    if (name == m_portName)
        return;
    m_portName = name;
    // When closed or loading, the new name is only stored and is used at the next open. When open,
    // the reopen runs every open and close handler.
    if (m_open && !m_loading) {
        close();
        open();
    }
}

// A line setting that changes is applied to an open device at once.
template <class T>
void SerialPort::setLineSetting(T& field, T value)
{
    if (value == field)
        return;
    // The field is set before applying, so if the device refuses, the new value stays stored and
    // is used at the next open.
    field = value;
    applyLineSettings();
}

void SerialPort::setBaudRate(BaudRate value)
{
    setLineSetting(m_baudRate, value);
}
void SerialPort::setCustomBaudRate(int value)
{
    setLineSetting(m_customBaudRate, value);
}
void SerialPort::setStopBits(StopBits value)
{
    setLineSetting(m_stopBits, value);
}
void SerialPort::setDataBits(DataBits value)
{
    setLineSetting(m_dataBits, value);
}
void SerialPort::setDiscardNull(bool value)
{
    setLineSetting(m_discardNull, value);
}
void SerialPort::setEventChar(char value)
{
    setLineSetting(m_eventChar, value);
}

void SerialPort::setEvents(SerialEvents value)
{
    // Not checked against the open state; the thread keeps the set it got at open.
    m_events = value;
}

void SerialPort::setTriggersOnRxChar(bool value)
{
    // Read by rxCharStep at each dispatch, so the change takes effect from the next wake-up.
    m_triggersOnRxChar = value;
}

void SerialPort::setEventDelivery(EventDelivery value)
{
    if (value == m_eventDelivery)
        return;
    // The running thread was built with the old mode, so a change is refused while the port is
    // open and not loading.
    if (m_open && !m_loading)
        throwSerialError(SerialErrorCode::ChangeWhileOpen);
    m_eventDelivery = value;
}

SerialDevice::LineSettings SerialPort::deviceLineSettings() const
{
    SerialDevice::LineSettings settings;
    const int rateIndex = static_cast<int>(m_baudRate);
    if (m_baudRate == BaudRate::Custom)
        settings.baudRate = m_customBaudRate;
    else if (rateIndex > 0 && rateIndex <= static_cast<int>(BaudRate::Baud256000))
        settings.baudRate = baudRates[rateIndex];
    else
        settings.baudRate = 0; // refused by the device layer
    // The enum counts from five data bits: underlying value 0 gives 5, and value 3 gives 8.
    settings.dataBits = 5 + static_cast<int>(m_dataBits);
    settings.parity = static_cast<int>(m_parity.bits());
    // The enum's underlying value is passed on unchanged as the device layer's stop-bit code.
    settings.stopBits = static_cast<int>(m_stopBits);
    settings.ctsFlow = m_flowControl.outCtsFlow();
    settings.xonXoffOut = m_flowControl.xonXoffOut();
    settings.xonXoffIn = m_flowControl.xonXoffIn();
    settings.xonChar = static_cast<unsigned char>(m_flowControl.xonChar());
    settings.xoffChar = static_cast<unsigned char>(m_flowControl.xoffChar());
    settings.parityCheck = m_parity.check();
    settings.dtr = dtrDrive(m_flowControl.dtrControl());
    settings.rts = rtsDrive(m_flowControl.rtsControl());
    return settings;
}

void SerialPort::applyLineSettings()
{
    // Closed or loading: the values wait until open() calls applySettings.
    if (!canApply())
        return;
    if (SerialDevice::applyLineSettings(m_handle, deviceLineSettings()) != 0)
        throwSerialError(SerialErrorCode::SetStateFailed, SerialDevice::lastError());
}

void SerialPort::applyTimeouts()
{
    // Writes take their deadline from the values at each call; only the device is checked here.
    if (!canApply())
        return;
    // Fails only when the handle itself is unusable.
    if (SerialDevice::checkHandle(m_handle) != 0)
        throwSerialError(SerialErrorCode::TimeoutsFailed, SerialDevice::lastError());
}

void SerialPort::applyQueueSizes()
{
    // The device keeps queues of its own size; the values are recorded only.
    if (!canApply())
        return;
    if (SerialDevice::checkHandle(m_handle) != 0)
        throwSerialError(SerialErrorCode::SetupFailed, SerialDevice::lastError());
}

// ---------------------------------------------------------------------------
// Line operations, writing and reading

void SerialPort::checkOpen() const
{
    // Tests the handle rather than m_open. The handle stays valid until closeDevice, so handlers
    // run during close() can still write and read.
    if (m_handle == SerialDevice::InvalidHandle)
        throwSerialError(SerialErrorCode::PortNotOpen);
}

int SerialPort::writeBytes(const void* buffer, int count)
{
    checkOpen();
    int written = 0;
    // The deadline is worked out per call from this call's count and the current time-out values.
    if (SerialDevice::write(m_handle, buffer, count, writeTimeoutMs(m_timeouts, count), written) != 0)
        throwSerialError(SerialErrorCode::WriteFailed, SerialDevice::lastError());
    return written;
}

int SerialPort::writeText(const std::string& text)
{
    // Returns before checkOpen, so an empty text gives 0 even on a closed port.
    if (text.empty())
        return 0;
    return writeBytes(text.data(), static_cast<int>(text.size()));
}

int SerialPort::readBytes(void* buffer, int count)
{
    checkOpen();
    int got = 0;
    if (SerialDevice::read(m_handle, buffer, count, got) != 0)
        throwSerialError(SerialErrorCode::ReadFailed, SerialDevice::lastError());
    inputQueueCount(); // the device's state is queried once more after every read
    return got;
}

int SerialPort::inputQueueCount()
{
    int count = 0;
    // A failed count query is reported as ClearErrorFailed, the same code lineErrors and
    // outputQueueCount use.
    if (SerialDevice::inputCount(m_handle, count) != 0)
        throwSerialError(SerialErrorCode::ClearErrorFailed, SerialDevice::lastError());
    return count;
}

int SerialPort::outputQueueCount()
{
    int count = 0;
    if (SerialDevice::outputCount(m_handle, count) != 0)
        throwSerialError(SerialErrorCode::ClearErrorFailed, SerialDevice::lastError());
    return count;
}

void SerialPort::discardInput()
{
    if (SerialDevice::discardInput(m_handle) != 0)
        throwSerialError(SerialErrorCode::PurgeFailed, SerialDevice::lastError());
}

LineErrors SerialPort::lineErrors()
{
    SerialDevice::ErrorCounters now;
    // When the read fails, this throws before the snapshot changes, so the next query still
    // compares against the old counts.
    if (SerialDevice::readErrorCounters(m_handle, now) != 0)
        throwSerialError(SerialErrorCode::ClearErrorFailed, SerialDevice::lastError());
    LineErrors errors;
    // Each counter that moved adds one flag, however far it moved: frame 3 then 5 gives Frame
    // once.
    if (now.frame != m_errorCounters.frame)
        errors.insert(LineError::Frame);
    // Parity is reported only while checking is on. The snapshot below still takes the new count,
    // so parity errors that happen while checking is off are never reported later.
    if (now.parity != m_errorCounters.parity && m_parity.check())
        errors.insert(LineError::RxParity);
    if (now.overrun != m_errorCounters.overrun)
        errors.insert(LineError::Overrun);
    if (now.breaks != m_errorCounters.breaks)
        errors.insert(LineError::Break);
    if (now.bufferOverrun != m_errorCounters.bufferOverrun)
        errors.insert(LineError::RxOverflow);
    m_errorCounters = now; // the query clears what it reports
    return errors;
}

ModemSignals SerialPort::modemSignals()
{
    unsigned status = 0;
    if (SerialDevice::modemStatus(m_handle, status) != 0)
        throwSerialError(SerialErrorCode::ModemStatusFailed, SerialDevice::lastError());
    ModemSignals lines;
    // Each status bit maps to one signal; bits outside these four are ignored.
    if (status & SerialDevice::StatusCts)
        lines.insert(ModemSignal::Cts);
    if (status & SerialDevice::StatusDsr)
        lines.insert(ModemSignal::Dsr);
    if (status & SerialDevice::StatusRing)
        lines.insert(ModemSignal::Ring);
    if (status & SerialDevice::StatusCarrierDetect)
        lines.insert(ModemSignal::CarrierDetect);
    return lines;
}

void SerialPort::setDtr(bool on)
{
    // A failure to set the line is reported as EscapeFailed.
    if (SerialDevice::setModemLine(m_handle, SerialDevice::ModemLine::Dtr, on) != 0)
        throwSerialError(SerialErrorCode::EscapeFailed, SerialDevice::lastError());
}

void SerialPort::setRts(bool on)
{
    if (SerialDevice::setModemLine(m_handle, SerialDevice::ModemLine::Rts, on) != 0)
        throwSerialError(SerialErrorCode::EscapeFailed, SerialDevice::lastError());
}

// ---------------------------------------------------------------------------
// Event dispatch

void SerialPort::dispatchEvents(SerialEvents events, const std::function<bool()>& cancelled)
{
    // The steps follow dispatchOrder, not the order of the bits in events; for example, line
    // errors are always handled before received characters.
    for (const SerialEvent event : dispatchOrder) {
        if (!events.contains(event))
            continue;
        // Checked only before steps whose event is in the set, so no check is made after the last
        // step.
        if (cancelled())
            return; // the port was closed (maybe destroyed) by an earlier step's handler
        switch (event) {
        case SerialEvent::LineError: {
            // This query also moves the snapshot forward, so the next wake-up reports only newer
            // errors.
            const LineErrors errors = lineErrors();
            if (!errors.isEmpty())
                fireLineError(errors);
            break;
        }
        case SerialEvent::RxChar: rxCharStep(); break;
        case SerialEvent::TxEmpty: fireTxEmpty(); break;
        case SerialEvent::Break: fireBreak(); break;
        case SerialEvent::Ring: fireRing(); break;
        // The modem status is read at dispatch time, so the value may differ from the one that
        // caused the wake-up.
        case SerialEvent::Cts: fireCtsChange(modemSignals().contains(ModemSignal::Cts)); break;
        case SerialEvent::Dsr: fireDsrChange(modemSignals().contains(ModemSignal::Dsr)); break;
        case SerialEvent::EventCharReceived: fireEventCharReceived(); break;
        case SerialEvent::CarrierDetect:
            fireCarrierDetectChange(modemSignals().contains(ModemSignal::CarrierDetect));
            break;
        case SerialEvent::RxQueueAlmostFull: fireRxQueueAlmostFull(); break;
        }
    }
}

void SerialPort::rxCharStep()
{
    int count = 0;
    try {
        // On a lost device, the count query is the first call to fail.
        count = inputQueueCount();
    } catch (const SerialPortError&) {
        // The device went away between the wake-up and this look: that is
        // the loss, which the event thread meets at its next wait and tells
        // as such (the port closes, its owner hears of it), not an error.
        if (checkForLoss() != Loss::None)
            return;
        // Without a detected loss, the failure is a real error and goes on to the caller.
        throw;
    }
    // A wake-up that finds nothing waiting fires no handler.
    if (count <= 0)
        return;
    if (m_triggersOnRxChar) {
        // The bytes stay queued; the handler is expected to read them itself with readBytes.
        fireRxChar(count);
        return;
    }
    // Sized to the count seen a moment ago; readBytes may return fewer bytes.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(count));
    const int got = readBytes(buffer.data(), count);
    if (got > 0)
        fireRxBuffer(buffer.data(), got); // the bytes actually read, never a stale tail
}

SerialPort::Loss SerialPort::checkForLoss()
{
    // Looks only while open and only until a loss is recorded, so the first verdict stays until
    // the next open.
    if (m_open && m_loss == Loss::None && SerialDevice::hasHungUp(m_handle))
        m_loss = SerialDevice::nodeStillPresent(m_handle, SerialDevice::pathForPortName(m_portName)) ? Loss::LineHungUp
                                                                                                     : Loss::DeviceGone;
    return m_loss;
}

void SerialPort::handleDeviceLost()
{
    // A second notice, or one that arrives during a close, does nothing.
    if (!m_open || m_closing)
        return;
    // Told apart while the device is still held: once closed, a node that is
    // gone and one that was never looked at read the same.
    if (checkForLoss() == Loss::None)
        m_loss = Loss::DeviceGone;
    // Runs from the event loop: what a handler throws goes to the reporter.
    const std::shared_ptr<bool> alive = m_alive; // a close handler may free the port
    try {
        close();
        // Fires only if no close handler freed the port and none reopened it in onAfterClose.
        if (*alive && !m_open)
            fireDeviceLost();
    } catch (const std::exception& error) {
        reportUnhandledError(error);
    } catch (...) {
        // Wraps any non-std exception so that the reporter still gets one.
        reportUnhandledError(Exception("Unknown error in a serial port event handler"));
    }
}

void SerialPort::fireAfterClose()
{
    if (auto handler = onAfterClose)
        handler(this);
}

void SerialPort::fireAfterOpen()
{
    if (auto handler = onAfterOpen)
        handler(this);
}

void SerialPort::fireBeforeClose()
{
    if (auto handler = onBeforeClose)
        handler(this);
}

void SerialPort::fireBeforeOpen()
{
    if (auto handler = onBeforeOpen)
        handler(this);
}

void SerialPort::fireRxChar(int count)
{
    // count is the queue length rxCharStep saw, not a fresh reading.
    if (auto handler = onRxChar)
        handler(this, count);
}

void SerialPort::fireRxBuffer(const void* buffer, int count)
{
    // The buffer belongs to rxCharStep and is freed when it returns, so a handler must copy any
    // bytes it keeps.
    if (auto handler = onRxBuffer)
        handler(this, buffer, count);
}

void SerialPort::fireTxEmpty()
{
    if (auto handler = onTxEmpty)
        handler(this);
}

void SerialPort::fireBreak()
{
    if (auto handler = onBreak)
        handler(this);
}

void SerialPort::fireRing()
{
    if (auto handler = onRing)
        handler(this);
}

void SerialPort::fireEventCharReceived()
{
    if (auto handler = onEventCharReceived)
        handler(this);
}

void SerialPort::fireCtsChange(bool on)
{
    if (auto handler = onCtsChange)
        handler(this, on);
}

void SerialPort::fireDsrChange(bool on)
{
    if (auto handler = onDsrChange)
        handler(this, on);
}

void SerialPort::fireLineError(LineErrors errors)
{
    // From dispatch, errors is never empty; lineErrors() returning nothing skips this call.
    if (auto handler = onLineError)
        handler(this, errors);
}

void SerialPort::fireCarrierDetectChange(bool on)
{
    if (auto handler = onCarrierDetectChange)
        handler(this, on);
}

void SerialPort::fireRxQueueAlmostFull()
{
    if (auto handler = onRxQueueAlmostFull)
        handler(this);
}

void SerialPort::fireDeviceLost()
{
    // Runs only from handleDeviceLost, after the port has closed and m_loss has been set.
    if (auto handler = onDeviceLost)
        handler(this);
}
