// Writing and reading through the port, on the main thread.
#include "serial/com_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class PortDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConfigureAsWindow(FPort);
        FPort.SetEvents({});  // the data path alone, read by hand
        FPort.SetPort(FPeer.SlavePath());
        FPort.OpenPort();
    }

    // Waits until the device has count bytes waiting.
    bool WaitForInput(int count)
    {
        return ProcessEventsUntil([&] { return FPort.InputQueueCount() >= count; }, 1000);
    }

    TPtyPeer FPeer;
    TComPort FPort;
};

TEST_F(PortDataTest, WritesReachThePeerAndReportTheirCount)
{
    const unsigned char one = 0x3A;
    EXPECT_EQ(FPort.WriteBytes(&one, 1), 1);
    EXPECT_EQ(FPeer.Receive(1, 1000), ":");

    EXPECT_EQ(FPort.WriteText("(%P75)"), 6);
    EXPECT_EQ(FPeer.Receive(6, 1000), "(%P75)");

    const std::string binary("\x00\xFF\x0D\x0A\x11\x13", 6);  // NUL, CR/LF and Xon/Xoff pass as data
    EXPECT_EQ(FPort.WriteText(binary), 6);
    EXPECT_EQ(FPeer.Receive(6, 1000), binary);

    EXPECT_EQ(FPort.WriteText(""), 0);
    EXPECT_EQ(FPeer.Receive(1, 50), "");
}

TEST_F(PortDataTest, ReadsNeverWait)
{
    char buffer[8] {};
    const auto start = Clock::now();
    EXPECT_EQ(FPort.ReadBytes(buffer, 1), 0);
    EXPECT_LT(MillisecondsSince(start), 50);

    FPeer.Send("abc");
    ASSERT_TRUE(WaitForInput(3));
    EXPECT_EQ(FPort.ReadBytes(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(FPort.InputQueueCount(), 2);
    EXPECT_EQ(FPort.ReadBytes(buffer, 8), 2);  // what is waiting, fewer than asked
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(FPort.ReadBytes(buffer, 8), 0);
    EXPECT_EQ(FPort.ReadBytes(buffer, 0), 0);
}

TEST_F(PortDataTest, AWriteTheDeviceCannotTakeEndsAtItsDeadlineWithTheCountTaken)
{
    // The peer never reads: the terminal's queues fill, and the write ends at
    // its deadline (here a flat 200 ms) with the count the device took.
    FPort.Timeouts().SetWriteTotalMultiplier(0);
    FPort.Timeouts().SetWriteTotalConstant(200);
    const std::string block(256 * 1024, 'x');
    const auto start = Clock::now();
    const int taken = FPort.WriteText(block);
    const auto elapsed = MillisecondsSince(start);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, static_cast<int>(block.size()));
    EXPECT_GE(elapsed, 190);
    EXPECT_LT(elapsed, 1000);
}

TEST_F(PortDataTest, AClosedPortRaisesPortNotOpen)
{
    FPort.ClosePort();
    char buffer[4] {};
    const std::function<void()> operations[] = {
        [&] { FPort.WriteBytes("x", 1); },
        [&] { FPort.WriteText("x"); },
        [&] { FPort.ReadBytes(buffer, 1); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            FAIL() << "used a closed port";
        } catch (const EComPort& error) {
            EXPECT_EQ(error.message(), "Port Not Open");
            EXPECT_EQ(error.ErrorCode(), 24);
            EXPECT_EQ(error.SystemErrorCode(), -1);
        }
    }
    EXPECT_EQ(FPeer.Receive(1, 50), "");  // nothing was sent
    EXPECT_EQ(FPort.WriteText(""), 0);    // an empty text is no write, even closed
    try {
        FPort.InputQueueCount();
        FAIL() << "counted the input of a closed port";
    } catch (const EComPort& error) {
        EXPECT_EQ(error.message(), "ClearCommError function failed (Error: 9)");
    }
}

TEST_F(PortDataTest, AfterAHangUpWritesAndReadsFailAndTheCloseStillSucceeds)
{
    FPeer.HangUp();
    char buffer[4] {};
    const struct {
        std::function<void()> operation;
        const char* message;
    } cases[] = {
        {[&] { FPort.WriteBytes("x", 1); }, "WriteFile function failed (Error: 5)"},
        {[&] { FPort.ReadBytes(buffer, 1); }, "ReadFile function failed (Error: 5)"},
        {[&] { FPort.InputQueueCount(); }, "ClearCommError function failed (Error: 5)"},
        {[&] { FPort.ModemSignals(); }, "GetCommModemStatus function failed (Error: 5)"},
    };
    for (const auto& c : cases) {
        try {
            c.operation();
            FAIL() << "used a hung-up device: " << c.message;
        } catch (const EComPort& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    EXPECT_TRUE(FPort.Connected());
    FPort.ClosePort();  // nothing left to purge: the close goes through
    EXPECT_FALSE(FPort.Connected());
}

} // namespace
