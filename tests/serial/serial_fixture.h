#pragma once
// Shared helpers of the serial port tests: bounded waits on the event loop,
// an ordered log of the port's events, and measurements of the process.
#include "serial/com_port.h"

#include <functional>
#include <string>
#include <vector>

// Processes events until done() holds or timeoutMs has passed; false on time-out.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 2000);
// Processes events for ms milliseconds.
void ProcessEventsFor(int ms);
// Keeps the main thread away from its event loop for ms milliseconds.
void BusyFor(int ms);

int ThreadCount();  // threads of this process, from /proc
bool WaitForThreadCount(int expected, int timeoutMs = 2000);
double ProcessCpuSeconds();

// The settings of the window's port: 9600 8N1, no handshake, DTR on, RTS off.
void ConfigureAsWindow(TCustomComPort& port);

// The port's open/close, signal and received-character events, in order.
struct TEventLog {
    std::vector<std::string> Entries;
    void Attach(TCustomComPort& port);
    void Clear() { Entries.clear(); }
};

// Collects what reaches ReportUnhandledError while it lives.
class TReportCapture {
public:
    TReportCapture();
    ~TReportCapture();
    TReportCapture(const TReportCapture&) = delete;
    TReportCapture& operator=(const TReportCapture&) = delete;

    std::vector<std::string> Messages;
    std::function<void()> OnReport;  // runs after a report is recorded
};
