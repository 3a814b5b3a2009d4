// The event thread and the delivery of received characters to the main
// thread, against a real pseudo-terminal.
#include "serial/serial_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"
#include "tests/support/blocked_thread.h"

#include <gtest/gtest.h>

#include "core/event_loop.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Log = std::vector<std::string>;

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Long enough for the event thread to wake and hand over while the main
// thread stays away from its event loop.
constexpr int handOverMs = 200;

// The event thread waits with no time limit: a close that did not wake it
// would never return, and one that woke it returns in moments, a busy
// machine's delays of some hundreds of milliseconds included.
constexpr int closeBoundMs = 3000;

class EventThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_threadsBefore = threadCount();
        m_port = std::make_unique<SerialPort>();
        configureAsWindow(*m_port);
        m_port->setPortName(m_peer.slavePath());
    }

    // A handler that reads every byte one at a time, as the window does.
    void readEverything()
    {
        m_port->onRxChar = [this](SerialPort* sender, int count) {
            EXPECT_EQ(sender, m_port.get());
            EXPECT_EQ(std::this_thread::get_id(), m_mainThread);
            m_counts.push_back(count);
            for (int i = 0; i < count; ++i) {
                char byte = 0;
                ASSERT_EQ(m_port->readBytes(&byte, 1), 1);
                m_received += byte;
            }
        };
    }

    PtyPeer m_peer;
    std::unique_ptr<SerialPort> m_port;
    int m_threadsBefore = 0;
    const std::thread::id m_mainThread = std::this_thread::get_id();
    std::vector<int> m_counts;
    std::string m_received;
};

TEST_F(EventThreadTest, BytesArrivingWhileTheMainThreadIsBusyComeInOneEvent)
{
    readEverything();
    m_port->open();
    EXPECT_EQ(threadCount(), m_threadsBefore + 1);

    m_peer.send("(%FB)");
    busyFor(handOverMs);
    EXPECT_TRUE(m_counts.empty()); // nothing runs until the main thread processes events
    ASSERT_TRUE(processEventsUntil([&] { return m_received.size() == 5; }));
    processEventsFor(100);
    EXPECT_EQ(m_counts, std::vector<int> {5});
    EXPECT_EQ(m_received, "(%FB)");
}

TEST_F(EventThreadTest, BytesAHandlerLeavesAreCountedInTheNextEventOnly)
{
    std::vector<int> counts;
    m_port->onRxChar = [&](SerialPort*, int count) {
        counts.push_back(count);
        char two[2];
        EXPECT_EQ(m_port->readBytes(two, 2), 2);
    };
    m_port->open();
    m_peer.send("12345");
    ASSERT_TRUE(processEventsUntil([&] { return !counts.empty(); }));
    EXPECT_EQ(m_port->inputQueueCount(), 3);

    processEventsFor(200); // unread bytes alone wake nobody
    EXPECT_EQ(counts, std::vector<int> {5});

    m_peer.send("6");
    ASSERT_TRUE(processEventsUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (std::vector<int> {5, 4}));
    EXPECT_EQ(m_port->inputQueueCount(), 2);
}

TEST_F(EventThreadTest, ArrivingBytesWakeAnEventLoopAsleepWithNothingToDo)
{
    int count = 0;
    m_port->onRxChar = [&](SerialPort*, int n) { count = n; };
    m_port->open();
    const pid_t loopThread = ::gettid();
    bool asleep = false;
    std::thread sender([&] {
        // The byte comes once the loop sleeps in its wait.
        asleep = waitUntilBlockedIn(loopThread, {SYS_futex}, 2000);
        m_peer.send("x");
    });
    // One wait, bounded should it never wake: a loop the byte did not wake
    // sleeps to the bound, far beyond half of it, which no busy machine adds.
    constexpr int boundMs = 10000;
    const auto start = Clock::now();
    eventLoop().processUntil(start + std::chrono::milliseconds(boundMs));
    const auto elapsed = millisecondsSince(start);
    sender.join();
    EXPECT_TRUE(asleep) << "the loop never slept";
    EXPECT_EQ(count, 1);
    EXPECT_LT(elapsed, boundMs / 2);
}

TEST_F(EventThreadTest, HandOverIsServedByANestedWaitInsideAnotherHandler)
{
    readEverything();
    m_port->open();
    bool replied = false;
    bool waited = false;
    // A click handler that sends a command and waits for the reply, processing events.
    eventLoop().post([&] {
        m_peer.send("(N)");
        replied = processEventsUntil([&] { return m_received == "(N)"; }, 2000);
        waited = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return waited; }, 3000));
    EXPECT_TRUE(replied);
    EXPECT_EQ(m_counts, std::vector<int> {3});
}

TEST_F(EventThreadTest, ClosingWhileTheThreadWaitsEndsItPromptly)
{
    m_port->open();
    EXPECT_EQ(threadCount(), m_threadsBefore + 1);
    const auto start = Clock::now();
    m_port->close();
    EXPECT_LT(millisecondsSince(start), closeBoundMs);
    EXPECT_EQ(threadCount(), m_threadsBefore);
}

TEST_F(EventThreadTest, APendingHandOverRunsWhileClosingWithTheDeviceStillOpen)
{
    EventLog log;
    log.attach(*m_port);
    bool readWhileClosing = false;
    m_port->onRxChar = [&](SerialPort*, int count) {
        log.entries.push_back("RxChar:" + std::to_string(count));
        char buffer[8];
        readWhileClosing = m_port->readBytes(buffer, 8) == count;
    };
    m_port->open();
    log.clear();

    m_peer.send("12345");
    busyFor(handOverMs); // the thread has handed over and waits for the main thread
    const auto start = Clock::now();
    m_port->close();
    EXPECT_LT(millisecondsSince(start), closeBoundMs);
    EXPECT_EQ(log.entries, (Log {"CTS:0", "DSR:0", "CD:0", "BeforeClose", "RxChar:5", "AfterClose"}));
    EXPECT_TRUE(readWhileClosing);
    EXPECT_EQ(threadCount(), m_threadsBefore);

    processEventsFor(100); // the hand-over's own post comes late and finds nothing to run
    EXPECT_EQ(log.entries.size(), 6u);
}

TEST_F(EventThreadTest, ClosingDiscardsWhatNobodyRead)
{
    m_port->onRxChar = [&](SerialPort*, int count) { m_counts.push_back(count); }; // reads nothing
    m_port->open();
    m_peer.send("12345");
    ASSERT_TRUE(processEventsUntil([&] { return !m_counts.empty(); }));
    m_port->close();

    // The terminal keeps unread input across a reopen; the close purged it.
    SerialPort again;
    again.setEvents({});
    again.setPortName(m_peer.slavePath());
    again.open();
    EXPECT_EQ(again.inputQueueCount(), 0);
}

TEST_F(EventThreadTest, AHandlerMayCloseItsOwnPort)
{
    bool closedInside = false;
    m_port->onRxChar = [&](SerialPort*, int) {
        m_port->close();
        closedInside = !m_port->isOpen();
    };
    m_port->open();
    m_peer.send("x");
    ASSERT_TRUE(processEventsUntil([&] { return closedInside; }));
    EXPECT_EQ(threadCount(), m_threadsBefore);

    readEverything(); // reopened, it delivers again
    m_port->open();
    m_peer.send("y");
    ASSERT_TRUE(processEventsUntil([&] { return m_received == "y"; }));
}

TEST_F(EventThreadTest, AnErrorInTheRxCharHandlerEndsDeliveryAndIsReportedOnce)
{
    ReportCapture reports;
    int calls = 0;
    bool inHandler = false;
    bool reportedInsideHandler = false;
    reports.onReport = [&] { reportedInsideHandler = inHandler; };
    m_port->onRxChar = [&](SerialPort*, int) {
        ++calls;
        inHandler = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave {inHandler};
        throw SerialPortError(SerialErrorCode::ReadFailed, 5);
    };
    m_port->open();
    m_peer.send("a");
    ASSERT_TRUE(processEventsUntil([&] { return !reports.messages.empty(); }));
    EXPECT_TRUE(waitForThreadCount(m_threadsBefore)); // the thread ended
    m_peer.send("b");
    processEventsFor(200);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports.messages, Log {"ReadFile function failed (Error: 5)"});
    EXPECT_FALSE(reportedInsideHandler);
    EXPECT_TRUE(m_port->isOpen());

    m_port->close(); // reopening starts a new thread
    readEverything();
    m_port->open();
    m_peer.send("c");
    ASSERT_TRUE(processEventsUntil([&] { return m_received == "c"; }));
    EXPECT_EQ(reports.messages.size(), 1u);
}

TEST_F(EventThreadTest, TheDeviceVanishingInsideTheHandlerIsReportedOnce)
{
    ReportCapture reports;
    int calls = 0;
    m_port->onRxChar = [&](SerialPort*, int) {
        ++calls;
        m_peer.hangUp(); // the adapter is pulled out between the wake-up and the read
        char byte;
        m_port->readBytes(&byte, 1);
    };
    m_port->open();
    m_peer.send("x");
    ASSERT_TRUE(processEventsUntil([&] { return !reports.messages.empty(); }));
    processEventsFor(200);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports.messages, Log {"ReadFile function failed (Error: 5)"});
    EXPECT_TRUE(waitForThreadCount(m_threadsBefore));
    m_port->close();
    EXPECT_FALSE(m_port->isOpen());
}

// The adapter is pulled out after the thread woke for the bytes and before
// the main thread looked at them: the port's own look at the queue fails.
// That is the device lost, told as such (the port closes, its owner hears
// it), not an error nobody caused.
TEST_F(EventThreadTest, TheDeviceVanishingBeforeTheHandOverIsServedIsALoss)
{
    ReportCapture reports;
    int calls = 0;
    int lost = 0;
    m_port->onRxChar = [&](SerialPort*, int) { ++calls; };
    m_port->onDeviceLost = [&](SerialPort*) { ++lost; };
    m_port->open();
    m_peer.send("x");
    busyFor(handOverMs); // the hand-over waits for the main thread
    m_peer.hangUp();
    ASSERT_TRUE(processEventsUntil([&] { return lost > 0 || !reports.messages.empty(); }));
    processEventsFor(200);
    EXPECT_EQ(reports.messages, Log {});
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(m_port->isOpen());
    EXPECT_TRUE(waitForThreadCount(m_threadsBefore));
}

TEST_F(EventThreadTest, AnErrorRaisedWhileClosingServesTheHandOverIsReportedOnce)
{
    ReportCapture reports;
    m_port->onRxChar = [](SerialPort*, int) { throw SerialPortError(SerialErrorCode::ClearErrorFailed, 5); };
    m_port->open();
    m_peer.send("x");
    busyFor(handOverMs);
    m_port->close(); // runs the pending hand-over, whose handler raises
    EXPECT_FALSE(m_port->isOpen());
    EXPECT_EQ(threadCount(), m_threadsBefore);
    ASSERT_TRUE(processEventsUntil([&] { return !reports.messages.empty(); }));
    processEventsFor(100);
    EXPECT_EQ(reports.messages, Log {"ClearCommError function failed (Error: 5)"});
}

TEST_F(EventThreadTest, APortDestroyedBeforeOrByTheReportIsNotTouched)
{
    ReportCapture reports;
    // Destroyed by something that runs before the report arrives.
    m_port->onRxChar = [this](SerialPort*, int) {
        eventLoop().post([this] { m_port.reset(); });
        throw SerialPortError(SerialErrorCode::ReadFailed, 5);
    };
    m_port->open();
    m_peer.send("x");
    ASSERT_TRUE(processEventsUntil([&] { return !reports.messages.empty(); }));
    EXPECT_FALSE(m_port);
    EXPECT_EQ(threadCount(), m_threadsBefore);

    // Destroyed by the reporter itself (the error box's owner closing the link).
    m_port = std::make_unique<SerialPort>();
    m_port->setPortName(m_peer.slavePath());
    m_port->onRxChar = [](SerialPort*, int) { throw SerialPortError(SerialErrorCode::ReadFailed, 5); };
    reports.onReport = [this] { m_port.reset(); };
    m_port->open();
    m_peer.send("y");
    ASSERT_TRUE(processEventsUntil([&] { return reports.messages.size() == 2; }));
    processEventsFor(100);
    EXPECT_FALSE(m_port);
    EXPECT_EQ(reports.messages.size(), 2u);
    EXPECT_EQ(threadCount(), m_threadsBefore);
}

TEST_F(EventThreadTest, AHangUpEndsTheThreadWithoutSpinningAndClosesThePort)
{
    m_port->onRxChar = [&](SerialPort*, int) { ADD_FAILURE() << "an event without data"; };
    m_port->open();
    EXPECT_EQ(threadCount(), m_threadsBefore + 1);

    double cpu = processCpuSeconds();
    processEventsFor(500);
    EXPECT_LT(processCpuSeconds() - cpu, 0.15) << "waiting for data costs CPU";

    m_peer.hangUp();
    EXPECT_TRUE(waitForThreadCount(m_threadsBefore));
    cpu = processCpuSeconds();
    processEventsFor(1000);
    EXPECT_LT(processCpuSeconds() - cpu, 0.25) << "the hang-up keeps the process busy";

    EXPECT_FALSE(m_port->isOpen());
    try {
        m_port->writeText("x");
        FAIL() << "wrote to a lost device";
    } catch (const SerialPortError& error) {
        EXPECT_EQ(error.message(), "Port Not Open");
    }
}

TEST(DeviceLostTest, ALostDeviceClosesThePortOnTheMainThreadAndSaysSo)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    const struct {
        const char* what;
        EventDelivery delivery;
    } cases[] = {
        {"blocking hand-over", EventDelivery::BlockingQueued},
        {"queued hand-over", EventDelivery::Queued},
        {"handlers on the event thread", EventDelivery::Direct},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int threadsBefore = threadCount();
        auto peer = std::make_unique<PtyPeer>();
        EventLog log; // outlives the port
        SerialPort port;
        configureAsWindow(port);
        port.setEventDelivery(c.delivery);
        port.setPortName(peer->slavePath());
        log.attach(port);
        std::thread::id lostOn;
        SerialPort* lostSender = nullptr;
        port.onDeviceLost = [&](SerialPort* sender) {
            log.entries.push_back("DeviceLost");
            lostOn = std::this_thread::get_id();
            lostSender = sender;
        };
        port.open();
        log.clear();

        peer->hangUp(); // the adapter is pulled out
        busyFor(200);
        EXPECT_TRUE(log.entries.empty()) << "handled off the main thread's event loop";
        EXPECT_TRUE(port.isOpen());
        ASSERT_TRUE(processEventsUntil([&] { return !log.entries.empty() && log.entries.back() == "DeviceLost"; }));
        EXPECT_EQ(log.entries,
                  (std::vector<std::string> {"CTS:0", "DSR:0", "CD:0", "BeforeClose", "AfterClose", "DeviceLost"}));
        EXPECT_EQ(lostOn, mainThread);
        EXPECT_EQ(lostSender, &port);
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(waitForThreadCount(threadsBefore));
        processEventsFor(100);
        EXPECT_EQ(log.entries.size(), 6u) << "told more than once";

        // The adapter plugged in again: the same port opens and delivers.
        peer = std::make_unique<PtyPeer>();
        port.setPortName(peer->slavePath());
        std::atomic<int> received {0}; // the direct hand-over counts on the event thread
        port.onRxChar = [&](SerialPort*, int count) {
            char bytes[16];
            received += port.readBytes(bytes, count < 16 ? count : 16);
        };
        port.open();
        peer->send("(%FB)");
        EXPECT_TRUE(processEventsUntil([&] { return received.load() == 5; }));
        port.close();
    }
}

// The port tells how it was lost: the line hung up at the far end while the
// device stays (what a board going away does to its line), or the device
// itself gone (an adapter pulled out). Opening again forgets it.
TEST(DeviceLostTest, TellsALineHungUpFromADeviceGone)
{
    for (const bool deviceGoes : {true, false}) {
        SCOPED_TRACE(deviceGoes ? "device gone" : "line hung up");
        PtyPeer peer;
        SerialPort port;
        configureAsWindow(port);
        port.setPortName(peer.slavePath());
        int lost = 0;
        port.onDeviceLost = [&](SerialPort*) { ++lost; };
        port.open();
        EXPECT_EQ(port.loss(), SerialPort::Loss::None);
        if (deviceGoes) {
            peer.hangUp();
        } else if (!peer.hangUpLine()) {
            GTEST_SKIP() << "hanging up a pseudo-terminal's line needs CAP_SYS_ADMIN";
        }
        ASSERT_TRUE(processEventsUntil([&] { return lost == 1; }));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.loss(), deviceGoes ? SerialPort::Loss::DeviceGone : SerialPort::Loss::LineHungUp);
        if (!deviceGoes) {
            port.open(); // the node stayed: the port opens again
            EXPECT_EQ(port.loss(), SerialPort::Loss::None);
            port.close();
        }
    }
}

TEST_F(EventThreadTest, ALossThePortWasClosedBeforeIsNotReported)
{
    EventLog log;
    log.attach(*m_port);
    int lost = 0;
    m_port->onDeviceLost = [&](SerialPort*) { ++lost; };
    m_port->open();
    log.clear();

    m_peer.hangUp();
    busyFor(handOverMs); // the loss is posted and waits for the main thread
    m_port->close();     // the operator closed the port first...
    PtyPeer replacement; // ...and opened it on another device
    m_port->setPortName(replacement.slavePath());
    m_port->open();
    processEventsFor(200);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(m_port->isOpen()) << "the old device's loss closed the new one";
    EXPECT_EQ(log.entries, (Log {"CTS:0", "DSR:0", "CD:0", "BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen",
                                 "CTS:0", "DSR:0", "CD:0"}));
    m_port->close(); // before the log goes
}

TEST_F(EventThreadTest, APortFreedBeforeOrWhileItsLossIsHandledIsNotTouched)
{
    m_port->open();
    m_peer.hangUp();
    busyFor(handOverMs);
    m_port.reset(); // freed while the loss waits for the main thread
    processEventsFor(200);

    // Freed by its own close handler while the loss is handled (a window
    // dropping the port when it closes): the loss is then told to nobody.
    PtyPeer peer;
    m_port = std::make_unique<SerialPort>();
    m_port->setPortName(peer.slavePath());
    int lost = 0;
    m_port->onDeviceLost = [&](SerialPort*) { ++lost; };
    m_port->onAfterClose = [this](SerialPort*) { m_port.reset(); };
    m_port->open();
    peer.hangUp();
    ASSERT_TRUE(processEventsUntil([&] { return !m_port; }));
    processEventsFor(100);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(threadCount(), m_threadsBefore);
}

TEST_F(EventThreadTest, QueuedDeliveryPostsEachWakeUpToTheMainThread)
{
    m_port->setEventDelivery(EventDelivery::Queued);
    readEverything();
    m_port->open();
    m_peer.send("abc");
    busyFor(100);
    m_peer.send("de"); // the thread did not wait for the first post to run
    busyFor(100);
    ASSERT_TRUE(processEventsUntil([&] { return m_received.size() == 5; }));
    EXPECT_EQ(m_received, "abcde");
    EXPECT_EQ(m_counts, std::vector<int> {5}); // the second post found nothing left

    m_peer.send("f");
    busyFor(handOverMs);
    m_port->close(); // a post still queued belongs to a closed port: it runs nothing
    processEventsFor(100);
    EXPECT_EQ(m_received, "abcde");
}

TEST_F(EventThreadTest, DirectDeliveryRunsTheHandlerOnTheEventThread)
{
    m_port->setEventDelivery(EventDelivery::Direct);
    std::atomic<int> received {0};
    std::atomic<bool> onMainThread {false};
    m_port->onRxChar = [&](SerialPort*, int count) {
        onMainThread = std::this_thread::get_id() == m_mainThread;
        char buffer[8];
        received += m_port->readBytes(buffer, count < 8 ? count : 8);
    };
    m_port->open();
    m_peer.send("abcde");
    const auto start = Clock::now();
    while (received < 5 && millisecondsSince(start) < 2000)
        busyFor(5); // no event processing at all
    EXPECT_EQ(received.load(), 5);
    EXPECT_FALSE(onMainThread.load());
    m_port->close();
    EXPECT_EQ(threadCount(), m_threadsBefore);
}

TEST_F(EventThreadTest, WithTriggersOffThePortReadsAndHandsOverTheBuffer)
{
    m_port->setTriggersOnRxChar(false);
    std::string got;
    int rxChar = 0;
    m_port->onRxChar = [&](SerialPort*, int) { ++rxChar; };
    m_port->onRxBuffer = [&](SerialPort*, const void* buffer, int count) {
        got.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    };
    m_port->open();
    m_peer.send(std::string("\0ab", 3));
    ASSERT_TRUE(processEventsUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, std::string("\0ab", 3));
    EXPECT_EQ(rxChar, 0);
    EXPECT_EQ(m_port->inputQueueCount(), 0);
}

} // namespace
