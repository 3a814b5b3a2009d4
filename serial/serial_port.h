#pragma once
// The serial port: its settings, opening and closing a device, the line
// operations, writing and reading, and the delivery of received characters to
// the port's thread by its event thread (serial_event_thread.h).
//
// Everything here runs on the thread that created the port, which runs the
// event loop (core/event_loop.h);
// with EventDelivery::Direct the event handlers run on the event thread instead.
#include "serial/serial_platform.h"
#include "serial/serial_port_error.h"
#include "serial/serial_settings.h"
#include "serial/serial_types.h"

#include <functional>
#include <memory>
#include <string>

class SerialEventThread;

class SerialPort {
public:
    SerialPort();
    ~SerialPort(); // closes an open port (with its events)
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opening runs onBeforeOpen, opens and configures the device, starts the
    // event thread (unless events() is empty), runs onAfterOpen and then
    // onCtsChange, onDsrChange and onCarrierDetectChange with the lines' states.
    // Closing runs the three signal handlers with false and onBeforeClose,
    // discards unsent bytes, stops the thread (which discards both queues),
    // closes the device and runs onAfterClose. Each does nothing when the
    // port already is in the state asked for.
    void open();
    void close();
    bool isOpen() const { return m_open; }
    void setOpen(bool value);

    // While the owner applies its stored settings, setOpen only records the
    // value and nothing is applied to a device; endLoading() then opens the
    // port if true was recorded, reporting a failure through
    // reportUnhandledError instead of throwing it.
    void beginLoading() { m_loading = true; }
    void endLoading();
    bool isLoading() const { return m_loading; }

    // Settings. A change to a different value while open re-applies at once.
    const std::string& portName() const { return m_portName; }
    void setPortName(const std::string& name); // a new name while open closes and reopens
    BaudRate baudRate() const { return m_baudRate; }
    void setBaudRate(BaudRate value);
    int customBaudRate() const { return m_customBaudRate; }
    void setCustomBaudRate(int value); // used when baudRate() is BaudRate::Custom
    StopBits stopBits() const { return m_stopBits; }
    void setStopBits(StopBits value);
    DataBits dataBits() const { return m_dataBits; }
    void setDataBits(DataBits value);
    bool discardNull() const { return m_discardNull; }
    void setDiscardNull(bool value);
    char eventChar() const { return m_eventChar; }
    void setEventChar(char value);
    SerialEvents events() const { return m_events; }
    void setEvents(SerialEvents value); // read when the port opens
    bool triggersOnRxChar() const { return m_triggersOnRxChar; }
    void setTriggersOnRxChar(bool value);
    EventDelivery eventDelivery() const { return m_eventDelivery; }
    void setEventDelivery(EventDelivery value); // refused with error 14 while open
    StoredSettings storedSettings() const { return m_storedSettings; }
    void setStoredSettings(StoredSettings value) { m_storedSettings = value; }
    unsigned codePage() const { return m_codePage; }
    void setCodePage(unsigned value) { m_codePage = value; }

    ParitySettings& parity() { return m_parity; }
    const ParitySettings& parity() const { return m_parity; }
    void setParity(const ParitySettings& value) { m_parity.assign(value); }
    FlowControlSettings& flowControl() { return m_flowControl; }
    const FlowControlSettings& flowControl() const { return m_flowControl; }
    void setFlowControl(const FlowControlSettings& value) { m_flowControl.assign(value); }
    TimeoutSettings& timeouts() { return m_timeouts; }
    const TimeoutSettings& timeouts() const { return m_timeouts; }
    void setTimeouts(const TimeoutSettings& value) { m_timeouts.assign(value); }
    QueueSizes& queueSizes() { return m_queueSizes; }
    const QueueSizes& queueSizes() const { return m_queueSizes; }
    void setQueueSizes(const QueueSizes& value) { m_queueSizes.assign(value); }

    // Writes wait until the device has taken the bytes or the write time-out
    // has passed, and give the count taken. Reads never wait: they give what is
    // waiting, at most count bytes, 0 when nothing is. On a closed port both
    // throw "Port Not Open".
    int writeBytes(const void* buffer, int count);
    int writeText(const std::string& text); // empty: 0, nothing written, no error
    int readBytes(void* buffer, int count);
    int inputQueueCount(); // received bytes waiting
    // Written bytes the driver has not sent yet; 0 when the device cannot
    // tell (a pseudo-terminal hands every byte over at once).
    int outputQueueCount();
    void discardInput();     // drops received bytes not yet read
    LineErrors lineErrors(); // line errors since the last query
    ModemSignals modemSignals();
    void setDtr(bool on);
    void setRts(bool on);

    // Event handlers; an empty one is skipped. The sender is the port.
    NotifyHandler onAfterOpen;
    NotifyHandler onAfterClose;
    NotifyHandler onBeforeOpen;
    NotifyHandler onBeforeClose;
    RxCharHandler onRxChar;     // count: bytes waiting when the event is dispatched
    RxBufferHandler onRxBuffer; // instead of onRxChar when triggersOnRxChar() is false
    NotifyHandler onTxEmpty;
    NotifyHandler onBreak;
    NotifyHandler onRing;
    NotifyHandler onEventCharReceived;
    SignalChangeHandler onCtsChange;
    SignalChangeHandler onDsrChange;
    SignalChangeHandler onCarrierDetectChange;
    LineErrorHandler onLineError;
    NotifyHandler onRxQueueAlmostFull;
    // The device went away while the port was open (a USB adapter unplugged).
    // The port has closed itself first, running the close handlers as close()
    // does; needs a running event thread, so events() must not be empty.
    NotifyHandler onDeviceLost;

    // How the port was lost while open: its line hung up at the far end with
    // the device still there, or the device itself went away. Told by the
    // device lost event, and by a read or write that failed for it; kept
    // until the port opens again.
    enum class Loss { None, LineHungUp, DeviceGone };
    Loss loss() const { return m_loss; }
    // Looks now whether the open device has hung up, and how; None while it has not.
    Loss checkForLoss();

private:
    friend class ParitySettings;
    friend class FlowControlSettings;
    friend class TimeoutSettings;
    friend class QueueSizes;
    friend class SerialEventThread;

    void openDevice();
    void closeDevice();
    void applySettings(); // queue sizes, line settings, time-outs
    void applyLineSettings();
    template <class T>
    void setLineSetting(T& field, T value);
    void applyTimeouts();
    void applyQueueSizes();

    bool canApply() const { return m_open && !m_loading; }
    SerialDevice::LineSettings deviceLineSettings() const;
    void checkOpen() const;
    void announceOpen();
    void announceClose();
    void stopEventThread();
    void forceClose() noexcept;
    // Runs the steps of one wake-up in their fixed order; between steps it
    // asks cancelled() whether the port was closed meanwhile.
    void dispatchEvents(SerialEvents events, const std::function<bool()>& cancelled);
    void rxCharStep();
    void handleDeviceLost();

    // Each runs a copy of its handler: a handler may reassign its own slot or
    // close and free the port while it runs.
    void fireAfterClose();
    void fireAfterOpen();
    void fireBeforeClose();
    void fireBeforeOpen();
    void fireRxChar(int count);
    void fireRxBuffer(const void* buffer, int count);
    void fireTxEmpty();
    void fireBreak();
    void fireRing();
    void fireEventCharReceived();
    void fireCtsChange(bool on);
    void fireDsrChange(bool on);
    void fireLineError(LineErrors errors);
    void fireCarrierDetectChange(bool on);
    void fireRxQueueAlmostFull();
    void fireDeviceLost();

    std::string m_portName = "COM1";
    BaudRate m_baudRate = BaudRate::Baud9600;
    int m_customBaudRate = 9600;
    StopBits m_stopBits = StopBits::One;
    DataBits m_dataBits = DataBits::Eight;
    bool m_discardNull = false;
    char m_eventChar = 0;
    SerialEvents m_events = SerialEvents::all();
    bool m_triggersOnRxChar = true;
    EventDelivery m_eventDelivery = EventDelivery::BlockingQueued;
    StoredSettings m_storedSettings {StoredSetting::Basic};
    unsigned m_codePage = 0;
    ParitySettings m_parity {this};
    FlowControlSettings m_flowControl {this};
    TimeoutSettings m_timeouts {this};
    QueueSizes m_queueSizes {this};

    SerialDevice::Handle m_handle = SerialDevice::InvalidHandle;
    bool m_open = false;
    bool m_closing = false;
    Loss m_loss = Loss::None;
    bool m_loading = false;
    bool m_loadedOpen = false;
    std::unique_ptr<SerialEventThread> m_eventThread;
    SerialDevice::ErrorCounters m_errorCounters; // the driver's counts at the last line-error query
    // False once the port is gone: work posted for it to the event loop, or a
    // handler that closed and freed it, looks here first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
