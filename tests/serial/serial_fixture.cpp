#include "tests/serial/serial_fixture.h"

#include "core/exception.h"

#include <QCoreApplication>

#include <dirent.h>
#include <time.h>

#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs)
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

void ProcessEventsFor(int ms)
{
    ProcessEventsUntil([] { return false; }, ms);
}

void BusyFor(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int ThreadCount()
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

bool WaitForThreadCount(int expected, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ThreadCount() != expected) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double ProcessCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void ConfigureAsWindow(TCustomComPort& port)
{
    port.SetBaudRate(br9600);
    port.SetDataBits(dbEight);
    port.SetStopBits(sbOneStopBit);
    port.Parity().SetBits(prNone);
    port.FlowControl().SetOutCTSFlow(false);
    port.FlowControl().SetOutDSRFlow(false);
    port.FlowControl().SetControlDTR(dtrEnable);
    port.FlowControl().SetControlRTS(rtsDisable);
    port.FlowControl().SetXonXoffOut(false);
    port.FlowControl().SetXonXoffIn(false);
    port.SetEvents(TComEvents::All());
}

void TEventLog::Attach(TCustomComPort& port)
{
    port.OnBeforeOpen = [this](QObject*) { Entries.push_back("BeforeOpen"); };
    port.OnAfterOpen = [this](QObject*) { Entries.push_back("AfterOpen"); };
    port.OnBeforeClose = [this](QObject*) { Entries.push_back("BeforeClose"); };
    port.OnAfterClose = [this](QObject*) { Entries.push_back("AfterClose"); };
    port.OnCTSChange = [this](QObject*, bool on) { Entries.push_back(on ? "CTS:1" : "CTS:0"); };
    port.OnDSRChange = [this](QObject*, bool on) { Entries.push_back(on ? "DSR:1" : "DSR:0"); };
    port.OnRLSDChange = [this](QObject*, bool on) { Entries.push_back(on ? "RLSD:1" : "RLSD:0"); };
    port.OnRxChar = [this](QObject*, int count) { Entries.push_back("RxChar:" + std::to_string(count)); };
}

TReportCapture::TReportCapture()
{
    SetUnhandledErrorHandler([this](const std::exception& error) {
        Messages.emplace_back(error.what());
        if (OnReport)
            OnReport();
    });
}

TReportCapture::~TReportCapture()
{
    SetUnhandledErrorHandler(nullptr);
}
