// Opening, closing and the line operations of the port against a real
// pseudo-terminal.
#include "serial/com_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

using Log = std::vector<std::string>;

const Log OpenEvents {"BeforeOpen", "AfterOpen", "CTS:0", "DSR:0", "RLSD:0"};
const Log CloseEvents {"CTS:0", "DSR:0", "RLSD:0", "BeforeClose", "AfterClose"};

Log Concat(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PortLifecycleTest, DefaultsAreThoseOfAFreshPort)
{
    TComPort port;
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.Port(), "COM1");
    EXPECT_EQ(port.BaudRate(), br9600);
    EXPECT_EQ(port.CustomBaudRate(), 9600);
    EXPECT_EQ(port.StopBits(), sbOneStopBit);
    EXPECT_EQ(port.DataBits(), dbEight);
    EXPECT_EQ(port.Events(), TComEvents::All());
    EXPECT_TRUE(port.TriggersOnRxChar());
    EXPECT_EQ(port.SyncMethod(), smThreadSync);
    EXPECT_EQ(port.StoredProps(), TStoredProps {spBasic});
    EXPECT_EQ(port.FlowControl().ControlDTR(), dtrDisable);
    EXPECT_EQ(port.FlowControl().XonChar(), 0x11);
    EXPECT_EQ(port.FlowControl().XoffChar(), 0x13);
    EXPECT_EQ(port.Timeouts().ReadInterval(), -1);
    EXPECT_EQ(port.Timeouts().WriteTotalMultiplier(), 100);
    EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 1000);
    EXPECT_EQ(port.Buffer().InputSize(), 1024);
    EXPECT_EQ(port.Buffer().OutputSize(), 1024);
}

TEST(PortLifecycleTest, OpenAndCloseFireTheirEventsInOrderAndOnlyOnce)
{
    TPtyPeer peer;
    TEventLog log;  // outlives the port
    TComPort port;
    ConfigureAsWindow(port);
    log.Attach(port);
    port.SetPort(peer.SlavePath());

    port.OpenPort();
    EXPECT_TRUE(port.Connected());
    port.OpenPort();        // already open
    port.SetConnected(true);
    EXPECT_EQ(log.Entries, OpenEvents);

    port.ClosePort();
    EXPECT_FALSE(port.Connected());
    port.ClosePort();       // already closed
    port.SetConnected(false);
    EXPECT_EQ(log.Entries, Concat(OpenEvents, CloseEvents));

    port.SetConnected(true);  // the setter opens and closes as well
    port.SetConnected(false);
    EXPECT_EQ(log.Entries, Concat(Concat(OpenEvents, CloseEvents), Concat(OpenEvents, CloseEvents)));
}

TEST(PortLifecycleTest, MissingDeviceFailsWithItsSystemCodeAfterBeforeOpen)
{
    TEventLog log;  // outlives the port
    TComPort port;
    log.Attach(port);
    port.SetPort("/dev/ktr06-no-such-device");
    try {
        port.OpenPort();
        FAIL() << "opened a missing device";
    } catch (const EComPort& error) {
        EXPECT_EQ(error.message(), "Unable to open com port (Error: 2)");
        EXPECT_EQ(error.ErrorCode(), 1);
        EXPECT_EQ(error.SystemErrorCode(), 2);
    }
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(log.Entries, Log {"BeforeOpen"});
    port.ClosePort();  // nothing to close: no events
    EXPECT_EQ(log.Entries, Log {"BeforeOpen"});
}

// Holds the device in a child process until told to let go.
class THoldingProcess {
public:
    explicit THoldingProcess(const std::string& path)
    {
        int ready[2];
        EXPECT_EQ(::pipe(FRelease), 0);
        EXPECT_EQ(::pipe(ready), 0);
        FChild = ::fork();
        if (FChild == 0) {
            // Only async-signal-safe calls between fork and _exit.
            ::close(FRelease[1]);
            ::close(ready[0]);
            const int device = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char held = (device >= 0 && ::flock(device, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &held, 1);
            char release = 0;
            n = ::read(FRelease[0], &release, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, 'y');
        ::close(ready[0]);
    }
    ~THoldingProcess()
    {
        ::close(FRelease[1]);  // the child reads end-of-file and leaves
        int status = 0;
        ::waitpid(FChild, &status, 0);
        ::close(FRelease[0]);
    }
    THoldingProcess(const THoldingProcess&) = delete;
    THoldingProcess& operator=(const THoldingProcess&) = delete;

private:
    pid_t FChild = -1;
    int FRelease[2] {-1, -1};
};

TEST(PortLifecycleTest, DeviceHeldElsewhereIsBusy)
{
    TPtyPeer peer;
    const auto expectBusy = [&peer](const char* holder) {
        SCOPED_TRACE(holder);
        TComPort port;
        port.SetPort(peer.SlavePath());
        try {
            port.OpenPort();
            FAIL() << "opened a device held elsewhere";
        } catch (const EComPort& error) {
            EXPECT_EQ(error.message(), "Unable to open com port (Error: 16)");
        }
        EXPECT_FALSE(port.Connected());
    };

    {
        TComPort first;
        first.SetPort(peer.SlavePath());
        first.OpenPort();
        expectBusy("another port of this process");
        EXPECT_TRUE(first.Connected());
    }
    {
        THoldingProcess other(peer.SlavePath());
        expectBusy("another process");
    }

    TComPort free;  // once both have let go the device opens
    free.SetPort(peer.SlavePath());
    free.OpenPort();
    EXPECT_TRUE(free.Connected());
}

TEST(PortLifecycleTest, FailedApplyClosesTheDeviceAndSkipsAfterOpen)
{
    TPtyPeer peer;
    const struct {
        const char* what;
        std::function<void(TComPort&)> configure;
        const char* message;
    } cases[] = {
        {"no bit rate", [&](TComPort& p) { p.SetPort(peer.SlavePath()); p.SetBaudRate(brCustom); p.SetCustomBaudRate(0); },
         "SetCommState function failed (Error: 22)"},
        {"parity on a pseudo-terminal", [&](TComPort& p) { p.SetPort(peer.SlavePath()); p.Parity().SetBits(prEven); },
         "SetCommState function failed (Error: 22)"},
        {"not a terminal", [](TComPort& p) { p.SetPort("/dev/null"); }, "SetCommState function failed (Error: 25)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEventLog log;
        TComPort port;
        log.Attach(port);
        c.configure(port);
        try {
            port.OpenPort();
            FAIL() << "applied impossible settings";
        } catch (const EComPort& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.ErrorCode(), 7);
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(log.Entries, Log {"BeforeOpen"});
    }

    TComPort other;  // the failed ports let go of the device
    other.SetPort(peer.SlavePath());
    other.OpenPort();
    EXPECT_TRUE(other.Connected());
}

TEST(PortLifecycleTest, NewNameWhileOpenClosesAndReopensOnTheNewDevice)
{
    TPtyPeer first;
    TPtyPeer second;
    TEventLog log;  // outlives the port
    TComPort port;
    log.Attach(port);
    port.SetPort(first.SlavePath());
    port.OpenPort();
    log.Clear();

    port.SetPort(first.SlavePath());  // the same name: nothing happens
    EXPECT_TRUE(log.Entries.empty());

    port.SetPort(second.SlavePath());
    EXPECT_EQ(log.Entries, Concat(CloseEvents, OpenEvents));
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.WriteText("Z"), 1);
    EXPECT_EQ(second.Receive(1, 1000), "Z");

    TComPort onFirst;  // the first device was let go
    onFirst.SetPort(first.SlavePath());
    onFirst.OpenPort();
    EXPECT_TRUE(onFirst.Connected());
}

TEST(PortLifecycleTest, ClosedPortStoresANewNameWithoutOpening)
{
    TPtyPeer peer;
    TEventLog log;  // outlives the port
    TComPort port;
    log.Attach(port);
    port.SetPort(peer.SlavePath());
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(log.Entries.empty());
}

TEST(PortLifecycleTest, DestroyingAnOpenPortClosesItWithItsEvents)
{
    TPtyPeer peer;
    TEventLog log;
    const int threadsBefore = ThreadCount();
    {
        TComPort port;
        log.Attach(port);
        port.SetPort(peer.SlavePath());
        port.OpenPort();
        EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    }
    EXPECT_EQ(log.Entries, Concat(OpenEvents, CloseEvents));
    EXPECT_EQ(ThreadCount(), threadsBefore);

    TComPort again;
    again.SetPort(peer.SlavePath());
    again.OpenPort();
    EXPECT_TRUE(again.Connected());
}

TEST(PortLifecycleTest, NoEventsWatchedMeansNoEventThread)
{
    TPtyPeer peer;
    TComPort port;
    port.SetEvents({});
    port.SetPort(peer.SlavePath());
    int rxChar = 0;
    port.OnRxChar = [&rxChar](QObject*, int) { ++rxChar; };
    const int threadsBefore = ThreadCount();
    port.OpenPort();
    EXPECT_EQ(ThreadCount(), threadsBefore);
    peer.Send("abc");
    ProcessEventsFor(100);
    EXPECT_EQ(rxChar, 0);
    EXPECT_EQ(port.InputQueueCount(), 3);
    port.ClosePort();
    EXPECT_FALSE(port.Connected());
}

TEST(PortLifecycleTest, ModemLinesOnAClosedPortFailWithTheBadHandleCode)
{
    TComPort port;
    for (bool dtr : {true, false}) {
        for (bool on : {true, false}) {
            try {
                dtr ? port.SetDtrLine(on) : port.SetRtsLine(on);
                FAIL() << "set a line of a closed port";
            } catch (const EComPort& error) {
                EXPECT_EQ(error.message(), "EscapeCommFunction function failed (Error: 9)");
                EXPECT_EQ(error.ErrorCode(), 12);
            }
        }
    }
}

TEST(PortLifecycleTest, ModemLinesOfAPseudoTerminalAreAbsentAndHarmless)
{
    TPtyPeer peer;
    TComPort port;
    port.SetPort(peer.SlavePath());
    port.OpenPort();
    port.SetDtrLine(true);
    port.SetRtsLine(false);
    EXPECT_TRUE(port.ModemSignals().Empty());
    EXPECT_TRUE(port.LineErrors().Empty());
}

TEST(PortLifecycleTest, WhileLoadingOpeningWaitsUntilLoaded)
{
    TPtyPeer peer;
    TReportCapture reports;
    {
        TComPort port;
        port.BeginLoading();
        port.SetPort(peer.SlavePath());
        port.SetConnected(true);
        EXPECT_FALSE(port.Connected());
        port.Loaded();
        EXPECT_TRUE(port.Connected());
    }
    {
        TComPort port;  // a failed open while loading is reported, not raised
        port.BeginLoading();
        port.SetPort("/dev/ktr06-no-such-device");
        port.SetConnected(true);
        EXPECT_NO_THROW(port.Loaded());
        EXPECT_FALSE(port.Connected());
    }
    EXPECT_EQ(reports.Messages, std::vector<std::string> {"Unable to open com port (Error: 2)"});
}

TEST(PortLifecycleTest, CloseAndReopenFromInsideOpenAndCloseHandlersIsHarmless)
{
    TPtyPeer peer;
    TComPort port;
    port.SetPort(peer.SlavePath());
    int afterClose = 0;
    port.OnAfterOpen = [&port](QObject*) { port.ClosePort(); };  // closes before the signal events
    port.OnAfterClose = [&afterClose](QObject*) { ++afterClose; };
    port.OpenPort();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(afterClose, 1);

    port.OnAfterOpen = nullptr;
    port.OnBeforeClose = [&port](QObject*) { port.ClosePort(); };  // a second close inside the first
    port.OpenPort();
    port.ClosePort();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(afterClose, 2);
}

} // namespace
