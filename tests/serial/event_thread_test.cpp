// The event thread and the delivery of received characters to the main
// thread, against a real pseudo-terminal.
#include "serial/com_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Log = std::vector<std::string>;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Long enough for the event thread to wake and hand over while the main
// thread stays away from its event loop.
constexpr int HandOverMs = 200;

class EventThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FThreadsBefore = ThreadCount();
        FPort = std::make_unique<TComPort>();
        ConfigureAsWindow(*FPort);
        FPort->SetPort(FPeer.SlavePath());
    }

    // A handler that reads every byte one at a time, as the window does.
    void ReadEverything()
    {
        FPort->OnRxChar = [this](QObject* sender, int count) {
            EXPECT_EQ(sender, FPort.get());
            EXPECT_EQ(std::this_thread::get_id(), FMainThread);
            FCounts.push_back(count);
            for (int i = 0; i < count; ++i) {
                char byte = 0;
                ASSERT_EQ(FPort->ReadBytes(&byte, 1), 1);
                FReceived += byte;
            }
        };
    }

    TPtyPeer FPeer;
    std::unique_ptr<TComPort> FPort;
    int FThreadsBefore = 0;
    const std::thread::id FMainThread = std::this_thread::get_id();
    std::vector<int> FCounts;
    std::string FReceived;
};

TEST_F(EventThreadTest, BytesArrivingWhileTheMainThreadIsBusyComeInOneEvent)
{
    ReadEverything();
    FPort->OpenPort();
    EXPECT_EQ(ThreadCount(), FThreadsBefore + 1);

    FPeer.Send("(%FB)");
    BusyFor(HandOverMs);
    EXPECT_TRUE(FCounts.empty());  // nothing runs until the main thread processes events
    ASSERT_TRUE(ProcessEventsUntil([&] { return FReceived.size() == 5; }));
    ProcessEventsFor(100);
    EXPECT_EQ(FCounts, std::vector<int> {5});
    EXPECT_EQ(FReceived, "(%FB)");
}

TEST_F(EventThreadTest, BytesAHandlerLeavesAreCountedInTheNextEventOnly)
{
    std::vector<int> counts;
    FPort->OnRxChar = [&](QObject*, int count) {
        counts.push_back(count);
        char two[2];
        EXPECT_EQ(FPort->ReadBytes(two, 2), 2);
    };
    FPort->OpenPort();
    FPeer.Send("12345");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !counts.empty(); }));
    EXPECT_EQ(FPort->InputQueueCount(), 3);

    ProcessEventsFor(200);  // unread bytes alone wake nobody
    EXPECT_EQ(counts, std::vector<int> {5});

    FPeer.Send("6");
    ASSERT_TRUE(ProcessEventsUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (std::vector<int> {5, 4}));
    EXPECT_EQ(FPort->InputQueueCount(), 2);
}

TEST_F(EventThreadTest, ArrivingBytesWakeAnEventLoopAsleepWithNothingToDo)
{
    QEventLoop loop;
    int count = 0;
    FPort->OnRxChar = [&](QObject*, int n) {
        count = n;
        loop.quit();
    };
    FPort->OpenPort();
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FPeer.Send("x");
    });
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);  // bounded, should it never wake
    const auto start = Clock::now();
    loop.exec();
    const auto elapsed = MillisecondsSince(start);
    sender.join();
    EXPECT_EQ(count, 1);
    EXPECT_LT(elapsed, 1000);
}

TEST_F(EventThreadTest, HandOverIsServedByANestedWaitInsideAnotherHandler)
{
    ReadEverything();
    FPort->OpenPort();
    bool replied = false;
    bool waited = false;
    // A click handler that sends a command and waits for the reply, processing events.
    QTimer::singleShot(0, [&] {
        FPeer.Send("(N)");
        replied = ProcessEventsUntil([&] { return FReceived == "(N)"; }, 2000);
        waited = true;
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return waited; }, 3000));
    EXPECT_TRUE(replied);
    EXPECT_EQ(FCounts, std::vector<int> {3});
}

TEST_F(EventThreadTest, HandOverIsServedInsideAModalBox)
{
    QMessageBox box;
    box.setText("À espera");
    bool servedInBox = false;
    FPort->OnRxChar = [&](QObject*, int count) {
        servedInBox = box.isVisible() && count == 3;
        char buffer[8];
        FPort->ReadBytes(buffer, 8);
        box.done(0);
    };
    FPort->OpenPort();
    QTimer::singleShot(50, [&] { FPeer.Send("abc"); });
    QTimer::singleShot(3000, &box, [&] { box.done(1); });  // bounded
    box.exec();
    EXPECT_TRUE(servedInBox);
}

TEST_F(EventThreadTest, ClosingWhileTheThreadWaitsEndsItPromptly)
{
    FPort->OpenPort();
    EXPECT_EQ(ThreadCount(), FThreadsBefore + 1);
    const auto start = Clock::now();
    FPort->ClosePort();
    EXPECT_LT(MillisecondsSince(start), 500);
    EXPECT_EQ(ThreadCount(), FThreadsBefore);
}

TEST_F(EventThreadTest, APendingHandOverRunsWhileClosingWithTheDeviceStillOpen)
{
    TEventLog log;
    log.Attach(*FPort);
    bool readWhileClosing = false;
    FPort->OnRxChar = [&](QObject*, int count) {
        log.Entries.push_back("RxChar:" + std::to_string(count));
        char buffer[8];
        readWhileClosing = FPort->ReadBytes(buffer, 8) == count;
    };
    FPort->OpenPort();
    log.Clear();

    FPeer.Send("12345");
    BusyFor(HandOverMs);  // the thread has handed over and waits for the main thread
    const auto start = Clock::now();
    FPort->ClosePort();
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(log.Entries, (Log {"CTS:0", "DSR:0", "RLSD:0", "BeforeClose", "RxChar:5", "AfterClose"}));
    EXPECT_TRUE(readWhileClosing);
    EXPECT_EQ(ThreadCount(), FThreadsBefore);

    ProcessEventsFor(100);  // the hand-over's own post comes late and finds nothing to run
    EXPECT_EQ(log.Entries.size(), 6u);
}

TEST_F(EventThreadTest, ClosingDiscardsWhatNobodyRead)
{
    FPort->OnRxChar = [&](QObject*, int count) { FCounts.push_back(count); };  // reads nothing
    FPort->OpenPort();
    FPeer.Send("12345");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !FCounts.empty(); }));
    FPort->ClosePort();

    // The terminal keeps unread input across a reopen; the close purged it.
    TComPort again;
    again.SetEvents({});
    again.SetPort(FPeer.SlavePath());
    again.OpenPort();
    EXPECT_EQ(again.InputQueueCount(), 0);
}

TEST_F(EventThreadTest, AHandlerMayCloseItsOwnPort)
{
    bool closedInside = false;
    FPort->OnRxChar = [&](QObject*, int) {
        FPort->ClosePort();
        closedInside = !FPort->Connected();
    };
    FPort->OpenPort();
    FPeer.Send("x");
    ASSERT_TRUE(ProcessEventsUntil([&] { return closedInside; }));
    EXPECT_EQ(ThreadCount(), FThreadsBefore);

    ReadEverything();  // reopened, it delivers again
    FPort->OpenPort();
    FPeer.Send("y");
    ASSERT_TRUE(ProcessEventsUntil([&] { return FReceived == "y"; }));
}

TEST_F(EventThreadTest, AnErrorInOnRxCharEndsDeliveryAndIsReportedOnce)
{
    TReportCapture reports;
    int calls = 0;
    bool inHandler = false;
    bool reportedInsideHandler = false;
    reports.OnReport = [&] { reportedInsideHandler = inHandler; };
    FPort->OnRxChar = [&](QObject*, int) {
        ++calls;
        inHandler = true;
        struct TLeave {
            bool& flag;
            ~TLeave() { flag = false; }
        } leave {inHandler};
        throw EComPort(CE_ReadFailed, 5);
    };
    FPort->OpenPort();
    FPeer.Send("a");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !reports.Messages.empty(); }));
    EXPECT_TRUE(WaitForThreadCount(FThreadsBefore));  // the thread ended
    FPeer.Send("b");
    ProcessEventsFor(200);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports.Messages, Log {"ReadFile function failed (Error: 5)"});
    EXPECT_FALSE(reportedInsideHandler);
    EXPECT_TRUE(FPort->Connected());

    FPort->ClosePort();  // reopening starts a new thread
    ReadEverything();
    FPort->OpenPort();
    FPeer.Send("c");
    ASSERT_TRUE(ProcessEventsUntil([&] { return FReceived == "c"; }));
    EXPECT_EQ(reports.Messages.size(), 1u);
}

TEST_F(EventThreadTest, TheDeviceVanishingInsideTheHandlerIsReportedOnce)
{
    TReportCapture reports;
    int calls = 0;
    FPort->OnRxChar = [&](QObject*, int) {
        ++calls;
        FPeer.HangUp();  // the adapter is pulled out between the wake-up and the read
        char byte;
        FPort->ReadBytes(&byte, 1);
    };
    FPort->OpenPort();
    FPeer.Send("x");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !reports.Messages.empty(); }));
    ProcessEventsFor(200);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports.Messages, Log {"ReadFile function failed (Error: 5)"});
    EXPECT_TRUE(WaitForThreadCount(FThreadsBefore));
    FPort->ClosePort();
    EXPECT_FALSE(FPort->Connected());
}

TEST_F(EventThreadTest, AnErrorRaisedWhileClosingServesTheHandOverIsReportedOnce)
{
    TReportCapture reports;
    FPort->OnRxChar = [](QObject*, int) { throw EComPort(CE_ClearComFailed, 5); };
    FPort->OpenPort();
    FPeer.Send("x");
    BusyFor(HandOverMs);
    FPort->ClosePort();  // runs the pending hand-over, whose handler raises
    EXPECT_FALSE(FPort->Connected());
    EXPECT_EQ(ThreadCount(), FThreadsBefore);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !reports.Messages.empty(); }));
    ProcessEventsFor(100);
    EXPECT_EQ(reports.Messages, Log {"ClearCommError function failed (Error: 5)"});
}

TEST_F(EventThreadTest, APortDestroyedBeforeOrByTheReportIsNotTouched)
{
    TReportCapture reports;
    // Destroyed by something that runs before the report arrives.
    FPort->OnRxChar = [this](QObject*, int) {
        QMetaObject::invokeMethod(qApp, [this] { FPort.reset(); }, Qt::QueuedConnection);
        throw EComPort(CE_ReadFailed, 5);
    };
    FPort->OpenPort();
    FPeer.Send("x");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !reports.Messages.empty(); }));
    EXPECT_FALSE(FPort);
    EXPECT_EQ(ThreadCount(), FThreadsBefore);

    // Destroyed by the reporter itself (the error box's owner closing the link).
    FPort = std::make_unique<TComPort>();
    FPort->SetPort(FPeer.SlavePath());
    FPort->OnRxChar = [](QObject*, int) { throw EComPort(CE_ReadFailed, 5); };
    reports.OnReport = [this] { FPort.reset(); };
    FPort->OpenPort();
    FPeer.Send("y");
    ASSERT_TRUE(ProcessEventsUntil([&] { return reports.Messages.size() == 2; }));
    ProcessEventsFor(100);
    EXPECT_FALSE(FPort);
    EXPECT_EQ(reports.Messages.size(), 2u);
    EXPECT_EQ(ThreadCount(), FThreadsBefore);
}

TEST_F(EventThreadTest, AHangUpEndsTheThreadWithoutSpinning)
{
    FPort->OnRxChar = [&](QObject*, int) { ADD_FAILURE() << "an event without data"; };
    FPort->OpenPort();
    EXPECT_EQ(ThreadCount(), FThreadsBefore + 1);

    double cpu = ProcessCpuSeconds();
    ProcessEventsFor(500);
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.15) << "waiting for data costs CPU";

    FPeer.HangUp();
    EXPECT_TRUE(WaitForThreadCount(FThreadsBefore));
    cpu = ProcessCpuSeconds();
    ProcessEventsFor(1000);
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.25) << "the hang-up keeps the process busy";

    try {
        FPort->WriteText("x");
        FAIL() << "wrote to a hung-up device";
    } catch (const EComPort& error) {
        EXPECT_EQ(error.message(), "WriteFile function failed (Error: 5)");
    }
    FPort->ClosePort();
    EXPECT_FALSE(FPort->Connected());
}

TEST_F(EventThreadTest, WindowSyncPostsEachWakeUpToTheMainThread)
{
    FPort->SetSyncMethod(smWindowSync);
    ReadEverything();
    FPort->OpenPort();
    FPeer.Send("abc");
    BusyFor(100);
    FPeer.Send("de");  // the thread did not wait for the first post to run
    BusyFor(100);
    ASSERT_TRUE(ProcessEventsUntil([&] { return FReceived.size() == 5; }));
    EXPECT_EQ(FReceived, "abcde");
    EXPECT_EQ(FCounts, std::vector<int> {5});  // the second post found nothing left

    FPeer.Send("f");
    BusyFor(HandOverMs);
    FPort->ClosePort();  // a post still queued belongs to a closed port: it runs nothing
    ProcessEventsFor(100);
    EXPECT_EQ(FReceived, "abcde");
}

TEST_F(EventThreadTest, WithoutSyncTheHandlerRunsOnTheEventThread)
{
    FPort->SetSyncMethod(smNone);
    std::atomic<int> received {0};
    std::atomic<bool> onMainThread {false};
    FPort->OnRxChar = [&](QObject*, int count) {
        onMainThread = std::this_thread::get_id() == FMainThread;
        char buffer[8];
        received += FPort->ReadBytes(buffer, count < 8 ? count : 8);
    };
    FPort->OpenPort();
    FPeer.Send("abcde");
    const auto start = Clock::now();
    while (received < 5 && MillisecondsSince(start) < 2000)
        BusyFor(5);  // no event processing at all
    EXPECT_EQ(received.load(), 5);
    EXPECT_FALSE(onMainThread.load());
    FPort->ClosePort();
    EXPECT_EQ(ThreadCount(), FThreadsBefore);
}

TEST_F(EventThreadTest, WithTriggersOffThePortReadsAndHandsOverTheBuffer)
{
    FPort->SetTriggersOnRxChar(false);
    std::string got;
    int rxChar = 0;
    FPort->OnRxChar = [&](QObject*, int) { ++rxChar; };
    FPort->OnRxBuf = [&](QObject*, const void* buffer, int count) {
        got.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    };
    FPort->OpenPort();
    FPeer.Send(std::string("\0ab", 3));
    ASSERT_TRUE(ProcessEventsUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, std::string("\0ab", 3));
    EXPECT_EQ(rxChar, 0);
    EXPECT_EQ(FPort->InputQueueCount(), 0);
}

} // namespace
