/*
 * Shared helpers for the serial port tests. They give bounded waits that pump the program's event
 * loop, measurements from /proc and the process CPU clock, a fixed port setup, and recorders for
 * port callbacks and unhandled errors. Each RAII type undoes in its destructor what its
 * constructor set up. ReportCapture installs the global error handler and then clears it.
 * HoldingProcess forks a child that holds a device and later lets it go and reaps it.
 * TemporaryDirectory creates a unique directory and removes its whole tree.
 */
#include "tests/serial/serial_fixture.h"

#include "core/event_loop.h"
#include "core/exception.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

using Clock = std::chrono::steady_clock;

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Pending work runs before done() is checked, so even with timeoutMs 0 the loop processes
        // once and tests the condition once.
        eventLoop().processPending();
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        // Wakes for work posted to the loop; the bound lets done() see what
        // other threads change.
        eventLoop().processUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(2)));
    }
}

void processEventsFor(int ms)
{
    // done() never holds, so this runs until the deadline; the false result is dropped.
    processEventsUntil([] { return false; }, ms);
}

void busyFor(int ms)
{
    // Sleeps instead of pumping events, so posted work piles up for the whole interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int threadCount()
{
    int count = 0;
    // Each entry in /proc/self/task other than "." and ".." is one thread. The result is 0 when
    // the directory cannot be opened.
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(tasks);
    }
    return count;
}

bool waitForThreadCount(int expected, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Needs an exact match, rechecked every 5 ms, so a count that passes the expected value and
    // comes back is still accepted.
    while (threadCount() != expected) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double processCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For example, 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long threadSleeps()
{
    // thread-self gives the calling thread's counters, not the whole process's; the result is -1
    // when the field is absent.
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

std::string firstLine(const std::string& text)
{
    // With no line break, find gives npos and the whole text comes back.
    return text.substr(0, text.find('\n'));
}

void configureAsWindow(SerialPort& port)
{
    port.setBaudRate(BaudRate::Baud9600);
    port.setDataBits(DataBits::Eight);
    port.setStopBits(StopBits::One);
    port.parity().setBits(Parity::None);
    port.flowControl().setOutCtsFlow(false);
    port.flowControl().setOutDsrFlow(false);
    port.flowControl().setDtrControl(DtrControl::Enable);
    port.flowControl().setRtsControl(RtsControl::Disable);
    port.flowControl().setXonXoffOut(false);
    port.flowControl().setXonXoffIn(false);
    port.setEvents(SerialEvents::all());
}

void EventLog::attach(SerialPort& port)
{
    // Every handler captures this, so the log must outlive the port's use of these callbacks or be
    // detached by replacing them.
    port.onBeforeOpen = [this](SerialPort*) { entries.push_back("BeforeOpen"); };
    port.onAfterOpen = [this](SerialPort*) { entries.push_back("AfterOpen"); };
    port.onBeforeClose = [this](SerialPort*) { entries.push_back("BeforeClose"); };
    port.onAfterClose = [this](SerialPort*) { entries.push_back("AfterClose"); };
    port.onCtsChange = [this](SerialPort*, bool on) { entries.push_back(on ? "CTS:1" : "CTS:0"); };
    port.onDsrChange = [this](SerialPort*, bool on) { entries.push_back(on ? "DSR:1" : "DSR:0"); };
    port.onCarrierDetectChange = [this](SerialPort*, bool on) { entries.push_back(on ? "CD:1" : "CD:0"); };
    port.onRxChar = [this](SerialPort*, int count) { entries.push_back("RxChar:" + std::to_string(count)); };
}

ReportCapture::ReportCapture()
{
    // The message is stored before onReport runs, so onReport already sees it in messages.
    setUnhandledErrorHandler([this](const std::exception& error) {
        messages.emplace_back(error.what());
        if (onReport)
            onReport();
    });
}

ReportCapture::~ReportCapture()
{
    setUnhandledErrorHandler(nullptr);
}

HoldingProcess::HoldingProcess(const std::string& path)
{
    int ready[2];
    // The child blocks reading m_release until the parent closes the write end; the ready pipe
    // carries a single byte back.
    EXPECT_EQ(::pipe(m_release), 0);
    EXPECT_EQ(::pipe(ready), 0);
    m_child = ::fork();
    if (m_child == 0) {
        // Only async-signal-safe calls between fork and _exit.
        ::close(m_release[1]);
        ::close(ready[0]);
        // Reports 'y' only when both the open and a non-blocking exclusive flock succeed. The lock
        // lasts as long as the child lives.
        const int device = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char held = (device >= 0 && ::flock(device, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &held, 1);
        char release = 0;
        // Returns end-of-file once the destructor closes the parent's write end, and the child
        // then exits.
        n = ::read(m_release[0], &release, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    // Waiting for the child's byte guarantees the device is already held when the constructor
    // returns.
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    ::close(ready[0]);
}

HoldingProcess::~HoldingProcess()
{
    ::close(m_release[1]); // the child reads end-of-file and leaves
    // waitpid reaps the child, so the lock is released and no zombie is left behind.
    int status = 0;
    ::waitpid(m_child, &status, 0);
    ::close(m_release[0]);
}

TemporaryDirectory::TemporaryDirectory()
{
    // mkdtemp replaces the trailing six X characters in place, which needs the writable buffer
    // that std::string::data gives.
    std::string pattern = (std::filesystem::temp_directory_path() / "ktr06-serial-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary directory");
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}
