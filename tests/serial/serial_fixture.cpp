#include "tests/serial/serial_fixture.h"

#include "core/exception.h"

#include <QCoreApplication>

#include <dirent.h>
#include <time.h>

#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void processEventsFor(int ms)
{
    processEventsUntil([] { return false; }, ms);
}

void busyFor(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int threadCount()
{
    int count = 0;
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
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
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
    port.onBeforeOpen = [this](QObject*) { entries.push_back("BeforeOpen"); };
    port.onAfterOpen = [this](QObject*) { entries.push_back("AfterOpen"); };
    port.onBeforeClose = [this](QObject*) { entries.push_back("BeforeClose"); };
    port.onAfterClose = [this](QObject*) { entries.push_back("AfterClose"); };
    port.onCtsChange = [this](QObject*, bool on) { entries.push_back(on ? "CTS:1" : "CTS:0"); };
    port.onDsrChange = [this](QObject*, bool on) { entries.push_back(on ? "DSR:1" : "DSR:0"); };
    port.onCarrierDetectChange = [this](QObject*, bool on) { entries.push_back(on ? "CD:1" : "CD:0"); };
    port.onRxChar = [this](QObject*, int count) { entries.push_back("RxChar:" + std::to_string(count)); };
}

ReportCapture::ReportCapture()
{
    SetUnhandledErrorHandler([this](const std::exception& error) {
        messages.emplace_back(error.what());
        if (onReport)
            onReport();
    });
}

ReportCapture::~ReportCapture()
{
    SetUnhandledErrorHandler(nullptr);
}
