// Opening, closing and the line operations of the port against a real
// pseudo-terminal.
#include "serial/serial_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Log = std::vector<std::string>;

// A successful open logs the two open notifications, then CTS, DSR and CD. Each signal reads 0
// because a pseudo-terminal has no modem lines.
const Log openEvents {"BeforeOpen", "AfterOpen", "CTS:0", "DSR:0", "CD:0"};
// On close the three signal entries come before BeforeClose.
const Log closeEvents {"CTS:0", "DSR:0", "CD:0", "BeforeClose", "AfterClose"};

// Takes a by value so the caller's list stays untouched. It builds the expected logs for several
// open and close rounds.
Log concat(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The port is never opened, so these are only stored values. customBaudRate holds 9600 even though
// baudRate is not Custom.
TEST(PortLifecycleTest, DefaultsAreThoseOfAFreshPort)
{
    SerialPort port;
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.portName(), "COM1");
    EXPECT_EQ(port.baudRate(), BaudRate::Baud9600);
    EXPECT_EQ(port.customBaudRate(), 9600);
    EXPECT_EQ(port.stopBits(), StopBits::One);
    EXPECT_EQ(port.dataBits(), DataBits::Eight);
    EXPECT_EQ(port.events(), SerialEvents::all());
    EXPECT_TRUE(port.triggersOnRxChar());
    EXPECT_EQ(port.eventDelivery(), EventDelivery::BlockingQueued);
    EXPECT_EQ(port.storedSettings(), StoredSettings {StoredSetting::Basic});
    EXPECT_EQ(port.flowControl().dtrControl(), DtrControl::Disable);
    EXPECT_EQ(port.flowControl().xonChar(), 0x11);
    EXPECT_EQ(port.flowControl().xoffChar(), 0x13);
    EXPECT_EQ(port.timeouts().readInterval(), -1);
    // The data tests override these, setting the multiplier to 0 and the constant to a flat
    // second, to get a fixed write deadline.
    EXPECT_EQ(port.timeouts().writeTotalMultiplier(), 100);
    EXPECT_EQ(port.timeouts().writeTotalConstant(), 1000);
    EXPECT_EQ(port.queueSizes().inputSize(), 1024);
    EXPECT_EQ(port.queueSizes().outputSize(), 1024);
}

// Opening an open port or closing a closed one, through either open/close or setOpen, must add no
// log entries. setOpen(true) and setOpen(false) on their own must produce the same events as open
// and close.
TEST(PortLifecycleTest, OpenAndCloseFireTheirEventsInOrderAndOnlyOnce)
{
    PtyPeer peer;
    // The port's destructor still writes close events, and the log must exist to receive them.
    EventLog log; // outlives the port
    SerialPort port;
    configureAsWindow(port);
    log.attach(port);
    port.setPortName(peer.slavePath());

    port.open();
    EXPECT_TRUE(port.isOpen());
    port.open(); // already open
    port.setOpen(true);
    EXPECT_EQ(log.entries, openEvents);

    port.close();
    EXPECT_FALSE(port.isOpen());
    port.close(); // already closed
    port.setOpen(false);
    EXPECT_EQ(log.entries, concat(openEvents, closeEvents));

    port.setOpen(true); // the setter opens and closes as well
    port.setOpen(false);
    EXPECT_EQ(log.entries, concat(concat(openEvents, closeEvents), concat(openEvents, closeEvents)));
}

// The failure comes after BeforeOpen and before AfterOpen. Only the first line of the message is
// compared, so any further lines do not matter.
TEST(PortLifecycleTest, MissingDeviceFailsWithItsSystemCodeAfterBeforeOpen)
{
    EventLog log; // outlives the port
    SerialPort port;
    log.attach(port);
    port.setPortName("/dev/ktr06-no-such-device");
    try {
        port.open();
        FAIL() << "opened a missing device";
    } catch (const SerialPortError& error) {
        EXPECT_EQ(firstLine(error.message()), "Unable to open com port (Error: 2)");
        EXPECT_EQ(error.errorCode(), 1);
        EXPECT_EQ(error.systemErrorCode(), 2);
    }
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(log.entries, Log {"BeforeOpen"});
    // The port never reached AfterOpen, so close finds nothing open and fires no close events.
    port.close(); // nothing to close: no events
    EXPECT_EQ(log.entries, Log {"BeforeOpen"});
}

TEST(PortLifecycleTest, DeviceHeldElsewhereIsBusy)
{
    PtyPeer peer;
    // Each check uses a fresh port, so a failed open leaves nothing behind for the next holder's
    // case.
    const auto expectBusy = [&peer](const char* holder) {
        SCOPED_TRACE(holder);
        SerialPort port;
        port.setPortName(peer.slavePath());
        try {
            port.open();
            FAIL() << "opened a device held elsewhere";
        } catch (const SerialPortError& error) {
            EXPECT_EQ(firstLine(error.message()), "Unable to open com port (Error: 16)");
        }
        EXPECT_FALSE(port.isOpen());
    };

    {
        SerialPort first;
        first.setPortName(peer.slavePath());
        first.open();
        // first stays open during the check, and its destructor releases the device at the end of
        // the block.
        expectBusy("another port of this process");
        EXPECT_TRUE(first.isOpen());
    }
    {
        HoldingProcess other(peer.slavePath());
        expectBusy("another process");
    }

    // This succeeds only if both holders released the device and the refused ports took nothing.
    SerialPort free; // once both have let go the device opens
    free.setPortName(peer.slavePath());
    free.open();
    EXPECT_TRUE(free.isOpen());
}

// A settings failure during open throws errorCode 7 and logs only BeforeOpen. Because the port
// counts as never opened, no close events follow.
TEST(PortLifecycleTest, FailedApplyClosesTheDeviceAndSkipsAfterOpen)
{
    PtyPeer peer;
    const struct {
        const char* what;
        std::function<void(SerialPort&)> configure;
        const char* message;
    } cases[] = {
        {"no bit rate",
         [&](SerialPort& p) {
             p.setPortName(peer.slavePath());
             p.setBaudRate(BaudRate::Custom);
             p.setCustomBaudRate(0);
         },
         "SetCommState function failed (Error: 22)"},
        {"parity on a pseudo-terminal",
         [&](SerialPort& p) {
             p.setPortName(peer.slavePath());
             p.parity().setBits(Parity::Even);
         },
         "SetCommState function failed (Error: 22)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new log and port for each case. The port is declared after the log, so it is destroyed
        // first.
        EventLog log;
        SerialPort port;
        log.attach(port);
        c.configure(port);
        try {
            port.open();
            FAIL() << "applied impossible settings";
        } catch (const SerialPortError& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.errorCode(), 7);
        }
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(log.entries, Log {"BeforeOpen"});
    }

    // This shows each refused open closed the descriptor it had obtained.
    SerialPort other; // the failed ports let go of the device
    other.setPortName(peer.slavePath());
    other.open();
    EXPECT_TRUE(other.isOpen());
}

// Renaming an open port to a different device closes it and opens it again, giving the close
// events followed by the open events.
TEST(PortLifecycleTest, NewNameWhileOpenClosesAndReopensOnTheNewDevice)
{
    PtyPeer first;
    PtyPeer second;
    EventLog log; // outlives the port
    SerialPort port;
    log.attach(port);
    port.setPortName(first.slavePath());
    port.open();
    // Drops the first open's entries, so only what the renames cause is compared.
    log.clear();

    port.setPortName(first.slavePath()); // the same name: nothing happens
    EXPECT_TRUE(log.entries.empty());

    port.setPortName(second.slavePath());
    EXPECT_EQ(log.entries, concat(closeEvents, openEvents));
    EXPECT_TRUE(port.isOpen());
    // Writing "Z" and receiving it on second proves the port now sits on the new device.
    EXPECT_EQ(port.writeText("Z"), 1);
    EXPECT_EQ(second.receive(1, 1000), "Z");

    SerialPort onFirst; // the first device was let go
    onFirst.setPortName(first.slavePath());
    onFirst.open();
    EXPECT_TRUE(onFirst.isOpen());
}

TEST(PortLifecycleTest, ClosedPortStoresANewNameWithoutOpening)
{
    PtyPeer peer;
    EventLog log; // outlives the port
    SerialPort port;
    log.attach(port);
    port.setPortName(peer.slavePath());
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(log.entries.empty());
}

// With the default event set, opening starts exactly one thread. Destroying the open port closes
// it with all its events and stops that thread.
TEST(PortLifecycleTest, DestroyingAnOpenPortClosesItWithItsEvents)
{
    PtyPeer peer;
    EventLog log;
    const int threadsBefore = threadCount();
    {
        SerialPort port;
        log.attach(port);
        port.setPortName(peer.slavePath());
        port.open();
        EXPECT_EQ(threadCount(), threadsBefore + 1);
    }
    EXPECT_EQ(log.entries, concat(openEvents, closeEvents));
    EXPECT_EQ(threadCount(), threadsBefore);

    // Reopening shows the destructor released the device.
    SerialPort again;
    again.setPortName(peer.slavePath());
    again.open();
    EXPECT_TRUE(again.isOpen());
}

// With an empty event set, no thread is started and onRxChar never runs. The three bytes still
// wait in the input queue. processEventsFor(100) gives any queued callback 100 ms to show up.
TEST(PortLifecycleTest, NoEventsWatchedMeansNoEventThread)
{
    PtyPeer peer;
    SerialPort port;
    port.setEvents({});
    port.setPortName(peer.slavePath());
    int rxChar = 0;
    port.onRxChar = [&rxChar](SerialPort*, int) { ++rxChar; };
    const int threadsBefore = threadCount();
    port.open();
    EXPECT_EQ(threadCount(), threadsBefore);
    peer.send("abc");
    processEventsFor(100);
    EXPECT_EQ(rxChar, 0);
    EXPECT_EQ(port.inputQueueCount(), 3);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST(PortLifecycleTest, ModemLinesOnAClosedPortFailWithTheBadHandleCode)
{
    SerialPort port;
    // The two loops cover all four combinations: DTR and RTS, each on and off.
    for (bool dtr : {true, false}) {
        for (bool on : {true, false}) {
            try {
                dtr ? port.setDtr(on) : port.setRts(on);
                FAIL() << "set a line of a closed port";
            } catch (const SerialPortError& error) {
                EXPECT_EQ(error.message(), "EscapeCommFunction function failed (Error: 9)");
                EXPECT_EQ(error.errorCode(), 12);
            }
        }
    }
}

// On a pseudo-terminal, setting DTR and RTS must not throw, and both status queries come back
// empty.
TEST(PortLifecycleTest, ModemLinesOfAPseudoTerminalAreAbsentAndHarmless)
{
    PtyPeer peer;
    SerialPort port;
    port.setPortName(peer.slavePath());
    port.open();
    port.setDtr(true);
    port.setRts(false);
    EXPECT_TRUE(port.modemSignals().isEmpty());
    EXPECT_TRUE(port.lineErrors().isEmpty());
}

// While loading, setOpen(true) only records the wish, and endLoading performs the open. A failed
// open there goes to ReportCapture instead of being thrown, so the two blocks together leave
// exactly one report.
TEST(PortLifecycleTest, WhileLoadingOpeningWaitsUntilLoaded)
{
    PtyPeer peer;
    ReportCapture reports;
    {
        SerialPort port;
        port.beginLoading();
        port.setPortName(peer.slavePath());
        port.setOpen(true);
        EXPECT_FALSE(port.isOpen());
        port.endLoading();
        EXPECT_TRUE(port.isOpen());
    }
    {
        SerialPort port; // a failed open while loading is reported, not raised
        port.beginLoading();
        port.setPortName("/dev/ktr06-no-such-device");
        port.setOpen(true);
        EXPECT_NO_THROW(port.endLoading());
        EXPECT_FALSE(port.isOpen());
    }
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(firstLine(reports.messages[0]), "Unable to open com port (Error: 2)");
}

// Closing from inside onAfterOpen makes open return with the port closed and one AfterClose.
TEST(PortLifecycleTest, CloseAndReopenFromInsideOpenAndCloseHandlersIsHarmless)
{
    PtyPeer peer;
    SerialPort port;
    port.setPortName(peer.slavePath());
    int afterClose = 0;
    port.onAfterOpen = [&port](SerialPort*) { port.close(); }; // closes before the signal events
    port.onAfterClose = [&afterClose](SerialPort*) { ++afterClose; };
    port.open();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(afterClose, 1);

    // Cleared so that the second open stays open.
    port.onAfterOpen = nullptr;
    // The close nested inside the outer close must not run a second time: afterClose rises by
    // exactly one.
    port.onBeforeClose = [&port](SerialPort*) { port.close(); }; // a second close inside the first
    port.open();
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(afterClose, 2);
}

} // namespace
