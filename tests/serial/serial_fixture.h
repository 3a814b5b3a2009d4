#pragma once
// Shared helpers of the serial port tests: bounded waits on the event loop,
// an ordered log of the port's events, measurements of the process, a device
// held by another process and temporary directories.
#include "serial/serial_port.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Processes events until done() holds or timeoutMs has passed; false on time-out.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 2000);
// Processes events for ms milliseconds.
void processEventsFor(int ms);
// Keeps the main thread away from its event loop for ms milliseconds.
void busyFor(int ms);

int threadCount(); // threads of this process, from /proc
bool waitForThreadCount(int expected, int timeoutMs = 2000);
double processCpuSeconds();
// How often the calling thread has slept in the kernel (waited for something)
// so far, from /proc: a call that never waits leaves it as it was, however
// busy the machine, while one that waits adds to it.
long threadSleeps();

// The text up to the first line break: an error message's first line.
std::string firstLine(const std::string& text);

// The settings of the window's port: 9600 8N1, no handshake, DTR on, RTS off.
void configureAsWindow(SerialPort& port);

// The port's open/close, signal and received-character events, in order.
struct EventLog {
    std::vector<std::string> entries;
    void attach(SerialPort& port);
    void clear() { entries.clear(); }
};

// Collects what reaches reportUnhandledError while it lives.
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<std::string> messages;
    std::function<void()> onReport; // runs after a report is recorded
};

// Holds a device in a child process (open and locked) until it goes out of scope.
class HoldingProcess {
public:
    explicit HoldingProcess(const std::string& path);
    ~HoldingProcess();
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    pid_t processId() const { return m_child; }

private:
    pid_t m_child = -1;
    int m_release[2] {-1, -1};
};

// A directory of its own under the system's temporary directory, removed at the end.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
