#pragma once
// The serial port component: its settings, opening and closing a device, the
// line operations, writing and reading, and the delivery of received
// characters to the main thread by its event thread (com_thread.h).
//
// Everything here runs on the thread that created the port (the main thread);
// with smNone the event handlers run on the event thread instead.
#include "serial/com_error.h"
#include "serial/com_settings.h"
#include "serial/com_types.h"
#include "serial/serial_platform_posix.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class TComThread;

class TCustomComPort : public QObject {
public:
    explicit TCustomComPort(QObject* owner = nullptr);
    ~TCustomComPort() override;  // closes an open port (with its events)
    TCustomComPort(const TCustomComPort&) = delete;
    TCustomComPort& operator=(const TCustomComPort&) = delete;

    // Opening fires OnBeforeOpen, opens and configures the device, starts the
    // event thread (unless Events is empty), fires OnAfterOpen and then
    // OnCTSChange, OnDSRChange and OnRLSDChange with the lines' states.
    // Closing fires the three signal events with false and OnBeforeClose,
    // discards unsent bytes, stops the thread (which discards both queues),
    // closes the device and fires OnAfterClose. Each does nothing when the
    // port already is in the state asked for.
    void OpenPort();
    void ClosePort();
    bool Connected() const { return FConnected; }
    void SetConnected(bool value);

    // While the owner applies its stored settings, SetConnected only records
    // the value and nothing is applied to a device; Loaded() then opens the
    // port if true was recorded, reporting a failure through
    // ReportUnhandledError instead of raising it.
    void BeginLoading() { FLoading = true; }
    void Loaded();
    bool Loading() const { return FLoading; }

    // Settings. A change to a different value while open re-applies at once.
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& name);  // a new name while open closes and reopens
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate value);
    int CustomBaudRate() const { return FCustomBaudRate; }
    void SetCustomBaudRate(int value);  // used when BaudRate is brCustom
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits value);
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits value);
    bool DiscardNull() const { return FDiscardNull; }
    void SetDiscardNull(bool value);
    char EventChar() const { return FEventChar; }
    void SetEventChar(char value);
    TComEvents Events() const { return FEvents; }
    void SetEvents(TComEvents value);  // read when the port opens
    bool TriggersOnRxChar() const { return FTriggersOnRxChar; }
    void SetTriggersOnRxChar(bool value);
    TSyncMethod SyncMethod() const { return FSyncMethod; }
    void SetSyncMethod(TSyncMethod value);  // refused with error 14 while open
    TStoredProps StoredProps() const { return FStoredProps; }
    void SetStoredProps(TStoredProps value) { FStoredProps = value; }
    unsigned CodePage() const { return FCodePage; }
    void SetCodePage(unsigned value) { FCodePage = value; }

    TComParity& Parity() { return FParity; }
    const TComParity& Parity() const { return FParity; }
    void SetParity(const TComParity& value) { FParity.Assign(value); }
    TComFlowControl& FlowControl() { return FFlowControl; }
    const TComFlowControl& FlowControl() const { return FFlowControl; }
    void SetFlowControl(const TComFlowControl& value) { FFlowControl.Assign(value); }
    TComTimeouts& Timeouts() { return FTimeouts; }
    const TComTimeouts& Timeouts() const { return FTimeouts; }
    void SetTimeouts(const TComTimeouts& value) { FTimeouts.Assign(value); }
    TComBuffer& Buffer() { return FBuffer; }
    const TComBuffer& Buffer() const { return FBuffer; }
    void SetBuffer(const TComBuffer& value) { FBuffer.Assign(value); }

    // Writes wait until the device has taken the bytes or the write time-out
    // has passed, and give the count taken. Reads never wait: they give what is
    // waiting, at most count bytes, 0 when nothing is. On a closed port both
    // raise "Port Not Open".
    int WriteBytes(const void* buffer, int count);
    int WriteText(const std::string& text);  // empty: 0, nothing written, no error
    int ReadBytes(void* buffer, int count);
    int InputQueueCount();  // received bytes waiting
    TComErrors LineErrors();  // line errors since the last query
    TComSignals ModemSignals();
    void SetDtrLine(bool on);
    void SetRtsLine(bool on);

    // Event slots; an empty one is skipped. Sender is the port.
    TNotifyEvent OnAfterOpen;
    TNotifyEvent OnAfterClose;
    TNotifyEvent OnBeforeOpen;
    TNotifyEvent OnBeforeClose;
    TRxCharEvent OnRxChar;   // Count: bytes waiting when the event is dispatched
    TRxBufEvent OnRxBuf;     // instead of OnRxChar when TriggersOnRxChar is false
    TNotifyEvent OnTxEmpty;
    TNotifyEvent OnBreak;
    TNotifyEvent OnRing;
    TNotifyEvent OnRxFlag;
    TComSignalEvent OnCTSChange;
    TComSignalEvent OnDSRChange;
    TComSignalEvent OnRLSDChange;
    TComErrorEvent OnError;
    TNotifyEvent OnRx80Full;

protected:
    virtual void CreateHandle();
    virtual void DestroyHandle();
    virtual void ApplySettings();  // queue sizes, line settings, time-outs

    virtual void DoAfterClose();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoBeforeOpen();
    virtual void DoRxChar(int Count);
    virtual void DoRxBuf(const void* Buffer, int Count);
    virtual void DoTxEmpty();
    virtual void DoBreak();
    virtual void DoRing();
    virtual void DoRxFlag();
    virtual void DoCTSChange(bool OnOff);
    virtual void DoDSRChange(bool OnOff);
    virtual void DoError(TComErrors Errors);
    virtual void DoRLSDChange(bool OnOff);
    virtual void DoRx80Full();

    virtual void ApplyDCB();
    template <class T>
    void SetLineSetting(T& field, T value);
    virtual void ApplyTimeouts();
    virtual void ApplyBuffer();

private:
    friend class TComParity;
    friend class TComFlowControl;
    friend class TComTimeouts;
    friend class TComBuffer;
    friend class TComThread;

    bool CanApply() const { return FConnected && !FLoading; }
    TComLineSettings LineSettings() const;
    void CheckOpen() const;
    void CallAfterOpen();
    void CallBeforeClose();
    void StopEventThread();
    void ForceClose() noexcept;
    // Runs the steps of one wake-up in their fixed order; between steps it
    // asks cancelled() whether the port was closed meanwhile.
    void DispatchEvents(TComEvents events, const std::function<bool()>& cancelled);
    void RxCharStep();

    std::string FPort = "COM1";
    TBaudRate FBaudRate = br9600;
    int FCustomBaudRate = 9600;
    TStopBits FStopBits = sbOneStopBit;
    TDataBits FDataBits = dbEight;
    bool FDiscardNull = false;
    char FEventChar = 0;
    TComEvents FEvents = TComEvents::All();
    bool FTriggersOnRxChar = true;
    TSyncMethod FSyncMethod = smThreadSync;
    TStoredProps FStoredProps {spBasic};
    unsigned FCodePage = 0;
    TComParity FParity {this};
    TComFlowControl FFlowControl {this};
    TComTimeouts FTimeouts {this};
    TComBuffer FBuffer {this};

    TComHandle FHandle = INVALID_HANDLE_VALUE;
    bool FConnected = false;
    bool FClosing = false;
    bool FLoading = false;
    bool FLoadedConnected = false;
    std::unique_ptr<TComThread> FEventThread;
    TComErrorCounters FErrorCounters;  // the driver's counts at the last line-error query
};

// The port as the window uses it.
class TComPort : public TCustomComPort {
public:
    using TCustomComPort::TCustomComPort;
};
